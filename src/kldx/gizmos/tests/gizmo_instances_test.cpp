// The camera and clipper gizmo instances: frustum corners for both camera
// kinds with tilts and shifts, flags and frame rows.
#include "kldx/gizmos/gizmo_instances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// One camera and two opposite corners of its expected frustum end. The half extents and the depth
// obey two caps: with 60 degrees at 16:9 the half width stops at 30, giving depth 30 / tan 30 =
// 51.962 and half height 30 * 9 / 16 = 16.875, while with 30 degrees the depth stops at 60 and the
// half width is 60 * tan 15 = 16.077.
struct FrustumRow {
  const char* what;
  float fovDegrees;
  float aspect;
  bool orthographic;
  float tiltV, shiftV;
  // Corners 1 (top left) and 4 (bottom right).
  float top[3];
  float bottom[3];
};

TEST(GizmoInstances, FrustumCornersFitThirtyUnitsAndFollowTiltAndShift) {
  // The angle spans the width in these rows. A shift counts in full widths: 0.2 * 32.154 = 6.431
  // downwards. A tilt is a tangent: atan 0.3 turns the top edge 8.038 to y 7.699 and z -62.31. The
  // orthographic row with both set shows that neither applies there.
  const FrustumRow rows[] = {
      {"60 degrees 16:9", 60, 16.0f / 9, false, 0, 0, {-30, 16.875f, -51.962f}, {30, -16.875f, -51.962f}},
      {"120 degrees 16:9", 120, 16.0f / 9, false, 0, 0, {-30, 16.875f, -17.321f}, {30, -16.875f, -17.321f}},
      {"30 degrees square", 30, 1, false, 0, 0, {-16.077f, 16.077f, -60}, {16.077f, -16.077f, -60}},
      {"orthographic 2:1", 60, 2, true, 0.3f, 0.2f, {-30, 15, -60}, {30, -15, -60}},
      {"orthographic 1:2", 60, 0.5f, true, 0, 0, {-15, 30, -60}, {15, -30, -60}},
      {"shifted", 30, 2, false, 0, 0.2f, {-16.077f, 8.038f - 6.431f, -60}, {16.077f, -8.038f - 6.431f, -60}},
      {"tilted", 30, 2, false, 0.3f, 0, {-16.077f, 7.699f, -62.31f}, {16.077f, -7.699f, -57.69f}},
  };
  for (const FrustumRow& row : rows) {
    kldx::CameraGizmoRecord camera;
    camera.verticalFov = row.fovDegrees * std::numbers::pi_v<float> / 180;
    camera.aspect = row.aspect;
    camera.orthographic = row.orthographic ? 1 : 0;
    camera.verticalShift = row.tiltV;
    camera.verticalOffset = row.shiftV;
    const kldx::GizmoInstanceRecord r = kldx::cameraGizmoInstance(camera);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(r.corners[0][k], row.top[k], 2e-3f) << row.what << " top " << k;
      EXPECT_NEAR(r.corners[3][k], row.bottom[k], 2e-3f) << row.what << " bottom " << k;
    }
    EXPECT_EQ(r.corners[1][3], 1.0f);
  }
}

TEST(GizmoInstances, FlagsIdsAndFrameRowsComeFromTheRecords) {
  kldx::CameraGizmoRecord camera;
  // Twelve values make four rows of three, so row 1 starts with 4 and row 3 ends with 12; the
  // fourth column is filled in as 0, 0, 0, 1.
  for (int i = 0; i < 12; ++i) camera.transform[i] = static_cast<float>(i + 1);
  camera.objectId = 42;
  camera.aspect = 1;
  camera.fromSceneFile = 1;
  camera.orthographic = 1;
  const kldx::GizmoInstanceRecord r = kldx::cameraGizmoInstance(camera);
  EXPECT_EQ(r.flags, kldx::kCameraInstanceMarker | kldx::kCameraInstanceOrthographic);
  EXPECT_EQ(r.objectId, 42);
  EXPECT_EQ(r.rows[1][0], 4.0f);
  EXPECT_EQ(r.rows[2][3], 0.0f);
  EXPECT_EQ(r.rows[3][2], 12.0f);
  EXPECT_EQ(r.rows[3][3], 1.0f);
  camera.fromSceneFile = 0;
  camera.sceneFlag = 1;
  camera.orthographic = 0;
  EXPECT_EQ(kldx::cameraGizmoInstance(camera).flags, kldx::kCameraInstanceFilm);

  kldx::ClipperGizmoRecord clipper;
  // Index 9 is 3 * 3 + 0, the first value of the last row, which holds the translation.
  clipper.transform[9] = 5;
  clipper.objectId = 9;
  const kldx::GizmoInstanceRecord c = kldx::clipperGizmoInstance(clipper);
  EXPECT_EQ(c.objectId, 9);
  EXPECT_EQ(c.rows[3][0], 5.0f);
  EXPECT_EQ(c.flags, 0);
}

}  // namespace
