// Rotation and scale drags over a fake scene: the ring rotation and its arc,
// angle snapping in 15-degree units of mouse rotation, the trackball, and
// uniform and axis scaling with scale snapping.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fake_manipulated_scene.h"
#include "kldx/gizmos/gizmo_manager.h"

namespace {

using kldx_test::Matrix;
using kldx_test::Vector;

constexpr float kDragDegree = std::numbers::pi_v<float> / 180;
// A 1000 x 1000 pick image seen down -Z with 90 degrees across: at depth
// 10 one pixel is 0.02 units.
constexpr int32_t kDragImage = 1000;

class GizmoDragsTest : public ::testing::Test {
 protected:
  GizmoDragsTest() {
    scene.screen.assign(kDragImage * kDragImage, -1);
    scene.camera.fovRadians = std::numbers::pi_v<float> / 2;
    scene.nodes[1].world = {Matrix::identity(), {0, 0, -10}};
    scene.select({1});
    manager.setPickResolution(kDragImage, kDragImage, 1.0f);
    manager.setViewportSize(kDragImage, kDragImage);
  }
  void useTool(int32_t tool, float rotationStep = 0, float scaleStep = 0) {
    kldx::GizmoSettings s;
    s.tool = tool;
    s.snapRotationEnabled = rotationStep > 0;
    s.snapRotationValue = rotationStep;
    s.snapScaleEnabled = scaleStep > 0;
    s.snapScaleValue = scaleStep;
    manager.syncFrame(s);
  }
  // Starts a drag of `handle` at pixel (x, y).
  void start(int32_t handle, int32_t x, int32_t y) {
    scene.hoveredHandle = handle;
    mouse(x, y, false);
    ASSERT_EQ(manager.handle, handle);
    mouse(x, y, true);
  }
  bool mouse(int32_t x, int32_t y, bool down) {
    return manager.handleMouseDrag(x, y, down, 1, result, worldSpace, removed, added);
  }
  // The pixel 100 pixels from the centre at `degrees` counter-clockwise.
  static std::array<int32_t, 2> onCircle(float degrees) {
    return {static_cast<int32_t>(std::lround(500 + 100 * std::cos(degrees * kDragDegree))),
            static_cast<int32_t>(std::lround(500 - 100 * std::sin(degrees * kDragDegree)))};
  }

  kldx_test::FakeManipulatedScene scene;
  kldx::GizmoManager manager{scene};
  KUtils::Transform result{};
  bool worldSpace = false;
  kldx::ObjectIdTable removed, added;
};

TEST_F(GizmoDragsTest, AZRingDragRotatesWithTheMouseAndShowsItsArc) {
  useTool(kldx::kToolRotate);
  start(10, 600, 500);
  EXPECT_NEAR(manager.ringAngle, 0.0f, 1e-6f);
  // Clockwise on screen: the turn is negative.
  const auto [x, y] = onCircle(-30);
  EXPECT_TRUE(mouse(x, y, true));
  EXPECT_EQ(manager.turnDirection, 0);
  // A quarter turn: X goes to -Y.
  EXPECT_TRUE(mouse(500, 600, true));
  ASSERT_EQ(scene.transformed.size(), 2u);
  EXPECT_NEAR(manager.arcEnd, 1.5f * std::numbers::pi_v<float>, 1e-4f);
  // The release returns the whole rotation and resets the arc.
  mouse(500, 600, false);
  EXPECT_NEAR(result.m.c0.x, 0.0f, 1e-5f);
  EXPECT_NEAR(result.m.c0.y, -1.0f, 1e-5f);
  EXPECT_NEAR(result.m.c2.z, 1.0f, 1e-5f);
  EXPECT_EQ(manager.arcEnd, 0.0f);
}

TEST_F(GizmoDragsTest, SnappedRotationStepsEveryFifteenDegreesOfMouseRotation) {
  struct RotationSnapRow {
    float mouseDegrees;
    float snappedDegrees;
  };
  const RotationSnapRow rows[] = {{11, 0}, {13, 5}, {28, 10}, {-13, -5}};
  for (const RotationSnapRow& row : rows) {
    scene.transformed.clear();
    useTool(kldx::kToolNone);
    useTool(kldx::kToolRotate, 5);
    start(10, 600, 500);
    const auto [x, y] = onCircle(row.mouseDegrees);
    mouse(x, y, true);
    mouse(x, y, false);
    // The rotation about Z by minus the snapped angle in the handles'
    // storage order: its first column is (cos, -sin, 0).
    EXPECT_NEAR(std::atan2(-result.m.c0.y, result.m.c0.x) / kDragDegree, -row.snappedDegrees, 1e-3f)
        << row.mouseDegrees;
    EXPECT_EQ(scene.transformed.empty(), row.snappedDegrees == 0) << row.mouseDegrees;
  }
}

TEST_F(GizmoDragsTest, TheTrackballTurnsAboutTheViewAxisOnlyOutsideItsReach) {
  useTool(kldx::kToolRotate);
  // 70 pixels of reach at the origin: 1.4 units. Both points further out
  // lie on the ball's rim, so the rotation is about the view axis.
  start(12, 500 + 100, 500);
  EXPECT_TRUE(worldSpace || manager.space == 0);
  EXPECT_TRUE(mouse(500, 400, true));
  ASSERT_EQ(scene.transformed.size(), 1u);
  const Matrix& m = scene.transformed[0].first.m;
  EXPECT_NEAR(m.c2.z, 1.0f, 1e-5f);
  EXPECT_NEAR(std::abs(m.c0.y), 1.0f, 1e-4f);
  // The same point again does not turn further.
  mouse(500, 400, true);
  ASSERT_EQ(scene.transformed.size(), 2u);
  const Matrix& again = scene.transformed[1].first.m;
  EXPECT_NEAR(again.c0.x, 1.0f, 1e-5f);
  EXPECT_NEAR(again.c1.y, 1.0f, 1e-5f);
}

TEST_F(GizmoDragsTest, ScalingFollowsTheMouseAndSnapsPerAxisPlaneOrVolume) {
  struct ScaleRow {
    int32_t handle;
    float step;
    int32_t toX;
    Vector diagonal;
  };
  const float cube = std::cbrt(1.25f);
  const ScaleRow rows[] = {
      {19, 0, 535, {1.5f, 1.5f, 1.5f}},
      {19, 0.25f, 550, {cube, cube, cube}},
      {13, 0.25f, 550, {1.25f, 1, 1}},
      {13, 0, 570, {2, 1, 1}},  // 70 pixels out along X double it
  };
  for (const ScaleRow& row : rows) {
    scene.transformed.clear();
    useTool(kldx::kToolNone);
    useTool(kldx::kToolScale, 0, row.step);
    start(row.handle, 500 + (row.handle == 13 ? 50 : 0), 500);
    EXPECT_TRUE(mouse(row.toX + (row.handle == 13 ? 50 : 0), 500, true)) << row.handle;
    ASSERT_EQ(scene.transformed.size(), 1u) << row.handle;
    const Matrix& m = scene.transformed[0].first.m;
    EXPECT_NEAR(m.c0.x, row.diagonal.x, 1e-4f) << row.handle << " " << row.step;
    EXPECT_NEAR(m.c1.y, row.diagonal.y, 1e-4f) << row.handle << " " << row.step;
    EXPECT_NEAR(m.c2.z, row.diagonal.z, 1e-4f) << row.handle << " " << row.step;
    mouse(row.toX, 500, false);
    EXPECT_EQ(manager.scaleDiagonal, (Vector{1, 1, 1}));
  }
  // Back at the start column the uniform factor is 1 again.
  useTool(kldx::kToolNone);
  useTool(kldx::kToolScale);
  start(19, 500, 500);
  mouse(540, 500, true);
  mouse(500, 500, true);
  EXPECT_EQ(manager.scaleDiagonal, (Vector{1, 1, 1}));
}

}  // namespace
