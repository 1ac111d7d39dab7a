/*
 * Compares directions and builds the matrix that turns one up axis into another. The automatic
 * mode is settled first, because both the turn and the mirroring depend on the final mode.
 */
#include "kldx/convert/axis_conversion.h"

#include <algorithm>
#include <cmath>

namespace kldx {

namespace {

KUtils::Vector normalisedOrAsIs(const KUtils::Vector& v) {
  const float length = KUtils::length(v);
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  // Also catches the zero vector, where 0 >= 0 holds, so nothing is divided by zero.
  if (largest >= length * 1e18f) return v;
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

bool sameDirection(const KUtils::Vector& a, const KUtils::Vector& b) {
  const KUtils::Vector na = normalisedOrAsIs(a);
  const KUtils::Vector nb = normalisedOrAsIs(b);
  return std::fabs(na.x - nb.x) < 1e-6f && std::fabs(na.y - nb.y) < 1e-6f && std::fabs(na.z - nb.z) < 1e-6f;
}

KUtils::Matrix makeAxisConversion(int32_t mode, const KUtils::Vector& targetUp, const KUtils::Vector& sourceUp,
                                  bool mirror) {
  KUtils::Matrix m = KUtils::Matrix::identity();
  if (mode == kAxisAutomatic) {
    if (targetUp == sourceUp) {
      mode = 0;
    } else {
      mode = sourceUp.z > 0.5f ? kAxisZToY : kAxisYToZ;
    }
  }
  if (mode == kAxisZToY || mode == kAxisYToZ) {
    const float angle = mode == kAxisZToY ? 1.5707964f : -1.5707964f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The braces list columns. At plus 90 degrees the third is about (0, 1, 0), so Z goes to Y and
    // Y to -Z.
    m = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  }
  if (mirror) {
    if (mode == kAxisZToY) {
      for (int i = 0; i < 3; ++i) m[i].z = -m[i].z;
    } else {
      m.c2 = {-m.c2.x, -m.c2.y, -m.c2.z};
    }
  }
  return m;
}

}  // namespace kldx
