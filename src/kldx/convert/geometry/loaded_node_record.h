#pragma once
// An object a load placed, with the world transform it was placed by, and
// the bounds of all of them.

#include <cstdint>
#include <functional>
#include <span>

#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;
class TLASWrapper;

struct LoadedNodeRecord {
  BLASWrapper* geometry = nullptr;  // null for objects without geometry
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  int32_t treeNode = -1;
};

// Grows `bounds` by the box of each record's geometry placed by its
// transform, with the children `structures` holds for it (drawn with it: a
// mesh file's further voxel groups, its strands among them); records
// without geometry or with an empty box add nothing. `placedBox`, when
// given, hears each record with a tree node and its box.
void boundPlacedGeometry(std::span<const LoadedNodeRecord> placed, const TLASWrapper* structures,
                         BoundingBox& bounds,
                         const std::function<void(int32_t treeNode, const BoundingBox& box)>& placedBox);

}  // namespace kldx
