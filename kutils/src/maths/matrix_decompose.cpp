#include "kutils/maths/matrix_decompose.h"

#include <cmath>

namespace KUtils {
namespace {

constexpr float kEpsilon = 1e-6f;

float zeroIfTiny(float v) { return std::fabs(v) < kEpsilon ? 0.0f : v; }

float snapUnit(float s) {
  return std::fabs(std::fabs(s) - 1.0f) < kEpsilon ? std::copysign(1.0f, s) : s;
}

}  // namespace

void composeMatrix(Matrix& out, const Vector& angles, const Vector& scale, const Vector& shear) {
  const float cx = std::cos(angles.x), sx = std::sin(angles.x);
  const float cy = std::cos(angles.y), sy = std::sin(angles.y);
  const float cz = std::cos(angles.z), sz = std::sin(angles.z);
  const Vector r0 = {cy * cz, cy * sz, -sy};
  const Vector r1 = {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy};
  const Vector r2 = {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy};
  out[0] = scale.x * r0;
  out[1] = scale.y * (r1 + shear.x * r0);
  out[2] = scale.z * (r2 + shear.y * r0 + shear.z * r1);
}

void decomposeMatrix(const Matrix& m, Vector& angles, Vector& scale, Vector& shear) {
  scale.x = length(m[0]);
  Vector u0 = m[0] / scale.x;

  shear.x = zeroIfTiny(dot(u0, m[1]));
  const Vector e1 = m[1] - shear.x * u0;
  scale.y = length(e1);
  Vector u1 = e1 / scale.y;

  shear.y = zeroIfTiny(dot(u0, m[2]));
  Vector e2 = m[2] - shear.y * u0;
  shear.z = zeroIfTiny(dot(u1, e2));
  e2 -= shear.z * u1;
  scale.z = length(e2);
  Vector u2 = e2 / scale.z;

  shear.x /= scale.y;
  shear.y /= scale.z;
  shear.z /= scale.z;

  // A mirrored basis (or a NaN) flips all three axes.
  if (!(dot(u0, cross(u1, u2)) >= 0.0f)) {
    scale = -scale;
    u0 = -u0;
    u1 = -u1;
    u2 = -u2;
  }

  const float sinY = -u0.z;
  angles.y = std::asin(sinY);
  if (std::fabs(std::cos(angles.y)) > kEpsilon) {
    angles.x = std::atan2(u1.z, u2.z);
    angles.z = std::atan2(u0.y, u0.x);
  } else {
    // Gimbal lock: only rx - rz (at ry = pi/2) or rx + rz (at ry = -pi/2)
    // is defined; put it all in rx. The sign of sin ry keeps the -pi/2 case
    // composing back to the same matrix.
    angles.x = std::atan2(sinY * u1.x, u1.y);
    angles.z = 0.0f;
  }

  angles.x = zeroIfTiny(angles.x);
  scale.x = snapUnit(scale.x);
  angles.y = zeroIfTiny(angles.y);
  scale.y = snapUnit(scale.y);
  angles.z = zeroIfTiny(angles.z);
  scale.z = snapUnit(scale.z);
}

}  // namespace KUtils
