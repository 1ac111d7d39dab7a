#pragma once
// Where rectangle and sphere lights have their bodies: the shape's frame
// and extents from the light's transform and sizes, the transforms that
// stretch the unit meshes to them, and a rectangle's directivity lobe.

#include <array>
#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

struct LightShape {
  // Unit axes and the centre; the identity at the origin for other types.
  KUtils::Vector x{1, 0, 0};
  KUtils::Vector y{0, 1, 0};
  KUtils::Vector z{0, 0, 1};
  KUtils::Vector position{};
  float radius = 0;      // spheres
  float halfWidth = 0;   // rectangles
  float halfHeight = 0;  // rectangles; equal to the half width for discs
  std::array<KUtils::Vector, 4> corners{};
};

// The shape of a light of `type` (7 rectangle, 8 sphere) with `transform`
// and its `radius`, `u_size`, `v_size` and `is_disc` values. The rectangle's
// normal faces the side of the light's own z axis.
LightShape computeShapeFrame(int32_t type, const KUtils::Transform& transform, float radius, float uSize,
                             float vSize, bool isDisc);

// The unit rectangle stretched to the shape (normal column unscaled), and
// the unit sphere scaled by the radius, both at the shape's centre.
KUtils::Transform rectangleInstanceTransform(const LightShape& shape);
KUtils::Transform sphereInstanceTransform(const LightShape& shape);

// A rectangle's emission lobe for its `directional` value: a cosine power
// whose half-power angle is (1 - directional) x 60 degrees, given as
// a = (k - 1) / k (at least 0) and a / (1 - a); fully directional lights
// give (directional, 1e18).
struct Directivity {
  float value;
  float ratio;
};
Directivity rectangleDirectivity(float directional);

}  // namespace kldx
