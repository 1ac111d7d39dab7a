#include "loaded_node_record.h"

#include "kldx/accel/blas_wrapper.h"

namespace kldx {

void boundPlacedGeometry(std::span<const LoadedNodeRecord> placed, BoundingBox& bounds,
                         const std::function<void(int32_t treeNode, const BoundingBox& box)>& placedBox) {
  for (const LoadedNodeRecord& record : placed) {
    if (!record.geometry) continue;
    const auto [low, high] = record.geometry->computeBounds();
    BoundingBox box;
    box.extendByBox(BoundingBox{low, high}, record.transform);
    if (!box.isValid()) continue;
    bounds.extend(box.min);
    bounds.extend(box.max);
    if (placedBox && record.treeNode >= 0) placedBox(record.treeNode, box);
  }
}

}  // namespace kldx
