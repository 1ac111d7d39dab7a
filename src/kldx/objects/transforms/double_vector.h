#pragma once
// Three doubles, for the steps that are computed in double precision and
// rounded to float at the end.

#include <array>
#include <cmath>

#include "kutils/maths/vector.h"

namespace kldx {

using DVector = std::array<double, 3>;

inline DVector toDouble(const KUtils::Vector& v) { return {v.x, v.y, v.z}; }
inline KUtils::Vector toFloat(const DVector& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
inline double dotD(const DVector& a, const DVector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline DVector crossD(const DVector& a, const DVector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double lengthD(const DVector& v) { return std::sqrt(dotD(v, v)); }
inline DVector scaledD(const DVector& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

}  // namespace kldx
