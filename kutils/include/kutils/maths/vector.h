#pragma once
// The renderer's single-precision vector, 3x3 matrix and affine transform.
// Plain values with a fixed layout: they are stored and exchanged as flat runs
// of floats.

#include <cmath>

namespace KUtils {

struct Vector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector& operator+=(const Vector& o) noexcept {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vector& operator-=(const Vector& o) noexcept {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr Vector& operator*=(float s) noexcept {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }

  friend constexpr bool operator==(const Vector&, const Vector&) = default;
};

constexpr Vector operator+(Vector a, const Vector& b) noexcept { return a += b; }
constexpr Vector operator-(Vector a, const Vector& b) noexcept { return a -= b; }
constexpr Vector operator-(const Vector& a) noexcept { return {-a.x, -a.y, -a.z}; }
constexpr Vector operator*(Vector a, float s) noexcept { return a *= s; }
constexpr Vector operator*(float s, Vector a) noexcept { return a *= s; }
constexpr Vector operator/(const Vector& a, float s) noexcept { return {a.x / s, a.y / s, a.z / s}; }

constexpr float dot(const Vector& a, const Vector& b) noexcept {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vector cross(const Vector& a, const Vector& b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const Vector& a) noexcept { return std::sqrt(dot(a, a)); }

// Three column vectors.
struct Matrix {
  Vector c0;
  Vector c1;
  Vector c2;

  static constexpr Matrix identity() noexcept { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

  // Column i (0, 1 or 2).
  constexpr Vector& operator[](int i) noexcept { return i == 0 ? c0 : i == 1 ? c1 : c2; }
  constexpr const Vector& operator[](int i) const noexcept { return i == 0 ? c0 : i == 1 ? c1 : c2; }

  // Inverts in place through the adjugate, in double precision. Returns 1,
  // or 0 with all nine elements set to 0 when the determinant is 0.
  int makeInverse() noexcept;

  friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

// The matrix applied to a column vector.
constexpr Vector operator*(const Matrix& m, const Vector& v) noexcept {
  return m.c0 * v.x + m.c1 * v.y + m.c2 * v.z;
}
constexpr Matrix operator*(const Matrix& a, const Matrix& b) noexcept {
  return {a * b.c0, a * b.c1, a * b.c2};
}

// The triple product (column 0 x column 1) . column 2, in double precision.
double determinant(const Matrix& m) noexcept;

// A matrix followed by an offset: p -> m * p + offset.
struct Transform {
  Matrix m;
  Vector offset;

  // Inverts the matrix and sets the offset to -(inverse * offset). Returns 1,
  // or 0 with an all-zero transform when the matrix is singular.
  int makeInverse() noexcept;

  friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

// The transform handed to the renderer: a single-precision matrix followed
// by an offset of three doubles (after 4 bytes of padding).
struct TraceTransform {
  Matrix m;
  double offset[3] = {0, 0, 0};

  friend constexpr bool operator==(const TraceTransform&, const TraceTransform&) = default;
};

static_assert(sizeof(Vector) == 3 * sizeof(float));
static_assert(sizeof(Matrix) == 9 * sizeof(float));
static_assert(sizeof(Transform) == 12 * sizeof(float));
static_assert(sizeof(TraceTransform) == 64);

}  // namespace KUtils
