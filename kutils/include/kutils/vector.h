#pragma once
// The three-component single-precision vector of the renderer's interfaces.
// A plain aggregate: arrays of vectors are copied as bytes.

#include <cmath>

namespace KUtils {

struct Vector {
  float x, y, z;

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

}  // namespace KUtils
