/*
 * Adds up the world bounds of the geometry a load placed, taking one box per record so that a
 * caller can also hear the box of each tree node.
 */
#include "loaded_node_record.h"

#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"

namespace kldx {

void boundPlacedGeometry(std::span<const LoadedNodeRecord> placed, const TLASWrapper* structures,
                         BoundingBox& bounds,
                         const std::function<void(int32_t treeNode, const BoundingBox& box)>& placedBox) {
  std::vector<BLASWrapper*> parts;
  for (const LoadedNodeRecord& record : placed) {
    if (!record.geometry) continue;
    // Starting the list afresh for each record keeps the previous record's children out of this
    // box.
    parts.assign(1, record.geometry);
    if (structures) structures->getChildBLASes(record.geometry, parts);
    BoundingBox box;
    for (const BLASWrapper* part : parts) {
      const auto [low, high] = part->computeBounds();
      box.extendByBox(BoundingBox{low, high}, record.transform);
    }
    if (!box.isValid()) continue;
    bounds.extend(box.min);
    bounds.extend(box.max);
    if (placedBox && record.treeNode >= 0) placedBox(record.treeNode, box);
  }
}

}  // namespace kldx
