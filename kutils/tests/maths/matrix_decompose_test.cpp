/*
 * Checks that decomposeMatrix splits a 3x3 matrix into angles, scale and shear which composeMatrix
 * turns back into the same matrix. Matrices are written as lists of columns and angles are in
 * radians. Where the parameters are unique they are compared directly; at gimbal lock and for
 * random input only the recomposed matrix is compared, through expectRoundTrip.
 */
#include "kutils/maths/matrix_decompose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using KUtils::Matrix;
using KUtils::Vector;

constexpr float kPi = std::numbers::pi_v<float>;

// The largest absolute entry, used both to scale tolerances and to estimate how well a matrix is
// conditioned.
float largestEntry(const Matrix& m) {
  float largest = 0;
  for (int j = 0; j < 3; ++j) {
    largest = std::max({largest, std::fabs(m[j].x), std::fabs(m[j].y), std::fabs(m[j].z)});
  }
  return largest;
}

// Decomposes and composes again; the result must match within float
// rounding relative to the matrix's size.
void expectRoundTrip(const Matrix& m, float relative = 2e-5f) {
  Vector angles, scale, shear;
  KUtils::decomposeMatrix(m, angles, scale, shear);
  Matrix back;
  KUtils::composeMatrix(back, angles, scale, shear);
  // A matrix whose largest entry is 3 gets 3 * 2e-5 = 6e-5 per entry.
  const float tolerance = relative * largestEntry(m);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(back[j].x, m[j].x, tolerance) << "column " << j;
    EXPECT_NEAR(back[j].y, m[j].y, tolerance) << "column " << j;
    EXPECT_NEAR(back[j].z, m[j].z, tolerance) << "column " << j;
  }
}

TEST(DecomposeMatrix, IdentityIsExact) {
  Vector angles, scale, shear;
  KUtils::decomposeMatrix(Matrix::identity(), angles, scale, shear);
  EXPECT_EQ(angles, (Vector{0, 0, 0}));
  EXPECT_EQ(scale, (Vector{1, 1, 1}));
  EXPECT_EQ(shear, (Vector{0, 0, 0}));
}

TEST(DecomposeMatrix, QuarterTurnAboutZ) {
  Vector angles, scale, shear;
  // The x axis goes to (0, 1, 0) and the y axis to (-1, 0, 0), which is +90 degrees about z.
  KUtils::decomposeMatrix({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, angles, scale, shear);
  EXPECT_EQ(angles.x, 0.0f);
  EXPECT_EQ(angles.y, 0.0f);
  EXPECT_FLOAT_EQ(angles.z, kPi / 2);
  EXPECT_EQ(scale, (Vector{1, 1, 1}));
  EXPECT_EQ(shear, (Vector{0, 0, 0}));
}

// A determinant of -1 cannot come from a rotation with positive scales. All three scales turn
// negative, and the rotation takes up the rest: diag(-1, 1, 1) is -1 times diag(1, -1, -1), a half
// turn about x.
TEST(DecomposeMatrix, MirroredMatrixGetsNegativeScales) {
  const Matrix mirrored = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector angles, scale, shear;
  KUtils::decomposeMatrix(mirrored, angles, scale, shear);
  EXPECT_EQ(scale, (Vector{-1, -1, -1}));
  expectRoundTrip(mirrored);
}

// The parameters come back only where they are unique, so the cases keep ry inside +-90 degrees
// (1.2 is below 1.57) and the scales positive.
TEST(DecomposeMatrix, RecoversParameters) {
  const struct {
    Vector angles, scale, shear;
  } cases[] = {
      {{0.3f, -0.2f, 1.1f}, {2, 0.5f, 3}, {0, 0, 0}},
      {{-2.5f, 1.2f, -0.7f}, {1, 1, 1}, {0.25f, -0.5f, 0.125f}},
      {{0, 0, 0}, {4, 4, 4}, {0.1f, 0, 0}},
  };
  for (const auto& c : cases) {
    Matrix m;
    KUtils::composeMatrix(m, c.angles, c.scale, c.shear);
    Vector angles, scale, shear;
    KUtils::decomposeMatrix(m, angles, scale, shear);
    EXPECT_NEAR(angles.x, c.angles.x, 1e-5f);
    EXPECT_NEAR(angles.y, c.angles.y, 1e-5f);
    EXPECT_NEAR(angles.z, c.angles.z, 1e-5f);
    EXPECT_NEAR(scale.x, c.scale.x, 1e-5f * c.scale.x);
    EXPECT_NEAR(scale.y, c.scale.y, 1e-5f * c.scale.y);
    EXPECT_NEAR(scale.z, c.scale.z, 1e-5f * c.scale.z);
    EXPECT_NEAR(shear.x, c.shear.x, 1e-5f);
    EXPECT_NEAR(shear.y, c.shear.y, 1e-5f);
    EXPECT_NEAR(shear.z, c.shear.z, 1e-5f);
  }
}

TEST(DecomposeMatrix, RoundTripAtGimbalLock) {
  // ry = +-90 degrees leaves only rx -+ rz defined; both signs must compose
  // back to the same matrix, a rotation about x included.
  const Vector cases[] = {{0.5f, kPi / 2, 0}, {0.5f, -kPi / 2, 0}, {0.4f, -kPi / 2, 0.3f},
                          {-1.0f, kPi / 2, 0.7f}};
  for (const Vector& angles : cases) {
    Matrix m;
    KUtils::composeMatrix(m, angles, {1, 2, 3}, {0.2f, 0, 0});
    SCOPED_TRACE(::testing::Message() << "rx " << angles.x << " ry " << angles.y);
    // The angles found may differ from those put in, so only the matrices are compared.
    expectRoundTrip(m);
  }
}

TEST(DecomposeMatrix, RoundTripOfRandomMatrices) {
  // The fixed seed repeats the same sequence, so a matrix number in a failure message can be found
  // again.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> entry(-3.0f, 3.0f);
  int tested = 0;
  while (tested < 1000) {
    Matrix m;
    for (int j = 0; j < 3; ++j) m[j] = {entry(rng), entry(rng), entry(rng)};
    // Well-conditioned matrices only: float rounding grows with the
    // condition number.
    Matrix inverse = m;
    // The copy is inverted so that m stays intact. The product of the largest entries approximates
    // the condition number: 3 in the matrix and 20 in its inverse give 60, which is rejected.
    // Skipped matrices don't count towards the 1000.
    if (!inverse.makeInverse() || largestEntry(inverse) * largestEntry(m) > 50) continue;
    SCOPED_TRACE(::testing::Message() << "matrix " << tested << ", determinant " << KUtils::determinant(m));
    expectRoundTrip(m, 5e-5f);
    ++tested;
  }
}

}  // namespace
