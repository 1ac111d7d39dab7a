#pragma once
// The per-object material assignments that differ from the loaded scene.

#include <cstdint>

#include "kutils/storage/table.h"

namespace kldx {
class Material;
}

struct ModifiedMaterialAssignment {
  int32_t objectId = -1;
  kldx::Material* material = nullptr;         // the object's own material; may be null
  kldx::Material* subtreeMaterial = nullptr;  // for the object and its descendants; may be null
};

using TableOfModifiedMaterialAssignment = KUtils::Table<ModifiedMaterialAssignment>;
