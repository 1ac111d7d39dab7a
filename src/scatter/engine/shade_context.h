#pragma once
// Where a map is evaluated: a point of a target triangle with its normal
// and channel values, and the target's frame, inverse and box.
#include <array>
#include <limits>
#include <vector>

#include "harnel/geometry.h"
#include "harnel/maths.h"

namespace Harnel::Scatter {

struct DistributionTriangle;

class ShadeContext {
 public:
  ShadeContext() = default;
  // `inverse` is the inverse of the frame's 3 by 3 part.
  ShadeContext(const AffineTm& frame, const AffineTm& inverse, const Box3& box, Dir up)
      : frame(frame), inverse(inverse), box(box), up(up), valid(true) {}

  const DistributionTriangle* triangle = nullptr;
  // All bits set until a point is given.
  Pos position{nanValue(), nanValue(), nanValue()};
  Dir normal{nanValue(), nanValue(), nanValue()};
  std::vector<Dir> channels;
  AffineTm frame;
  AffineTm inverse;
  Box3 box;
  Dir up{0, 0, 1};
  bool valid = false;

 private:
  static float nanValue() { return std::numeric_limits<float>::quiet_NaN(); }
};

}  // namespace Harnel::Scatter
