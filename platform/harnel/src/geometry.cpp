/*
 * Tests oriented boxes against each other and points against a view volume. A box is kept as a
 * centre and three half axes whose lengths carry its extents, so any scale in the transform is
 * already included. A frustum is reduced to five planes with normals pointing inwards, four for
 * the sides and one through the origin; it has no far plane.
 */
#include "harnel/geometry.h"

#include <cmath>

namespace Harnel {

OrientedBoundingBox::OrientedBoundingBox(const Box3& box, const AffineTm& transform) {
  const Pos centre = (box.min + box.max) * 0.5f;
  const Dir half = (box.max - box.min) * 0.5f;
  centre_ = transform.transformPoint(centre);
  for (int i = 0; i < 3; ++i) halfAxes_[i] = transform.column(i) * half[i];
}

// Separating axis test: the boxes are disjoint when their projections part on one of the six face
// axes or the nine cross products of their axes.
bool OrientedBoundingBox::intersects(const OrientedBoundingBox& other) const {
  const Dir between = other.centre_ - centre_;
  // Separated along `axis` only when the gap is strictly positive: boxes
  // that touch intersect.
  auto separates = [&](Dir axis) {
    // The axis need not have unit length, since the radius and the projected distance grow with it
    // alike.
    float radius = 0;
    for (int i = 0; i < 3; ++i) radius += std::fabs(dot(halfAxes_[i], axis)) + std::fabs(dot(other.halfAxes_[i], axis));
    return std::fabs(dot(between, axis)) > radius;
  };
  for (int i = 0; i < 3; ++i) {
    if (separates(halfAxes_[i]) || separates(other.halfAxes_[i])) return false;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Dir axis = cross(halfAxes_[i], other.halfAxes_[j]);
      // Parallel edges give no axis of their own; the face axes cover them.
      if (dot(axis, axis) <= 1e-12f * dot(halfAxes_[i], halfAxes_[i]) * dot(other.halfAxes_[j], other.halfAxes_[j]))
        continue;
      if (separates(axis)) return false;
    }
  }
  return true;
}

Dir OrientedBoundingBox::halfExtents() const {
  Dir h;
  for (int i = 0; i < 3; ++i) h[i] = std::sqrt(dot(halfAxes_[i], halfAxes_[i]));
  return h;
}

Box3 OrientedBoundingBox::worldBounds() const {
  Dir reach;
  // Absolute components add up to the reach along each world axis: half axes (1,1,0), (-1,1,0) and
  // (0,0,1) reach (2,2,1).
  for (const Dir& a : halfAxes_) reach = reach + Dir{std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
  return {centre_ - reach, centre_ + reach};
}

namespace {
Dir normalized(Dir d) {
  const float length = std::sqrt(dot(d, d));
  // A zero vector is returned as it is, which avoids dividing by zero.
  return length > 0 ? d * (1.0f / length) : d;
}
}  // namespace

Frustum::Frustum(const std::array<Pos, 4>& corners, bool pyramid, Pos origin, Dir direction, float margin)
    : margin_(margin) {
  const Pos middle = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
  const Dir forward = normalized(direction);
  for (int i = 0; i < 4; ++i) {
    const Pos a = corners[i];
    const Pos b = corners[(i + 1) % 4];
    // A side of the pyramid passes through the apex, a side of the cuboid
    // runs along the view direction.
    Dir normal = pyramid ? cross(a - origin, b - origin) : cross(b - a, forward);
    normal = normalized(normal);
    // The middle of the corners lies inside, so it settles the sign of the normal. The corners may
    // run either way round, but must be in order around the outline because each is paired with
    // the next.
    if (dot(normal, middle - a) < 0) normal = normal * -1.0f;
    planes_[i] = {normal, -dot(normal, a)};
  }
  planes_[4] = {forward, -dot(forward, origin)};
}

bool Frustum::isPointInside(Pos point) const {
  for (const Plane& plane : planes_) {
    // The margin widens the volume: with 0.5, a point 0.4 beyond a side still counts as inside.
    if (dot(plane.normal, point) + plane.offset < -margin_) return false;
  }
  return true;
}

}  // namespace Harnel
