// The displacement update list: which automatically tessellated structures
// must be tessellated again for the camera's place, and the global
// tessellation settings.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "kldx/accel/dirty_blas_set.h"
#include "tlas_wrapper.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// A structure takes part when its first geometry is tessellated
// automatically.
bool tessellatedAutomatically(const BLASWrapper& blas) {
  const BLASGeometry* first = blas.firstGeometry();
  // A negative level is what marks automatic tessellation; a structure without geometry never
  // takes part.
  return first && first->constants.subdivisionLevel < 0;
}

float distance(const KUtils::Vector& a, const KUtils::Vector& b) {
  const KUtils::Vector d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The smallest distance from `eye` to the box's centre and corners.
float nearestOfNinePoints(const KUtils::Vector& eye, const Bounds6& box) {
  float best = distance(eye, {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2});
  for (int corner = 0; corner < 8; ++corner) {
    // Each bit of `corner` picks the minimum or maximum on one axis: corner 6 (binary 110) is
    // minimum x, maximum y, maximum z. Only points of the box are sampled, so the result is never
    // below the true distance to it.
    best = std::min(best, distance(eye, {box[corner & 1 ? 3 : 0], box[corner & 2 ? 4 : 1], box[corner & 4 ? 5 : 2]}));
  }
  return best;
}

}  // namespace

void TLASWrapper::createDisplacementUpdateList(const KUtils::Vector& cameraPosition, float viewAngle,
                                               DirtyBLASSet& updateSet) {
  const auto started = std::chrono::steady_clock::now();
  for (const auto& [id, entry] : registry_) {
    BLASWrapper& blas = *entry->blas;
    if (!tessellatedAutomatically(blas)) continue;
    // With no live instance these starting values are what setClosestInstance receives: index -1
    // and the identity transform.
    float best = 1e18f;
    int32_t closest = -1;
    KUtils::Transform closestTransform{KUtils::Matrix::identity(), {}};
    const auto [lo, hi] = blas.computeBounds();
    const Bounds6 local{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    for (const int32_t index : entry->instances) {
      const TLASInstance& instance = instances_[static_cast<size_t>(index)];
      if (!instance.entry) continue;
      const float d = nearestOfNinePoints(cameraPosition, transformedBounds(local, instance.transform));
      // All instances share one structure, so the nearest one decides its detail. A NaN distance
      // fails this test and is passed over.
      if (d < best) {
        best = d;
        closest = index;
        closestTransform = instance.transform;
      }
    }
    blas.setClosestInstance(closest, closestTransform);
    const bool changed = blas.retessellateForView(std::tan(viewAngle * 0.5f) * (best + best) * 2);
    // With variable tessellation on, the structure is marked even when its own settings came out
    // unchanged.
    if (changed || variableTessellation_) updateSet.mark(&blas, 0);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  if (elapsed >= 1000) logDev("Creating displacement update list took %.2f ms", static_cast<double>(elapsed) / 1000.0);
}

// Returns false and touches nothing when both settings are already in force. Otherwise every
// structure gets the new settings, but only the automatically tessellated ones are marked for an
// update.
bool TLASWrapper::setDisplacementParameters(bool variableTessellation, int32_t quality, DirtyBLASSet& updateSet) {
  if (variableTessellation == variableTessellation_ && quality == tessellationQuality_) return false;
  variableTessellation_ = variableTessellation;
  tessellationQuality_ = quality;
  for (const auto& [id, entry] : registry_) {
    BLASWrapper& blas = *entry->blas;
    // Read before the new settings go in: the structure may answer differently from the global
    // flag, and the next call needs to know whether its own answer flipped.
    const bool before = blas.variableTessellation();
    blas.setTessellationSettings(variableTessellation, quality);
    blas.updateTessellationSettings(blas.variableTessellation() != before);
    if (tessellatedAutomatically(blas)) updateSet.mark(&blas, 0);
  }
  return true;
}

}  // namespace kldx
