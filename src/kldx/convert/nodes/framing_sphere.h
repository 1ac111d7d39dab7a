#pragma once
// What a camera without a view of its own is placed to see: the sphere about
// the bounds of what was loaded. A stray point far out (1e38, say) or a box
// a file stores wrongly would overflow a float radius and put the camera
// where no ray meets anything finite, so only finite boxes within a sane
// extent count, and the sphere is worked out in doubles.
#include "kldx/movable_uid.h"

namespace kldx {

// Units from the origin on any axis beyond which a box does not count.
inline constexpr double kFramingExtent = 1e7;

// Whether `box` counts toward framing: valid, finite and within the extent
// on every axis.
bool framable(const BoundingBox& box);
// Takes `box` into `bounds` when it counts toward framing.
void extendFramed(BoundingBox& bounds, const BoundingBox& box);

struct FramingSphere {
  KUtils::Vector centre;
  double radius = 0.0;
};

// The sphere about `bounds` (valid and finite), its corners held to the
// extent; at least a millimetre's radius.
FramingSphere framingSphere(const BoundingBox& bounds);

}  // namespace kldx
