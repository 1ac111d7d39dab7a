/*
 * Checks the blending of transforms from its parts upwards: matrix to quaternion, slerp between
 * quaternions, then interpolateMatrix and interpolateTransform, which adds a double-precision
 * offset. Expected matrices are built by the small helpers below, with columns as the unit of
 * storage, and compared within a tolerance. Exact comparison is kept for results that must be
 * copies or that double arithmetic represents exactly.
 */
#include "kutils/maths/transform_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using KUtils::Matrix;
using KUtils::Quaternion;
using KUtils::TraceTransform;
using KUtils::Vector;

constexpr float kPi = std::numbers::pi_v<float>;

// The first column is where the x axis goes: (cos, sin, 0), so a positive angle turns x towards y.
Matrix rotationZ(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

// Scales whole columns, which equals m times a diagonal matrix: the scale acts before the rotation
// in m.
Matrix scaled(const Matrix& m, const Vector& s) { return {m.c0 * s.x, m.c1 * s.y, m.c2 * s.z}; }

void expectNear(const Matrix& actual, const Matrix& expected, float tolerance = 2e-6f) {
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(actual[j].x, expected[j].x, tolerance) << "column " << j;
    EXPECT_NEAR(actual[j].y, expected[j].y, tolerance) << "column " << j;
    EXPECT_NEAR(actual[j].z, expected[j].z, tolerance) << "column " << j;
  }
}

// The input must not be all zeros, or the division by its length gives NaN.
Quaternion normalized(Quaternion q) {
  const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// The rotation matrix of a unit quaternion, written out from its columns.
Matrix rotationOf(const Quaternion& q) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  // Mind the sign convention: for q = (cos a/2, 0, 0, sin a/2) the first column is (cos a, -sin a,
  // 0), which equals rotationZ(-a). matrixToQuaternion is tested against this convention, so
  // changing a sign here breaks the comparison.
  return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

TEST(MatrixToQuaternion, RecoversQuaternionInEveryBranch) {
  // Each case makes a different term of the diagonal the largest.
  const Quaternion cases[] = {
      normalized({0.9f, 0.1f, 0.2f, 0.3f}),    // positive trace
      normalized({0.1f, 0.9f, 0.2f, -0.3f}),   // m0 largest
      normalized({-0.1f, 0.2f, 0.9f, 0.3f}),   // m4 largest
      normalized({0.1f, -0.2f, 0.3f, 0.9f}),   // m8 largest
  };
  for (const Quaternion& q : cases) {
    Quaternion r = KUtils::matrixToQuaternion(rotationOf(q));
    // q and -q give the same matrix, so the sign cannot be recovered. A negative dot product means
    // that the other one came back, and it is flipped before the components are compared.
    if (r.w * q.w + r.x * q.x + r.y * q.y + r.z * q.z < 0) r = {-r.w, -r.x, -r.y, -r.z};
    EXPECT_NEAR(r.w, q.w, 1e-6f);
    EXPECT_NEAR(r.x, q.x, 1e-6f);
    EXPECT_NEAR(r.y, q.y, 1e-6f);
    EXPECT_NEAR(r.z, q.z, 1e-6f);
  }
}

TEST(Slerp, EndsAndHalfway) {
  const Quaternion a = {1, 0, 0, 0};
  // A quaternion holds half the rotation angle, hence pi/4 for 90 degrees; the midpoint of 45
  // degrees has pi/8.
  const Quaternion b = {std::cos(kPi / 4), 0, 0, std::sin(kPi / 4)};  // 90 degrees about z
  EXPECT_EQ(KUtils::slerp(a, b, 0.0f), a);
  // Values of t outside 0 to 1 are clamped to the nearer end.
  EXPECT_EQ(KUtils::slerp(a, b, -2.0f), a);
  EXPECT_EQ(KUtils::slerp(a, b, 1.0f), b);
  EXPECT_EQ(KUtils::slerp(a, b, 3.0f), b);
  const Quaternion half = KUtils::slerp(a, b, 0.5f);
  EXPECT_NEAR(half.w, std::cos(kPi / 8), 1e-6f);
  EXPECT_NEAR(half.z, std::sin(kPi / 8), 1e-6f);
  EXPECT_EQ(half.x, 0.0f);
  EXPECT_EQ(half.y, 0.0f);
}

TEST(Slerp, TakesTheShorterArc) {
  // The negated quaternion is the same rotation: nothing to interpolate.
  const Quaternion q = normalized({0.5f, 0.1f, -0.7f, 0.2f});
  const Quaternion minusQ = {-q.w, -q.x, -q.y, -q.z};
  for (const float t : {0.25f, 0.5f, 0.9f}) {
    const Quaternion r = KUtils::slerp(q, minusQ, t);
    // The result is compared without a sign flip, so slerp must keep the sign of its first
    // argument and negate the second.
    EXPECT_NEAR(r.w, q.w, 1e-6f);
    EXPECT_NEAR(r.x, q.x, 1e-6f);
    EXPECT_NEAR(r.y, q.y, 1e-6f);
    EXPECT_NEAR(r.z, q.z, 1e-6f);
  }
  // 350 degrees one way is 10 degrees the other.
  const Quaternion a = {1, 0, 0, 0};
  // Half of 350 degrees, in radians. The cosine of 175 degrees is negative, so the dot product
  // with a is negative and the shorter arc has to be chosen.
  const float half = kPi * 350 / 360;
  const Quaternion b = {std::cos(half), 0, 0, std::sin(half)};
  const Quaternion mid = KUtils::slerp(a, b, 0.5f);
  // Half of the remaining 10 degrees is 5, or pi * 10 / 360. The absolute value is taken because
  // the short way turns in the opposite direction.
  EXPECT_NEAR(std::fabs(2 * std::atan2(mid.z, mid.w)), kPi * 10 / 360, 1e-5f);
}

// The angle between these two is about 0.001, where a division by its sine is delicate; the result
// must still have unit length and lie midway in x.
TEST(Slerp, NearlyEqualQuaternionsStayUnit) {
  const Quaternion a = normalized({1, 0.001f, 0, 0});
  const Quaternion b = normalized({1, 0.002f, 0, 0});
  const Quaternion r = KUtils::slerp(a, b, 0.5f);
  EXPECT_NEAR(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z, 1.0f, 1e-6f);
  EXPECT_NEAR(r.x, 0.0015f, 1e-6f);
}

TEST(InterpolateMatrix, EndsAreExactCopies) {
  const Matrix a = scaled(rotationZ(0.3f), {1, 2, 3});
  const Matrix b = scaled(rotationZ(1.2f), {2, 2, 1});
  EXPECT_EQ(KUtils::interpolateMatrix(a, b, 0.0), a);
  EXPECT_EQ(KUtils::interpolateMatrix(a, b, 9e-7), a);
  EXPECT_EQ(KUtils::interpolateMatrix(a, b, -1.0), a);
  EXPECT_EQ(KUtils::interpolateMatrix(a, b, 1.0), b);
  EXPECT_EQ(KUtils::interpolateMatrix(a, b, 1 - 9e-7), b);
  // At 9e-7 from an end the end itself is returned, while 2e-6 must already blend, so the cutoff
  // lies between the two.
  EXPECT_NE(KUtils::interpolateMatrix(a, b, 2e-6), a);
}

TEST(InterpolateMatrix, RotationKeepsUnitColumns) {
  const Matrix m = KUtils::interpolateMatrix(Matrix::identity(), rotationZ(kPi / 2), 0.5);
  expectNear(m, rotationZ(kPi / 4));
  // Blending the entries linearly would give the first two columns a length of only 0.707 at the
  // halfway point.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(KUtils::length(m[j]), 1.0f, 1e-6f);
}

// In the first case the scales (1, 1, 1) and (3, 5, 1) meet halfway at (2, 3, 1), while the
// quarter turn is halved to 45 degrees.
TEST(InterpolateMatrix, ScaleShearAndMirror) {
  // Scale is blended linearly under the rotation.
  expectNear(KUtils::interpolateMatrix(scaled(Matrix::identity(), {1, 1, 1}),
                                       scaled(rotationZ(kPi / 2), {3, 5, 1}), 0.5),
             scaled(rotationZ(kPi / 4), {2, 3, 1}));
  // A shear shared by both ends survives.
  const Matrix shear = {{1, 0, 0}, {0.5f, 1, 0}, {0, 0, 1}};
  expectNear(KUtils::interpolateMatrix(shear, shear, 0.3), shear);
  // A mirror (negative determinant) at both ends stays a mirror.
  const Matrix mirror = scaled(Matrix::identity(), {1, 1, -1});
  // Both ends have determinant -1; the rotation between them must be blended without passing
  // through a flat matrix.
  const Matrix m = KUtils::interpolateMatrix(mirror, rotationZ(kPi / 2) * mirror, 0.5);
  expectNear(m, rotationZ(kPi / 4) * mirror);
  EXPECT_LT(KUtils::determinant(m), 0);
}

TEST(InterpolateMatrix, DegenerateColumnFallsBackToBlend) {
  const Matrix flat = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  // The square of 1e-30 is 1e-60, below the smallest float, so the computed length is zero and the
  // column cannot be normalized.
  const Matrix tiny = {{1e-30f, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // length underflows
  const Matrix target = rotationZ(kPi / 2);
  for (const Matrix& a : {flat, tiny}) {
    const Matrix m = KUtils::interpolateMatrix(a, target, 0.25);
    for (int j = 0; j < 3; ++j) {
      // Without a usable rotation, each entry is blended by itself: in the flat matrix, x of
      // column 1 becomes 0 * 0.75 + -1 * 0.25 = -0.25.
      EXPECT_FLOAT_EQ(m[j].x, a[j].x * 0.75f + target[j].x * 0.25f);
      EXPECT_FLOAT_EQ(m[j].y, a[j].y * 0.75f + target[j].y * 0.25f);
      EXPECT_FLOAT_EQ(m[j].z, a[j].z * 0.75f + target[j].z * 0.25f);
    }
  }
}

TEST(InterpolateTransform, OffsetInDoublePrecision) {
  const TraceTransform a = {Matrix::identity(), {0, 10, -4}};
  // Floats near 1e9 are 64 apart, so the 4 would be lost in single precision.
  const TraceTransform b = {rotationZ(kPi / 2), {2, 20, 1e9 + 4}};
  const TraceTransform t = KUtils::interpolateTransform(a, b, 0.25);
  expectNear(t.m, rotationZ(kPi / 8));
  EXPECT_EQ(t.offset[0], 0.5);
  EXPECT_EQ(t.offset[1], 12.5);
  // -3 + 250000001 = 249999998, which a double holds exactly; that allows the exact comparison.
  EXPECT_EQ(t.offset[2], -4 * 0.75 + (1e9 + 4) * 0.25);
}

}  // namespace
