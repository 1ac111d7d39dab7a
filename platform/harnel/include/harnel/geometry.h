#pragma once
// Boxes, oriented boxes and the view volume of the library.
#include <array>

#include "harnel/maths.h"

namespace Harnel {

struct Box3 {
  Pos min, max;
};

// A box placed by an affine transform. Boxes that only touch intersect.
class OrientedBoundingBox {
 public:
  // An empty box at the origin.
  OrientedBoundingBox() = default;
  OrientedBoundingBox(const Box3& box, const AffineTm& transform);
  bool intersects(const OrientedBoundingBox& other) const;
  // The lengths of the three half edges.
  Dir halfExtents() const;
  // The axis-aligned world box of the eight corners.
  Box3 worldBounds() const;

 private:
  Pos centre_;
  // Half extents as vectors: the transformed half edges of the box.
  std::array<Dir, 3> halfAxes_;
};

// The pyramid (perspective) or cuboid (parallel view) spanned by four corner
// points along a view direction, grown by a margin on every side.
class Frustum {
 public:
  Frustum(const std::array<Pos, 4>& corners, bool pyramid, Pos origin, Dir direction, float margin = 0);
  bool isPointInside(Pos point) const;

 private:
  struct Plane {
    Dir normal;  // unit, pointing inwards
    float offset;
  };
  std::array<Plane, 5> planes_;  // four sides, then the plane through the origin
  float margin_;
};

}  // namespace Harnel
