/*
 * Tests what a camera writes into its GPU record and how it projects world points to pixels. Each
 * test sets properties or members on a 200 by 100 camera without a scene node, then reads a
 * freshly filled record or calls a projection method. The projection tests bring the cached
 * vectors up to date themselves, whereas filling a record needs no such call beforehand.
 */
#include "kldx/objects/cameras/camera_record.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kldx/objects/cameras/camera.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

class Record : public ::testing::Test {
 protected:
  Record() : camera(scene, -1) {
    camera.renderWidth = 200;
    camera.renderHeight = 100;
  }

  CameraRecord fill() {
    // A new record per call, so no value from an earlier fill can satisfy a later expectation.
    CameraRecord record;
    camera.fillGPURecord(record);
    return record;
  }
  void setType(int32_t type) { camera.props.cameraType->setValue(intValue(type)); }

  FakeScene scene;
  CameraEx camera;
};

// The first three rows of worldToCamera are read as matrix columns and the fourth as the
// translation. A point 5 units along the view direction lands on (0, 0, 5), so camera space looks
// along +Z although the transform looks along its -Z.
TEST_F(Record, WorldToCameraMapsThePositionToTheOrigin) {
  camera.transform = rotationZ(30, {1, 2, 3});
  // The transform was assigned directly, so the flag is raised by hand; the fill then has to
  // refresh cachedDir, which is read below.
  camera.transformChanged = true;
  const CameraRecord r = fill();
  const KUtils::Matrix toCamera{{r.worldToCamera[0][0], r.worldToCamera[0][1], r.worldToCamera[0][2]},
                                {r.worldToCamera[1][0], r.worldToCamera[1][1], r.worldToCamera[1][2]},
                                {r.worldToCamera[2][0], r.worldToCamera[2][1], r.worldToCamera[2][2]}};
  const KUtils::Vector offset{r.worldToCamera[3][0], r.worldToCamera[3][1], r.worldToCamera[3][2]};
  expectNear(toCamera * KUtils::Vector{1, 2, 3} + offset, {0, 0, 0});
  expectNear(toCamera * (KUtils::Vector{1, 2, 3} + camera.cachedDir * 5.0f) + offset, {0, 0, 5});
  EXPECT_EQ(r.position[3], 1.0f);
  EXPECT_EQ(r.worldToCamera[3][3], 1.0f);
  EXPECT_EQ(r.renderWidth, 200);
  EXPECT_EQ(r.upAxisZ, 1);
}

// While clipping is off the record holds the widest range, 0 to 1e27, and the planes 3 and 30 stay
// stored until the switch is turned on.
TEST_F(Record, ClippingOffIgnoresThePlanes) {
  camera.props.clipping_near->setValue(floatValue(3.0f));
  camera.props.clipping_far->setValue(floatValue(30.0f));
  CameraRecord r = fill();
  EXPECT_EQ(r.nearClip, 0.0f);
  EXPECT_EQ(r.farClip, 1e27f);
  camera.props.clipping->setValue(boolValue(true));
  r = fill();
  EXPECT_EQ(r.nearClip, 3.0f);
  EXPECT_EQ(r.farClip, 30.0f);
}

TEST_F(Record, TestModeOverridesThePanoramicFieldOfView) {
  setType(CameraType::kSpherical);
  camera.props.panoramicCameraFov->setValue(vectorValue(3, 4, 0));
  camera.testMode = 1;
  const CameraRecord r = fill();
  // The width of one pixel on a plane at distance 1. In test mode it replaces the panoramic 3 and
  // 4 in the two shift fields, negated for the vertical one.
  const float p = 2.0f * std::tan(camera.getEffectiveFov() * 0.5f) / 200.0f;
  EXPECT_FLOAT_EQ(r.horizontalShift, p);
  EXPECT_FLOAT_EQ(r.verticalShift, -p);
  EXPECT_EQ(r.flags, CameraType::kSpherical | CameraRecordFlags::kForceTestCodepath);
}

// The stereo spherical type puts half the eye distance, 6 / 2 = 3, into verticalTilt, leaving no
// room for the lens shift of 0.25. The plain stereo type keeps the lens shift there and uses
// stereoHalfEyeDistance.
TEST_F(Record, StereoTypesCarryHalfTheEyeDistance) {
  camera.props.stereoEyeDistance->setValue(floatValue(6.0f));
  camera.props.panoramicCameraFov->setValue(vectorValue(3, 4, 0));
  camera.props.lens_shift->setValue(floatValue(0.25f));
  setType(CameraType::kStereoSpherical);
  CameraRecord r = fill();
  EXPECT_EQ(r.verticalTilt, 3.0f);
  EXPECT_EQ(r.horizontalShift, 3.0f);
  EXPECT_EQ(r.verticalShift, 4.0f);
  EXPECT_EQ(r.stereoHalfEyeDistance, 0.0f);
  setType(CameraType::kStereo);
  r = fill();
  EXPECT_EQ(r.verticalTilt, 0.25f);
  EXPECT_EQ(r.stereoHalfEyeDistance, 3.0f);
}

// The default orthographic width of 1000 units over 200 pixels gives 5 units per pixel. The field
// that doesn't apply to the current type is written as 0.
TEST_F(Record, OrthographicCameraHasAPixelSizeInsteadOfAnAngle) {
  setType(CameraType::kOrthographic);
  CameraRecord r = fill();
  EXPECT_EQ(r.pixelAngle, 0.0f);
  EXPECT_EQ(r.orthoPixelSize, 1000.0f / 200.0f);
  setType(CameraType::kPerspective);
  r = fill();
  EXPECT_EQ(r.orthoPixelSize, 0.0f);
  EXPECT_FLOAT_EQ(r.pixelAngle, std::atan(2.0f * std::tan(camera.getEffectiveFov() * 0.5f) / 200.0f));
}

TEST_F(Record, CentreBiasFactor) {
  // The three pairs fit two to the power of minus the bias: a bias of 1 halves the factor, -1
  // doubles it.
  for (const auto& [bias, factor] : {std::pair{1.0f, 0.5f}, std::pair{-1.0f, 2.0f}, std::pair{0.0f, 1.0f}}) {
    camera.props.center_bias->setValue(floatValue(bias));
    EXPECT_EQ(fill().centerBiasFactor, factor) << bias;
  }
}

TEST_F(Record, SwitchesBecomeFlagBits) {
  const std::pair<Property*, uint32_t> switches[] = {
      {camera.props.enableDof, CameraRecordFlags::kEnableDof},
      {camera.props.cameraSidesOn, CameraRecordFlags::kCameraSidesOn},
      {camera.props.verticalTiltCorrection, CameraRecordFlags::kVerticalTiltCorrection},
      {camera.props.stereoRotationFocusMethod, CameraRecordFlags::kStereoRotationFocusMethod},
      {camera.props.stereoTopBottom, CameraRecordFlags::kStereoTopBottom},
      {camera.props.forceTestCodepath, CameraRecordFlags::kForceTestCodepath}};
  for (const auto& [property, bit] : switches) {
    property->setValue(boolValue(true));
    // Compared for equality, so a switch must set its own bit and no other, and the default
    // perspective type must add none. That is why each switch is turned off again before the next.
    EXPECT_EQ(fill().flags, bit);
    property->setValue(boolValue(false));
  }
}

// Millimetres become scene units by a factor of 0.1: 36 gives 3.6 and 50 gives 5. The film ratio
// is the gate over twice the focal length, 3.6 / 10, and the blade rotation goes from degrees to
// radians.
TEST_F(Record, LensLengthsAreInSceneUnits) {
  camera.props.focal_length->setValue(floatValue(50.0f));
  camera.props.blades_rotation->setValue(floatValue(90.0f));
  const CameraRecord r = fill();
  EXPECT_FLOAT_EQ(r.filmGate, 36.0f * 0.1f);
  EXPECT_FLOAT_EQ(r.focalLength, 5.0f);
  EXPECT_FLOAT_EQ(r.filmRatio, 3.6f / 10.0f);
  EXPECT_FLOAT_EQ(r.bladesRotation, 3.1415927f / 2.0f);
}

TEST_F(Record, PerspectiveProjectionOfPointsAheadBehindAndAtTheCamera) {
  camera.updateDerivedVectors();
  float pixel[2];
  uint8_t onScreen = 0;
  float distance = 0;
  ASSERT_TRUE(camera.projectPerspective(pixel, onScreen, {0, 0, 170}, &distance));
  EXPECT_NEAR(pixel[0], 100.0f, 1e-3f);
  EXPECT_NEAR(pixel[1], 50.0f, 1e-3f);
  EXPECT_EQ(onScreen, 1);
  EXPECT_FLOAT_EQ(distance, 500.0f);

  // Points behind the camera, and the camera's own position, have no perspective image: the call
  // returns false and zeroes the pixel and the flag.
  EXPECT_FALSE(camera.projectPerspective(pixel, onScreen, {0, -600, 170}));
  EXPECT_EQ(pixel[0], 0.0f);
  EXPECT_EQ(pixel[1], 0.0f);
  EXPECT_EQ(onScreen, 0);
  EXPECT_FALSE(camera.projectPerspective(pixel, onScreen, {0, -500, 170}));
}

TEST_F(Record, PerspectiveShiftMovesThePicture) {
  camera.updateDerivedVectors();
  camera.props.horizontal_offset->setValue(floatValue(0.25f));
  float pixel[2];
  uint8_t onScreen = 0;
  ASSERT_TRUE(camera.projectPerspective(pixel, onScreen, {0, 0, 170}));
  // The shift is a fraction of the picture width: 0.25 * 200 = 50 pixels right of the centre at
  // 100.
  EXPECT_FLOAT_EQ(pixel[0], 150.0f);
}

// At 5 units per pixel, 250 units to the right are 50 pixels from the centre, whatever the depth.
// Behind the camera the return value alone changes; unlike in perspective, the pixel and flag
// remain usable.
TEST_F(Record, OrthographicPointBehindKeepsItsPixel) {
  camera.updateDerivedVectors();
  float pixel[2];
  uint8_t onScreen = 0;
  EXPECT_TRUE(camera.projectOrthographic(pixel, onScreen, {250, 0, 170}));
  EXPECT_FLOAT_EQ(pixel[0], 150.0f);
  EXPECT_EQ(onScreen, 1);
  EXPECT_FALSE(camera.projectOrthographic(pixel, onScreen, {250, -600, 170}));
  EXPECT_FLOAT_EQ(pixel[0], 150.0f);
  EXPECT_EQ(onScreen, 1);
}

}  // namespace
}  // namespace kldx::testing
