// The pose between two recorded camera poses: Euler angles that turn back
// into their matrix, rotations blended the short way round, exact ends and
// straight-line positions and lens values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/camera_key_interpolation.h"

namespace {

constexpr float kInterpolationDegree = 3.1415927f / 180.0f;

void expectNearKeyMatrix(const KeyMatrix& actual, const KeyMatrix& expected, float tolerance = 1e-5f) {
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

CameraPoseKey interpolationPoseKey(const KeyMatrix& rotation, float x, float roll, float focal, float ortho) {
  CameraPoseKey key{};
  std::copy(rotation.begin(), rotation.end(), key.begin());
  key[9] = x;
  key[12] = roll;
  key[13] = focal;
  key[14] = ortho;
  key[15] = 1234.0f;
  return key;
}

}  // namespace

TEST(CameraKeyInterpolation, BothEulerSolutionsTurnBackIntoTheirMatrixWithinOneTurn) {
  struct EulerCase {
    float x, y, z;  // degrees
  };
  for (const EulerCase& c : {EulerCase{0, 0, 0}, EulerCase{30, 20, 10}, EulerCase{200, -40, 300}, EulerCase{10, 90, 0},
                             EulerCase{0, -90, 45}, EulerCase{123, 170, -77}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    const KeyMatrix m = matrixFromEuler(c.x * kInterpolationDegree, c.y * kInterpolationDegree, c.z * kInterpolationDegree);
    EulerAngles second;
    const EulerAngles first = eulerFromMatrix(m, &second);
    for (const EulerAngles& angles : {first, second}) {
      for (const float angle : {angles.x, angles.y, angles.z}) {
        EXPECT_GE(angle, 0.0f);
        EXPECT_LE(angle, 6.2831855f);
      }
      expectNearKeyMatrix(matrixFromEuler(angles.x, angles.y, angles.z), m, 2e-5f);
    }
  }
}

// From 350 to 10 degrees about one axis through 0, not 180.
TEST(CameraKeyInterpolation, RotationsBlendTheShortWayRound) {
  const KeyMatrix from = matrixFromEuler(0, 0, 350 * kInterpolationDegree);
  const KeyMatrix to = matrixFromEuler(0, 0, 10 * kInterpolationDegree);
  expectNearKeyMatrix(interpolateMatrices(from, to, 0.5, false), matrixFromEuler(0, 0, 0));
  expectNearKeyMatrix(interpolateMatrices(from, to, 0.25, false), matrixFromEuler(0, 0, 355 * kInterpolationDegree));
  expectNearKeyMatrix(interpolateMatrices(to, from, 0.75, false), matrixFromEuler(0, 0, 355 * kInterpolationDegree));
  // A scaled matrix blends its rotation only.
  KeyMatrix scaled = to;
  for (float& value : scaled) value *= 3.0f;
  expectNearKeyMatrix(interpolateMatrices(from, scaled, 0.5, false), matrixFromEuler(0, 0, 0));
}

// With scale, the rows' lengths and shear blend too: from the identity to a
// half turn about z scaled by 3, half way is a quarter turn scaled by 2; a
// mirrored matrix keeps its mirror.
TEST(CameraKeyInterpolation, WithScaleTheScaleAndShearBlendAsWell) {
  const KeyMatrix identity = matrixFromEuler(0, 0, 0);
  KeyMatrix halfTurn = matrixFromEuler(0, 0, 180 * kInterpolationDegree);
  for (float& value : halfTurn) value *= 3.0f;
  const KeyMatrix half = interpolateMatrices(identity, halfTurn, 0.5, true);
  // Either way round is a quarter turn; the rows keep length 2 and stay
  // at right angles, where blending the rows themselves would give zero.
  const auto length = [&half](size_t row) {
    return std::sqrt(half[row * 3] * half[row * 3] + half[row * 3 + 1] * half[row * 3 + 1] +
                     half[row * 3 + 2] * half[row * 3 + 2]);
  };
  for (size_t row = 0; row < 3; ++row) EXPECT_NEAR(length(row), 2.0f, 1e-5f) << row;
  EXPECT_NEAR(half[0] * half[3] + half[1] * half[4] + half[2] * half[5], 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(half[1]), 2.0f, 1e-5f);
  // A shear of row 1 along row 0 blends to half of it.
  KeyMatrix sheared = identity;
  sheared[3] = 1.0f;
  const KeyMatrix halfShear = interpolateMatrices(identity, sheared, 0.5, true);
  EXPECT_NEAR(halfShear[3], 0.5f, 1e-5f);
  EXPECT_NEAR(halfShear[4], 1.0f, 1e-5f);
  // A mirrored third row stays mirrored through the blend.
  KeyMatrix mirrored = identity;
  mirrored[8] = -1.0f;
  EXPECT_NEAR(interpolateMatrices(mirrored, mirrored, 0.5, true)[8], -1.0f, 1e-5f);
  // A row of zeros: no scale to blend, the rotation only.
  const KeyMatrix flat{0, 0, 0, 0, 1, 0, 0, 0, 1};
  expectNearKeyMatrix(interpolateMatrices(flat, flat, 0.5, true), KeyMatrix{});
}

TEST(CameraKeyInterpolation, KeysKeepTheirOwnRotationAtTheEndsAndBlendTheRestInAStraightLine) {
  // Not quite orthonormal, as a recorded rotation may be.
  KeyMatrix skewed = matrixFromEuler(0.3f, 1.1f, 2.0f);
  skewed[1] += 0.01f;
  const CameraPoseKey k0 = interpolationPoseKey(skewed, 2.0f, 10.0f, 35.0f, 4.0f);
  const CameraPoseKey k1 = interpolationPoseKey(matrixFromEuler(1.2f, -0.4f, 0.7f), 6.0f, 30.0f, 85.0f, 8.0f);
  EXPECT_EQ(std::memcmp(interpolateKeys(k0, k1, 0.0).data(), k0.data(), 9 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(interpolateKeys(k0, k1, 1.0).data(), k1.data(), 9 * sizeof(float)), 0);
  const CameraPoseKey half = interpolateKeys(k0, k1, 0.5);
  EXPECT_FLOAT_EQ(half[9], 4.0f);
  EXPECT_FLOAT_EQ(half[12], 20.0f);
  EXPECT_FLOAT_EQ(half[13], 60.0f);
  EXPECT_FLOAT_EQ(half[14], 6.0f);
  EXPECT_EQ(half[15], 0.0f);
  // Between the ends a proper rotation: unit rows at right angles.
  KeyMatrix m;
  std::copy_n(half.begin(), 9, m.begin());
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      const float d = m[i * 3] * m[j * 3] + m[i * 3 + 1] * m[j * 3 + 1] + m[i * 3 + 2] * m[j * 3 + 2];
      EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f);
    }
  }
}
