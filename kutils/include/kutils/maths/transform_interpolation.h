#pragma once
// Interpolation of transforms between two motion samples. Each matrix is
// split into a rotation and an upper-triangular scale-and-shear part; the
// rotations are interpolated as quaternions on the shorter arc and the rest
// linearly, so the result neither shrinks nor skews.

#include "kutils/maths/vector.h"

namespace KUtils {

struct Quaternion {
  float w, x, y, z;

  friend constexpr bool operator==(const Quaternion&, const Quaternion&) = default;
};

// The quaternion of a rotation matrix.
Quaternion matrixToQuaternion(const Matrix& m);

// Spherical interpolation on the shorter arc; t <= 0 and t >= 1 return the
// end points unchanged.
Quaternion slerp(const Quaternion& q1, const Quaternion& q2, float t);

// Rotation by slerp, scale and shear linearly; t within 1e-6 of either end
// returns that end exactly. Matrices with a degenerate column fall back to
// an entry-by-entry blend.
Matrix interpolateMatrix(const Matrix& a, const Matrix& b, double t);

// The matrix by interpolateMatrix, the offset linearly in double precision.
TraceTransform interpolateTransform(const TraceTransform& a, const TraceTransform& b, double t);

}  // namespace KUtils
