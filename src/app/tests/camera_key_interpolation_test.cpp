// The pose between two recorded camera poses: Euler angles that turn back
// into their matrix, rotations blended the short way round, exact ends and
// straight-line positions and lens values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/camera_key_interpolation.h"

namespace {

constexpr float kInterpolationDegree = 3.1415927f / 180.0f;

void expectNearKeyMatrix(const KeyMatrix& actual, const KeyMatrix& expected, float tolerance = 1e-5f) {
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Puts the rotation in elements 0 to 8 and x in 9; y and z stay zero from the value
// initialisation.
CameraPoseKey interpolationPoseKey(const KeyMatrix& rotation, float x, float roll, float focal, float ortho) {
  CameraPoseKey key{};
  std::copy(rotation.begin(), rotation.end(), key.begin());
  key[9] = x;
  key[12] = roll;
  key[13] = focal;
  key[14] = ortho;
  // A time that is not zero, so that the zero expected in the blended key cannot simply have come
  // from its inputs.
  key[15] = 1234.0f;
  return key;
}

}  // namespace

TEST(CameraKeyInterpolation, BothEulerSolutionsTurnBackIntoTheirMatrixWithinOneTurn) {
  struct EulerCase {
    float x, y, z;  // degrees
  };
  // Angles are not compared with the ones put in: -40 degrees, for one, cannot come back from a
  // range that starts at 0. Each solution is judged by the matrix it rebuilds.
  for (const EulerCase& c : {EulerCase{0, 0, 0}, EulerCase{30, 20, 10}, EulerCase{200, -40, 300}, EulerCase{10, 90, 0},
                             EulerCase{0, -90, 45}, EulerCase{123, 170, -77}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    const KeyMatrix m = matrixFromEuler(c.x * kInterpolationDegree, c.y * kInterpolationDegree, c.z * kInterpolationDegree);
    EulerAngles second;
    const EulerAngles first = eulerFromMatrix(m, &second);
    for (const EulerAngles& angles : {first, second}) {
      for (const float angle : {angles.x, angles.y, angles.z}) {
        EXPECT_GE(angle, 0.0f);
        // A full turn as a float, with the bound included: a tiny negative angle plus one turn can
        // round to exactly this value.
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
  expectNearKeyMatrix(interpolateMatrices(from, to, 0.5), matrixFromEuler(0, 0, 0));
  // The short way is 20 degrees, so a quarter of it is 5: 350 + 5 = 355. Going back from 10, three
  // quarters is 15, which ends at -5, the same 355.
  expectNearKeyMatrix(interpolateMatrices(from, to, 0.25), matrixFromEuler(0, 0, 355 * kInterpolationDegree));
  expectNearKeyMatrix(interpolateMatrices(to, from, 0.75), matrixFromEuler(0, 0, 355 * kInterpolationDegree));
  // A scaled matrix blends its rotation only.
  KeyMatrix scaled = to;
  for (float& value : scaled) value *= 3.0f;
  // The expected matrix has unit rows, so the factor 3 may neither show in the result nor pull the
  // blend away from the middle.
  expectNearKeyMatrix(interpolateMatrices(from, scaled, 0.5), matrixFromEuler(0, 0, 0));
}

TEST(CameraKeyInterpolation, KeysKeepTheirOwnRotationAtTheEndsAndBlendTheRestInAStraightLine) {
  // Not quite orthonormal, as a recorded rotation may be.
  KeyMatrix skewed = matrixFromEuler(0.3f, 1.1f, 2.0f);
  // Makes the first row no longer unit length. Rebuilding this matrix from angles or a normalised
  // rotation would lose the nudge, which lets the exact comparison below tell a copy from a
  // recomputed rotation.
  skewed[1] += 0.01f;
  const CameraPoseKey k0 = interpolationPoseKey(skewed, 2.0f, 10.0f, 35.0f, 4.0f);
  const CameraPoseKey k1 = interpolationPoseKey(matrixFromEuler(1.2f, -0.4f, 0.7f), 6.0f, 30.0f, 85.0f, 8.0f);
  // Compares the bytes of the nine rotation values without tolerance; position and lens values are
  // not part of it.
  EXPECT_EQ(std::memcmp(interpolateKeys(k0, k1, 0.0).data(), k0.data(), 9 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(interpolateKeys(k0, k1, 1.0).data(), k1.data(), 9 * sizeof(float)), 0);
  const CameraPoseKey half = interpolateKeys(k0, k1, 0.5);
  // Each value is the plain midpoint, such as (2 + 6) / 2 = 4 for x and (35 + 85) / 2 = 60 for the
  // focal length. The time is not blended: both keys hold 1234, yet the result holds 0.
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
      // The dot product of rows i and j: 1 for a row with itself, 0 for two different rows. The
      // nudge in k0 must therefore be gone by the middle of the blend.
      const float d = m[i * 3] * m[j * 3] + m[i * 3 + 1] * m[j * 3 + 1] + m[i * 3 + 2] * m[j * 3 + 2];
      EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f);
    }
  }
}
