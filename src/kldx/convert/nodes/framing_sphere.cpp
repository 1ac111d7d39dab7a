/*
 * Accepts a box only when both of its corners pass the same range test, merges accepted boxes into
 * running bounds, and turns those bounds into a centre and radius; framingSphere clamps for
 * itself, as it does not call framable.
 */
#include "kldx/convert/nodes/framing_sphere.h"

#include <algorithm>
#include <cmath>

namespace kldx {

namespace {

bool withinFramingExtent(const KUtils::Vector& p) {
  // NaN compares false with the limit, so without the isfinite test it would count as in range.
  for (const float value : {p.x, p.y, p.z})
    if (!std::isfinite(value) || std::fabs(double(value)) > kFramingExtent) return false;
  return true;
}

}  // namespace

bool framable(const BoundingBox& box) {
  return box.isValid() && withinFramingExtent(box.min) && withinFramingExtent(box.max);
}

void extendFramed(BoundingBox& bounds, const BoundingBox& box) {
  if (!framable(box)) return;
  bounds.extend(box.min);
  bounds.extend(box.max);
}

FramingSphere framingSphere(const BoundingBox& bounds) {
  const auto held = [](float value) { return std::clamp(double(value), -kFramingExtent, kFramingExtent); };
  const double lo[3] = {held(bounds.min.x), held(bounds.min.y), held(bounds.min.z)};
  const double hi[3] = {held(bounds.max.x), held(bounds.max.y), held(bounds.max.z)};
  // Corners (0,0,0) and (2,2,1) give a diagonal of 3, hence centre (1,1,0.5) and radius 1.5.
  const double radius = 0.5 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                        (hi[2] - lo[2]) * (hi[2] - lo[2]));
  return {KUtils::Vector{static_cast<float>((lo[0] + hi[0]) * 0.5), static_cast<float>((lo[1] + hi[1]) * 0.5),
                         static_cast<float>((lo[2] + hi[2]) * 0.5)},
          std::max(radius, 1e-3)};
}

}  // namespace kldx
