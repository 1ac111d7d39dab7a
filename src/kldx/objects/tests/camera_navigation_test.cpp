/*
 * Tests turning, rolling, orbiting and aiming a camera that has no scene node. The camera starts
 * at (0, -500, 170), looking along +Y with Z up, and its direction and roll are read straight from
 * the transform. Tests that use the cached vectors call updateDerivedVectors() first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kldx/objects/cameras/camera.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

class Navigation : public ::testing::Test {
 protected:
  Navigation() : camera(scene, -1) {
    camera.renderWidth = 200;
    camera.renderHeight = 100;
  }

  // The camera looks along its negative local Z axis, hence the negated third column.
  KUtils::Vector forward() const { return -camera.transform.m.c2; }
  float roll() const { return cameraRollAngle(camera.transform, camera.getUpAxis()); }
  float storedRoll() const { return camera.props.cumulativeRollAngleDeg->value().asFloat(); }
  void setSnap(float degrees) { camera.props.rollSnapAngleDeg->setValue(floatValue(degrees)); }

  FakeScene scene;
  CameraEx camera;
};

// Positive pitch tips the view down. From level, 100 degrees would pass the pole, so the angle to
// +Z stops at 179.9; -300 then stops at 0.1.
TEST_F(Navigation, PitchStopsShortOfThePoles) {
  camera.rotateYawPitch(0, 100);
  // Float acos near the poles is good to about 0.002 degrees.
  EXPECT_NEAR(std::acos(forward().z) * 180.0f / kPi, 179.9f, 5e-3f);
  camera.rotateYawPitch(0, -300);
  EXPECT_NEAR(std::acos(forward().z) * 180.0f / kPi, 0.1f, 5e-3f);
}

// A yaw of 10 takes the view from +Y, azimuth 90, to 80. With Y up the start is -Z, azimuth -90 in
// the XZ plane, and the same turn gives -80.
TEST_F(Navigation, YawTurnsClockwiseSeenFromAboveInBothUpConventions) {
  camera.rotateYawPitch(10, 0);
  const float azimuth = std::atan2(forward().y, forward().x) * 180.0f / kPi;
  EXPECT_NEAR(azimuth, 80.0f, 1e-3f);

  camera.upAxisZ = 0;
  camera.transform = kIdentityTransform;  // looking along -Z, Y up
  camera.rotateYawPitch(10, 0);
  const float yUpAzimuth = std::atan2(forward().z, forward().x) * 180.0f / kPi;
  EXPECT_NEAR(yUpAzimuth, -80.0f, 1e-3f);
  EXPECT_NEAR(forward().y, 0.0f, 1e-6f);
}

struct RollStep {
  float added;
  float stored;
  float shown;  // the camera's roll against the level plane
};

// The stored roll accumulates while the shown roll snaps, so small steps can leave the snap zone:
// 3 shows as 0, 3 + 3 = 6 shows as 6, and going back to 3 shows 0 again.
TEST_F(Navigation, RollSnapsToLevelNearZero) {
  setSnap(5);
  for (const RollStep& step : {RollStep{3, 3, 0}, RollStep{3, 6, 6}, RollStep{-3, 3, 0}, RollStep{-10, -7, -7}}) {
    camera.addRoll(step.added);
    EXPECT_FLOAT_EQ(storedRoll(), step.stored);
    EXPECT_NEAR(roll(), step.shown, 1e-3f) << step.added;
  }
}

TEST_F(Navigation, RollWithoutSnapTurnsByEveryAngleAndWraps) {
  camera.addRoll(20);
  EXPECT_NEAR(roll(), 20.0f, 1e-3f);
  // 20 + 350 = 370, which wraps to 10.
  camera.addRoll(350);
  EXPECT_FLOAT_EQ(storedRoll(), 10.0f);
  EXPECT_NEAR(roll(), 10.0f, 1e-3f);
}

TEST_F(Navigation, TurningKeepsTheRollAndReorthonormalises) {
  camera.addRoll(20);
  // With the right axis stretched to length 2, even a zero turn has to rebuild unit, perpendicular
  // axes.
  camera.transform.m.c0 = camera.transform.m.c0 * 2.0f;
  camera.rotateYawPitch(0, 0);
  EXPECT_NEAR(roll(), 20.0f, 1e-3f);
  EXPECT_NEAR(KUtils::length(camera.transform.m.c0), 1.0f, 1e-5f);
  EXPECT_NEAR(KUtils::dot(camera.transform.m.c0, camera.transform.m.c1), 0.0f, 1e-5f);
}

TEST_F(Navigation, OrbitSwingsAroundThePivot) {
  camera.updateDerivedVectors();
  camera.orbitPivot = camera.cachedPosition;
  camera.orbit(30, 10);
  expectNear(camera.transform.offset, {0, -500, 170}, 1e-3f);

  camera.transform = Camera::defaultTransform();
  camera.transformChanged = true;
  camera.updateDerivedVectors();
  const KUtils::Vector pivot{0, 0, 170};
  camera.orbitPivot = pivot;
  // A quarter turn carries the camera from the pivot's -Y side to its -X side, still 500 away and
  // facing it.
  camera.orbit(90, 0);
  expectNear(camera.transform.offset, {-500, 0, 170}, 1e-2f);
  camera.updateDerivedVectors();
  expectNear(camera.cachedDir, {1, 0, 0}, 1e-5f);
}

TEST_F(Navigation, LookAtLevelsTheCamera) {
  camera.addRoll(25);
  camera.updateDerivedVectors();
  camera.lookAt({100, -400, 170});
  EXPECT_NEAR(roll(), 0.0f, 1e-3f);
  expectNear(camera.cachedDir, {std::sqrt(0.5f), std::sqrt(0.5f), 0});
  EXPECT_TRUE(camera.transformChanged);
}

TEST_F(Navigation, LookAtWithoutADirectionLeavesTheCamera) {
  camera.updateDerivedVectors();
  const KUtils::Transform before = camera.transform;
  // The targets are the camera's own position, a point straight above and one straight below; none
  // gives a horizontal direction to level against.
  for (const KUtils::Vector& target : {KUtils::Vector{0, -500, 170}, KUtils::Vector{0, -500, 900},
                                       KUtils::Vector{0, -500, -20}}) {
    camera.lookAt(target);
    EXPECT_EQ(camera.transform, before);
    EXPECT_FALSE(std::isnan(camera.cachedRight.x));
  }
}

TEST_F(Navigation, LevelTransformRemovesPitchAndRoll) {
  camera.rotateYawPitch(20, 30);
  camera.addRoll(15);
  camera.updateDerivedVectors();
  const KUtils::Transform level = camera.getLevelTransform();
  EXPECT_NEAR(level.m.c2.z, 0.0f, 1e-5f);
  EXPECT_NEAR(level.m.c0.z, 0.0f, 1e-5f);
  EXPECT_EQ(level.offset, camera.transform.offset);
  const KUtils::Vector right = camera.getHorizontalRight();
  EXPECT_NEAR(right.z, 0.0f, 1e-6f);
  EXPECT_NEAR(KUtils::length(right), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace kldx::testing
