#pragma once
// Splitting a matrix into rotation angles, scale and shear and composing it
// again, so that editing one of them keeps the others (shear included).
//
// Angles (rx, ry, rz) are radians; the rotation's columns are
//   r0 = (cy cz, cy sz, -sy)
//   r1 = (sx sy cz - cx sz, sx sy sz + cx cz, sx cy)
//   r2 = (cx sy cz + sx sz, cx sy sz - sx cz, cx cy)
// with cx = cos rx, sy = sin ry and so on. Scale holds one factor per
// column; shear holds (xy, xz, yz) in x, y, z.

#include "kutils/maths/vector.h"

namespace KUtils {

// out = (s0 r0, s1 (r1 + xy r0), s2 (r2 + xz r0 + yz r1)).
void composeMatrix(Matrix& out, const Vector& angles, const Vector& scale, const Vector& shear);

// The inverse of composeMatrix by Gram-Schmidt. A mirrored matrix gets
// negative scales; near-zero angles and shears become 0 and scales within
// 1e-6 of +-1 become exactly +-1. Singular matrices give infinite or NaN
// values.
void decomposeMatrix(const Matrix& m, Vector& angles, Vector& scale, Vector& shear);

}  // namespace KUtils
