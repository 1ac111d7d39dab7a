#pragma once
// Lists of scene object ids as the scene, the render core and the undo
// actions pass them.

#include <cstdint>

#include "kutils/storage/table.h"

namespace kldx {

using ObjectIdTable = KUtils::Table<int32_t, 100>;

}  // namespace kldx
