/*
 * Inverts 3x3 matrices and affine transforms with cross products taken in double precision, so
 * that products of float columns lose little to rounding, and reports success as 1 or 0.
 */
#include "kutils/maths/vector.h"

#include <array>

namespace KUtils {
namespace {

using DVector = std::array<double, 3>;

DVector widen(const Vector& v) { return {v.x, v.y, v.z}; }

DVector cross(const DVector& a, const DVector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const DVector& a, const DVector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

double determinant(const Matrix& m) noexcept {
  return dot(cross(widen(m.c0), widen(m.c1)), widen(m.c2));
}

int Matrix::makeInverse() noexcept {
  const DVector a = widen(c0), b = widen(c1), c = widen(c2);
  const double det = dot(cross(a, b), c);
  if (det == 0) {
    *this = {};
    return 0;
  }
  // The rows of the inverse are the cross products of column pairs divided
  // by the determinant.
  const DVector rows[3] = {cross(b, c), cross(c, a), cross(a, b)};
  // Entry j of each row goes into column j; the columns were copied beforehand, so nothing is read
  // after being overwritten.
  for (int j = 0; j < 3; ++j) {
    (*this)[j] = {static_cast<float>(rows[0][j] / det), static_cast<float>(rows[1][j] / det),
                  static_cast<float>(rows[2][j] / det)};
  }
  return 1;
}

int Transform::makeInverse() noexcept {
  if (!m.makeInverse()) {
    offset = {};
    return 0;
  }
  // m is inverted already: scale 2 with offset 4 becomes scale 0.5 with offset -2.
  offset = -(m * offset);
  return 1;
}

}  // namespace KUtils
