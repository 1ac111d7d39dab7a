#pragma once
// Transforms and pivots of scene objects by object id, as manipulations
// snapshot and restore them.

#include <cstdint>
#include <map>

#include "kutils/maths/vector.h"

struct ObjectPlacement {
  KUtils::Transform transform;
  KUtils::Vector pivot;
};

using ObjectPlacementMap = std::map<int32_t, ObjectPlacement>;
