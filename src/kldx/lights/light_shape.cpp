/*
 * Derives the geometry of rectangle and sphere lights from their transforms, then turns it into
 * instance transforms for unit meshes. Both instance functions expect a shape that
 * computeShapeFrame filled for the matching type. The directivity calculation is independent of
 * them.
 */
#include "kldx/lights/light_shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kldx/lights/light_properties.h"
#include "kldx/lights/sun_sky/light_vector_math.h"

namespace kldx {

LightShape computeShapeFrame(int32_t type, const KUtils::Transform& transform, float radius, float uSize,
                             float vSize, bool isDisc) {
  LightShape shape;
  const KUtils::Matrix& m = transform.m;
  if (type == LightSphere) {
    // Non-uniform scaling is averaged, so the body stays a sphere: axis scales 1, 2 and 3 with
    // radius 2 give 4.
    shape.radius = (KUtils::length(m.c0) + KUtils::length(m.c1) + KUtils::length(m.c2)) / 3 * radius;
    shape.position = transform.offset;
  } else if (type == LightRectangle) {
    shape.halfWidth = KUtils::length(m.c0) * uSize;
    shape.halfHeight = isDisc ? shape.halfWidth : KUtils::length(m.c1) * vSize;
    shape.x = normalizedIfSound(m.c0);
    shape.y = normalizedIfSound(m.c1);
    const KUtils::Vector normal = normalizedIfSound(KUtils::cross(shape.x, shape.y));
    // A mirrored transform makes the cross product point away from the light's z axis. Flipping it
    // keeps the emitting side, though the frame is then left-handed.
    shape.z = KUtils::dot(normal, m.c2) > 0 ? normal : -normal;
    shape.position = transform.offset;
    const KUtils::Vector w = shape.x * shape.halfWidth, h = shape.y * shape.halfHeight;
    shape.corners = {shape.position - w - h, shape.position + w - h, shape.position + w + h, shape.position - w + h};
  }
  return shape;
}

KUtils::Transform rectangleInstanceTransform(const LightShape& shape) {
  // Doubled because the shape holds half extents.
  return {{shape.x * (2 * shape.halfWidth), shape.y * (2 * shape.halfHeight), shape.z}, shape.position};
}

KUtils::Transform sphereInstanceTransform(const LightShape& shape) {
  return {{{shape.radius, 0, 0}, {0, shape.radius, 0}, {0, 0, shape.radius}}, shape.position};
}

Directivity rectangleDirectivity(float directional) {
  // At 1 the cosine is 1 and its logarithm 0, so the division below would fail.
  if (directional > 0.999999f) return {directional, 1e18f};
  const double d = directional < 0.000001f ? 0.0 : directional;
  const double k = std::log(0.5) / std::log(std::cos((1 - d) * std::numbers::pi / 3));
  const double a = std::max((k - 1) / k, 0.0);
  // Equals k - 1: a value of 0.5 gives a 30 degree half-power angle, k about 4.82 and a ratio
  // about 3.82.
  return {static_cast<float>(a), static_cast<float>(a / (1 - a))};
}

}  // namespace kldx
