#pragma once
// The renderer's 3x3 single-precision matrix (three column vectors) and its
// affine transforms.

#include "kutils/vector.h"

namespace KUtils {

struct Matrix {
  Vector cols[3];

  static constexpr Matrix identity() noexcept { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

  constexpr Vector& operator[](int i) noexcept { return cols[i]; }
  constexpr const Vector& operator[](int i) const noexcept { return cols[i]; }

  // Inverts in place through the adjugate, in double precision. Returns 1,
  // or 0 with all nine elements set to 0 when the determinant is 0.
  int makeInverse() noexcept;

  friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

// The matrix applied to a column vector.
constexpr Vector operator*(const Matrix& m, const Vector& v) noexcept {
  return m[0] * v.x + m[1] * v.y + m[2] * v.z;
}
constexpr Matrix operator*(const Matrix& a, const Matrix& b) noexcept {
  return {{a * b[0], a * b[1], a * b[2]}};
}

// The triple product (column 0 x column 1) . column 2, in double precision.
double determinant(const Matrix& m) noexcept;

// A matrix followed by an offset: p -> m * p + offs.
struct Transform {
  Matrix m;
  Vector offs;

  // Inverts the matrix and sets the offset to -(inverse * offset). Returns 1,
  // or 0 with an all-zero transform when the matrix is singular.
  int makeInverse() noexcept;

  friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

// The transform handed to the renderer: a single-precision matrix followed
// by an offset of three doubles (64 bytes with the padding after the matrix).
struct TraceTransform {
  Matrix m;
  double offs[3];

  friend constexpr bool operator==(const TraceTransform&, const TraceTransform&) = default;
};
static_assert(sizeof(TraceTransform) == 64);

}  // namespace KUtils
