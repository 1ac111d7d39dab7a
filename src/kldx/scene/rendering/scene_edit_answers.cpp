// What the render core's picking, camera choice and edits ask of the GPU
// scene, answered by the scene's adapter.
#include <vector>

#include "scene_rendering.h"

namespace kldx {

namespace {

// Bit 31 of a pick entry's instance id: nothing was hit.
constexpr uint32_t kPickNoHit = 0x80000000u;

}  // namespace

std::optional<PickEntry> SceneRenderingAdapter::readPickEntry(int32_t x, int32_t y, int32_t flags) {
  // The scene reads back one kind of entry, the full surface record.
  static_cast<void>(flags);
  const std::vector<SurfaceHitRecord> hits = scene_->readSurfaceHits(x, x, y, y);
  if (hits.empty()) return {};
  const SurfaceHitRecord& hit = hits.front();
  PickEntry entry;
  // The query rays hit one instance each: there is no second one.
  entry.instanceIds = {hit.instance < 0 ? kPickNoHit : static_cast<uint32_t>(hit.instance), kPickNoHit};
  entry.distance = hit.distance;
  entry.direction = hit.direction;
  entry.normal = hit.normal;
  entry.origin = hit.origin;
  return entry;
}

int32_t SceneRenderingAdapter::instanceObject(uint32_t instance) const {
  if ((instance & kPickNoHit) != 0) return -1;
  return scene_->tree.nodeOfInstance(static_cast<int32_t>(instance));
}

}  // namespace kldx
