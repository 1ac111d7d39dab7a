#pragma once
// The luminous shape of an IES light as the GPU light record carries it: a
// class, half extents and an axis code for each shape code.

#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

struct IESShapeBlock {
  int32_t shapeClass = 0;  // 0 point or box, 1 flat round, 2 ellipsoid, 3 cylinder, 4 cuboid
  KUtils::Vector extents{};
  int32_t axis = 0;
  bool area = false;  // the light has a body: a shape code with non-zero extents
};

// A luminous shape code with its sizes in meters.
struct IESShapeSize {
  int32_t code = 0;
  float width = 0, length = 0, height = 0, diameter = 0;
};

// The block of shape `code` with width, length, height and diameter in
// meters; the extents are divided by `metersScale` into scene units.
// Unknown codes give class 0 and no extents.
IESShapeBlock iesShapeBlock(int32_t code, float width, float length, float height, float diameter,
                            float metersScale);

}  // namespace kldx
