// The camera keys of the scene properties between two camera-settings
// records, and the camera-gizmo switch.
#include <gtest/gtest.h>

#include <QColor>

#include "app_fixture.h"
#include "props/scene_props.h"

namespace {

// Blends pairs of camera-settings records into the scene properties and reads the camera keys
// back. The records come from one builder that multiplies base numbers by a scale, so an expected
// value is the base number times the blended scale. Values set on the scene before a blend show
// which keys it leaves alone. A last test follows the gizmo switch from the application to the
// fake renderer.
class CameraSettingsBlend : public AppTest {};

// Nearly every field is linear in scale, so halfway between scales 1 and 2 must equal scale 1.5:
// filmGate gives 36, 72 and 54. whiteBalance[1] stays 0.5 at either scale.
CameraSettings blendRecord(float scale, bool clipping) {
  CameraSettings record;
  record.orthoWidth = 100.0f * scale;
  record.filmGate = 36.0f * scale;
  record.zoomFactor = scale;
  record.focusDist = 2.0f * scale;
  record.hfovDeg = 40.0f * scale;
  record.fNumber = 4.0f * scale;
  record.iso = 100.0f * scale;
  record.shutterSpeed = 50.0f * scale;
  record.vertTilt = 0.1f * scale;
  record.horTilt = 0.2f * scale;
  record.vertShift = 0.3f * scale;
  record.horShift = 0.4f * scale;
  record.exposureValue = 5.0f * scale;
  record.apertureSizeMm = 10.0f * scale;
  record.whiteBalance[0] = 0.25f * scale;
  record.whiteBalance[1] = 0.5f;
  record.whiteBalance[2] = 0.125f * scale;
  record.clipNear = 1.0f * scale;
  record.clipFar = 1000.0f * scale;
  record.clipEnabled = clipping ? 1 : 0;
  record.focalLength = 85.0f * scale;  // not blended
  return record;
}

}  // namespace

TEST_F(CameraSettingsBlend, HalfwayEveryKeyIsBetweenAndClippingWaitsForTheEnd) {
  TirselApp& application = makeApp();
  SceneProps& scene = application.sceneProps();
  scene.setCamFov(75.0);
  scene.setCamFocalLengthMM(50.0);
  const CameraSettings from = blendRecord(1.0f, false);
  const CameraSettings to = blendRecord(2.0f, true);

  application.blendCameraSettings(0.5, from, to, false);
  EXPECT_DOUBLE_EQ(scene.camFocusDistance(), 3.0);
  EXPECT_DOUBLE_EQ(scene.camOrthoWidth(), 150.0);
  EXPECT_DOUBLE_EQ(scene.camFilmGateMM(), 54.0);
  EXPECT_DOUBLE_EQ(scene.camZoomFactor(), 1.5);
  EXPECT_DOUBLE_EQ(scene.camFNumber(), 6.0);
  EXPECT_DOUBLE_EQ(scene.camISO(), 150.0);
  EXPECT_DOUBLE_EQ(scene.camShutterSpeed(), 75.0);
  // The records hold floats and the scene returns doubles, so the expected value is rounded to
  // float first; a plain 0.15 would differ by more than the comparison allows.
  EXPECT_DOUBLE_EQ(scene.camVertTilt(), static_cast<float>(0.15));
  EXPECT_DOUBLE_EQ(scene.camHorShift(), static_cast<float>(0.6));
  EXPECT_DOUBLE_EQ(scene.camExposureValue(), 7.5);
  EXPECT_DOUBLE_EQ(scene.camApertureSizeMM(), 15.0);
  EXPECT_DOUBLE_EQ(scene.camClipNear(), 1.5);
  EXPECT_DOUBLE_EQ(scene.camClipFar(), 1500.0);
  // Colours keep 16 bits a channel.
  EXPECT_NEAR(scene.camWhiteBalance().redF(), 0.375, 1e-4);
  EXPECT_NEAR(scene.camWhiteBalance().blueF(), 0.1875, 1e-4);
  EXPECT_EQ(scene.camFov(), 75.0);
  EXPECT_EQ(scene.camFocalLengthMM(), 50.0);
  EXPECT_FALSE(scene.camClipEnabled());

  // With the last argument true the field of view is blended too, here to 40 * 2 = 80. At 1.0 the
  // clipping switch takes the target's value.
  application.blendCameraSettings(1.0, from, to, true);
  EXPECT_DOUBLE_EQ(scene.camFov(), 80.0);
  EXPECT_DOUBLE_EQ(scene.camFocusDistance(), 4.0);
  EXPECT_TRUE(scene.camClipEnabled());
}

// Clipping is switched on beforehand while the record has it off, so the last check proves that a
// blend at 0.0 leaves the switch alone.
TEST_F(CameraSettingsBlend, CopyingOneRecordKeepsItsValuesAndTheClippingSwitch) {
  TirselApp& application = makeApp();
  SceneProps& scene = application.sceneProps();
  scene.setCamClipEnabled(true);
  const CameraSettings record = blendRecord(1.0f, false);
  application.blendCameraSettings(0.0, record, record, false);
  EXPECT_EQ(scene.camVertTilt(), static_cast<double>(record.vertTilt));
  EXPECT_EQ(scene.camHorTilt(), static_cast<double>(record.horTilt));
  EXPECT_EQ(scene.camClipFar(), 1000.0);
  EXPECT_NEAR(scene.camWhiteBalance().redF(), 0.25, 1e-4);
  EXPECT_EQ(scene.camWhiteBalance().alphaF(), 1.0f);
  EXPECT_TRUE(scene.camClipEnabled());
}

// Both directions are checked, so the test cannot pass on the field's initial value alone.
TEST_F(CameraSettingsBlend, TheCameraGizmoSwitchReachesTheRenderer) {
  FakeRenderer* fake = nullptr;
  TirselApp& application = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  application.onCameraGizmosToggled(false);
  EXPECT_EQ(fake->cameraGizmos, false);
  application.onCameraGizmosToggled(true);
  EXPECT_EQ(fake->cameraGizmos, true);
}
