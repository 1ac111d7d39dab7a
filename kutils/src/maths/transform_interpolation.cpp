/*
 * Interpolates between two matrices, or two transforms with offsets, so that rotation turns
 * instead of being blended entry by entry. Each matrix is split into a rotation and an upper
 * triangular rest; the rotations pass through quaternions and slerp, the triangular entries blend
 * linearly, and the product of both is the result. If either matrix cannot be split, the entries
 * are blended directly.
 */
#include "kutils/maths/transform_interpolation.h"

#include <algorithm>
#include <cmath>

namespace KUtils {
namespace {

// Dot product with fused multiply-adds.
float fmaDot(const Vector& a, const Vector& b) {
  return std::fma(a.z, b.z, std::fma(a.y, b.y, a.x * b.x));
}

// A vector too small for its length to be computed (a zero vector included).
bool isDegenerate(const Vector& v) {
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  // The comparison includes equality so that a zero vector, where both sides are 0, counts as
  // degenerate and split never divides by its length.
  return largest >= length(v) * 1e18f;
}

// M = R S with R a rotation (columns u0, u1, u2) and S upper triangular.
struct Split {
  Matrix rotation;
  float s00, s01, s02, s11, s12, s22;
};

// False when a column, or what is left of it after removing the earlier
// directions, is degenerate.
bool split(const Matrix& m, Split& out) {
  const Vector& c0 = m[0];
  const Vector& c1 = m[1];
  const Vector& c2 = m[2];
  if (isDegenerate(c0)) return false;
  const Vector u0 = c0 / length(c0);
  const Vector r1 = c1 - fmaDot(u0, c1) * u0;
  if (isDegenerate(r1)) return false;
  const Vector u1 = r1 / length(r1);
  const Vector r2 = c2 - fmaDot(u0, c2) * u0 - fmaDot(u1, c2) * u1;
  if (isDegenerate(r2)) return false;
  Vector u2 = r2 / length(r2);

  out.s00 = fmaDot(u0, c0);
  out.s01 = fmaDot(u0, c1);
  out.s02 = fmaDot(u0, c2);
  out.s11 = fmaDot(u1, c1);
  out.s12 = fmaDot(u1, c2);
  out.s22 = fmaDot(u2, c2);
  // Keep R a rotation; a mirror lives on in the sign of S22.
  if (determinant(m) < 0) {
    // For columns (1,0,0), (0,1,0), (0,0,-1), u2 changes from (0,0,-1) to (0,0,1) and s22 from 1
    // to -1, so u2 * s22 stays the same.
    u2 = -u2;
    out.s22 = -out.s22;
  }
  out.rotation = {u0, u1, u2};
  return true;
}

// Must keep the same layout as matrixToQuaternion. Both treat m[0] as a row although split stores
// columns there, so the quaternion describes the inverse rotation and this function undoes that.
// Changing the signs in only one of them would reverse the interpolated rotation.
Matrix rotationOf(const Quaternion& q) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

float lerp(float a, float b, double t) { return static_cast<float>(a * (1 - t) + b * t); }

}  // namespace

Quaternion matrixToQuaternion(const Matrix& m) {
  const float m0 = m[0].x, m1 = m[0].y, m2 = m[0].z;
  const float m3 = m[1].x, m4 = m[1].y, m5 = m[1].z;
  const float m6 = m[2].x, m7 = m[2].y, m8 = m[2].z;
  const float trace = m0 + m4 + m8;
  if (trace > 0) {
    const float s = 0.5f / std::sqrt(trace + 1);
    return {0.25f / s, (m7 - m5) * s, (m2 - m6) * s, (m3 - m1) * s};
  }
  // With a trace of 0 or less, w may be near zero and unfit as a divisor, so the largest diagonal
  // entry picks the component to compute first. For the diagonal 1, -1, -1 the trace is -1, r is 2
  // and x is 1.
  if (m4 < m0 && m0 > m8) {
    const float r = std::sqrt(m0 + 1 - m4 - m8);
    const float s = 0.5f / r;
    return {(m7 - m5) * s, r / 2, (m3 + m1) * s, (m6 + m2) * s};
  }
  if (m4 > m8) {
    const float r = std::sqrt(m4 + 1 - m0 - m8);
    const float s = 0.5f / r;
    return {(m2 - m6) * s, (m3 + m1) * s, r / 2, (m7 + m5) * s};
  }
  const float r = std::sqrt(m8 + 1 - m0 - m4);
  const float s = 0.5f / r;
  return {(m3 - m1) * s, (m6 + m2) * s, (m7 + m5) * s, r / 2};
}

Quaternion slerp(const Quaternion& q1, const Quaternion& q2, float t) {
  if (t <= 0) return q1;
  if (t >= 1) return q2;
  Quaternion b = q2;
  float d = q1.w * b.w + q1.x * b.x + q1.y * b.y + q1.z * b.z;
  // q and -q are the same rotation; negating b makes the path take the shorter arc.
  if (d < 0) {
    b = {-b.w, -b.x, -b.y, -b.z};
    d = -d;
  }
  // Close to 1, sinTheta is nearly zero as a divisor, and rounding can push d above 1, where acos
  // gives NaN.
  if (d > 0.99999f) {
    // Nearly the same rotation: blend and renormalise.
    const Quaternion q = {q1.w + (b.w - q1.w) * t, q1.x + (b.x - q1.x) * t,
                          q1.y + (b.y - q1.y) * t, q1.z + (b.z - q1.z) * t};
    const double len = std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y +
                                 double(q.z) * q.z);
    return {static_cast<float>(q.w / len), static_cast<float>(q.x / len),
            static_cast<float>(q.y / len), static_cast<float>(q.z / len)};
  }
  const float theta = std::acos(d);
  const float sinTheta = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / sinTheta;
  const float wb = std::sin(t * theta) / sinTheta;
  return {q1.w * wa + b.w * wb, q1.x * wa + b.x * wb, q1.y * wa + b.y * wb, q1.z * wa + b.z * wb};
}

Matrix interpolateMatrix(const Matrix& a, const Matrix& b, double t) {
  constexpr double kEnd = static_cast<double>(1e-6f);
  // Near the ends the inputs are returned unchanged, free of rounding from the split; t outside 0
  // to 1 ends up here too.
  if (t < kEnd) return a;
  if (t > 1 - kEnd) return b;

  Split sa, sb;
  if (!split(a, sa) || !split(b, sb)) {
    Matrix blend;
    for (int j = 0; j < 3; ++j) {
      blend[j] = {lerp(a[j].x, b[j].x, t), lerp(a[j].y, b[j].y, t), lerp(a[j].z, b[j].z, t)};
    }
    return blend;
  }

  const Matrix r = rotationOf(slerp(matrixToQuaternion(sa.rotation), matrixToQuaternion(sb.rotation),
                                    static_cast<float>(t)));
  // If just one input is mirrored, s22 changes sign on the way: from 1 to -1 it is 0 at t = 0.5,
  // where the matrix is flat.
  const float s00 = lerp(sa.s00, sb.s00, t), s01 = lerp(sa.s01, sb.s01, t);
  const float s02 = lerp(sa.s02, sb.s02, t), s11 = lerp(sa.s11, sb.s11, t);
  const float s12 = lerp(sa.s12, sb.s12, t), s22 = lerp(sa.s22, sb.s22, t);
  return {s00 * r.c0, s01 * r.c0 + s11 * r.c1, s02 * r.c0 + s12 * r.c1 + s22 * r.c2};
}

// Expects t from 0 to 1. Beyond that the matrix stays at a or b while the offset continues along
// its line.
TraceTransform interpolateTransform(const TraceTransform& a, const TraceTransform& b, double t) {
  TraceTransform out;
  out.m = interpolateMatrix(a.m, b.m, t);
  for (int i = 0; i < 3; ++i) out.offset[i] = a.offset[i] * (1 - t) + b.offset[i] * t;
  return out;
}

}  // namespace KUtils
