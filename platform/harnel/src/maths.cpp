/*
 * Implements affine transforms stored as three rows of four, with the linear part in columns 0 to
 * 2 and the translation in column 3. The fourth row is taken to be 0 0 0 1.
 */
#include "harnel/maths.h"

namespace Harnel {

AffineTm AffineTm::translation(Dir t) {
  AffineTm tm;
  tm.rows[0][3] = t.x;
  tm.rows[1][3] = t.y;
  tm.rows[2][3] = t.z;
  return tm;
}

Pos AffineTm::transformPoint(Pos p) const {
  return transformDir(p) + translationPart();
}

Dir AffineTm::transformDir(Dir d) const {
  return {rows[0][0] * d.x + rows[0][1] * d.y + rows[0][2] * d.z,
          rows[1][0] * d.x + rows[1][1] * d.y + rows[1][2] * d.z,
          rows[2][0] * d.x + rows[2][1] * d.y + rows[2][2] * d.z};
}

// The product applies other first and then this transform.
AffineTm AffineTm::operator*(const AffineTm& other) const {
  AffineTm result;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The implied fourth row of other adds this translation to column 3 and nothing elsewhere.
      float sum = c == 3 ? rows[r][3] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += rows[r][k] * other.rows[k][c];
      result.rows[r][c] = sum;
    }
  }
  return result;
}

AffineTm AffineTm::inverse() const {
  const auto& m = rows;
  // Cofactors of the linear part, in double for a stable determinant.
  double c[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      // Wrapping the indices gives each cofactor its sign without a separate factor.
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      c[r][k] = static_cast<double>(m[r1][k1]) * m[r2][k2] - static_cast<double>(m[r1][k2]) * m[r2][k1];
    }
  }
  const double det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
  AffineTm result;
  // The inverse is the transposed cofactors over the determinant, hence c[k][r]. A determinant of
  // exactly zero gives an all-zero transform instead of a division by zero.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) result.rows[r][k] = det == 0.0 ? 0.0f : static_cast<float>(c[k][r] / det);
  // Undoing Ax + t means subtracting the inverse of A applied to t.
  const Dir t = result.transformDir(translationPart());
  result.rows[0][3] = -t.x;
  result.rows[1][3] = -t.y;
  result.rows[2][3] = -t.z;
  return result;
}

}  // namespace Harnel
