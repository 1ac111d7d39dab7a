// The viewport camera's arithmetic: dolly and pan steps, framing a point,
// and the matrix helpers the headset shares.
#include <gtest/gtest.h>

#include <cmath>

#include "kldx/camera_editing.h"
#include "kldx/hub/camera_helpers.h"

namespace kldx_test {
namespace {

// A camera at the origin looking along -z, up +y.
kldx::CameraFrameInput originCamera() {
  kldx::CameraFrameInput camera;
  camera.transform = {KUtils::Matrix::identity(), {0, 0, 0}};
  camera.metersPerUnit = 0.01f;
  camera.fov = 1.0f;
  camera.zUp = false;
  return camera;
}

void expectVector(const KUtils::Vector& actual, const KUtils::Vector& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST(CameraHelpers, DollySteps) {
  const kldx::CameraFrameInput camera = originCamera();
  struct DollyCase {
    const char* name;
    float factor;
    std::optional<KUtils::Vector> target;
    KUtils::Vector expected;
  };
  const DollyCase cases[] = {
      {"factor 1 stays", 1.0f, KUtils::Vector{0, 0, -10}, {0, 0, 0}},
      {"half the way to the target", 2.0f, KUtils::Vector{0, 0, -10}, {0, 0, -5}},
      {"away from the target", 0.5f, KUtils::Vector{0, 0, -10}, {0, 0, 10}},
      {"a near target is passed by 0.01", 2.0f, KUtils::Vector{0, 0, -0.005f}, {0, 0, -0.01f}},
      {"no target: metres per unit", 2.0f, std::nullopt, {0, 0, -100}},
      {"a target on the camera: half a unit along the view", 2.0f, KUtils::Vector{0, 0, 0}, {0, 0, -0.5f}},
  };
  for (const DollyCase& c : cases) expectVector(kldx::dollyPosition(camera, c.factor, c.target), c.expected, c.name);
}

TEST(CameraHelpers, PanMovesAcrossTheView) {
  kldx::CameraFrameInput camera = originCamera();
  camera.fov = 2.0f * std::atan(0.5f);  // 1 unit wide at depth 1
  // Perspective: by the target's depth.
  expectVector(kldx::panPosition(camera, 0.5f, 0.0f, 1.0f, {0, 0, -4}), {-2, 0, 0}, "perspective");
  camera.orthographic = true;
  camera.orthoWidth = 8.0f;
  // Orthographic: the same for any target.
  for (const KUtils::Vector target : {KUtils::Vector{0, 0, -4}, KUtils::Vector{3, 3, -100}}) {
    expectVector(kldx::panPosition(camera, 0.25f, 0.5f, 2.0f, target), {-2, 2, 0}, "orthographic");
  }
}

TEST(CameraHelpers, FrameViewPlacesTheCameraAtTheFramingDistance) {
  kldx::CameraFrameInput camera = originCamera();
  camera.transform.offset = {0, 0, 10};
  camera.fov = 1.0f;
  camera.renderWidth = 200;
  camera.renderHeight = 100;
  const kldx::FrameView view = kldx::computeFrameView(camera, {0, 0, 0}, 1.0f);
  // Twice as wide as high: the size doubles.
  EXPECT_NEAR(view.distance, 2.0f / std::sin(0.5f), 1e-4f);
  expectVector(view.transform.offset, {0, 0, view.distance}, "position");
  expectVector(view.transform.m.c0, {1, 0, 0}, "right");
  expectVector(view.transform.m.c1, {0, 1, 0}, "up");
  expectVector(view.transform.m.c2, {0, 0, 1}, "back");

  camera.orthographic = true;
  camera.zUp = true;
  camera.transform.offset = {0, -10, 0};
  const kldx::FrameView flat = kldx::computeFrameView(camera, {0, 0, 0}, 1.0f);
  EXPECT_FLOAT_EQ(flat.distance, 10.0f);
  EXPECT_FLOAT_EQ(flat.orthoWidth, 4.0f);
  expectVector(flat.transform.offset, {0, -10, 0}, "orthographic position");
  expectVector(flat.transform.m.c1, {0, 0, 1}, "Z up");
}

TEST(CameraHelpers, MatrixHelpers) {
  const std::array<float, 9> identity = kldx::matrixFromQuaternion({1, 0, 0, 0});
  EXPECT_EQ(identity, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // A quarter turn about z.
  const float h = std::sqrt(0.5f);
  const std::array<float, 9> quarter = kldx::matrixFromQuaternion({h, 0, 0, h});
  const std::array<float, 9> expected{0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(quarter[i], expected[i], 1e-6f) << i;

  KUtils::Matrix m{{2, 0, 0}, {0.3f, 5, 0}, {0, 0.2f, 3}};
  kldx::orthonormalizeMatrix(m);
  expectVector(m.c0, {1, 0, 0}, "x");
  EXPECT_NEAR(KUtils::length(m.c1), 1.0f, 1e-6f);
  EXPECT_NEAR(KUtils::dot(m.c0, m.c1), 0.0f, 1e-6f);
  expectVector(m.c2, KUtils::cross(m.c0, m.c1), "z");
}

TEST(CameraHelpers, TrackedFieldOfViewReplacesTheCamerasWhileActive) {
  kldx::CameraMembers members;
  members.trackedFovDeg = 90.0f;
  EXPECT_FLOAT_EQ(kldx::activeFov(members, 0.5f), 0.5f);
  members.trackingActive = true;
  EXPECT_NEAR(kldx::activeFov(members, 0.5f), 3.1415927f / 2.0f, 1e-6f);
  members.useTrackedFov = false;
  EXPECT_FLOAT_EQ(kldx::activeFov(members, 0.5f), 0.5f);
}

}  // namespace
}  // namespace kldx_test
