// The manipulator's mouse handling over a fake scene: hover, click and
// marquee selection, axis and plane moves with their increments and total,
// grid snapping, and rays that miss the constraint plane.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fake_manipulated_scene.h"
#include "gizmo_expectations.h"
#include "kldx/gizmos/gizmo_manager.h"

namespace {

using kldx_test::Matrix;
using kldx_test::Transform;
using kldx_test::Vector;

// A 100 x 100 pick image seen by a camera at the world origin looking down
// -Z with a 90 degree field of view: pixel 50 + 10 k along a row meets the
// plane z = -10 at x = 2 k.
constexpr int32_t kMouseImageSize = 100;
constexpr kldx::MovableUID kMouseObject = 3;

class GizmoMouseTest : public ::testing::Test {
 protected:
  GizmoMouseTest() {
    scene.screen.assign(kMouseImageSize * kMouseImageSize, -1);
    scene.camera.fovRadians = std::numbers::pi_v<float> / 2;
    scene.nodes[kMouseObject].world = {Matrix::identity(), {0, 0, -10}};
    manager.setPickResolution(kMouseImageSize, kMouseImageSize, 1.0f);
    manager.setViewportSize(kMouseImageSize, kMouseImageSize);
  }
  void useTool(int32_t tool, uint8_t localSpace = 0) {
    kldx::GizmoSettings s;
    s.tool = tool;
    s.localSpace = localSpace;
    manager.syncFrame(s);
  }
  bool mouse(int32_t x, int32_t y, bool down, int32_t mode = 1) {
    return manager.handleMouseDrag(x, y, down, mode, result, worldSpace, removed, added);
  }
  // Hovers over a handle the gizmo layer reports under the cursor.
  void hoverHandle(int32_t handle, int32_t x = 50, int32_t y = 50) {
    scene.hoveredHandle = handle;
    mouse(x, y, false);
    ASSERT_EQ(manager.handle, handle);
  }

  kldx_test::FakeManipulatedScene scene;
  kldx::GizmoManager manager{scene};
  Transform result{};
  bool worldSpace = false;
  kldx::ObjectIdTable removed, added;
};

using kldx_test::expectNear;

TEST_F(GizmoMouseTest, AnAxisDragMovesThePicksByIncrementsAndReturnsTheTotalOnRelease) {
  scene.select({kMouseObject});
  useTool(kldx::kToolMove);
  hoverHandle(1);
  EXPECT_FALSE(mouse(50, 50, true));
  EXPECT_EQ(manager.display.dragging, 1);
  EXPECT_EQ(manager.hiddenWhileDragging, 1);
  EXPECT_TRUE(mouse(60, 50, true));
  // The ray leaves the X axis line: only the X part of the move is taken.
  EXPECT_TRUE(mouse(70, 40, true));
  ASSERT_EQ(scene.transformed.size(), 2u);
  for (const auto& [step, space] : scene.transformed) {
    expectNear(step.offset, {2, 0, 0}, "each step adds the move since the last");
    EXPECT_EQ(step.m, Matrix::identity());
    EXPECT_EQ(space, kldx::CoordinateSpace::World);
  }
  expectNear(manager.origin, {4, 0, -10}, "origin");
  mouse(70, 40, false);
  EXPECT_EQ(manager.display.dragging, 0);
  EXPECT_EQ(manager.hiddenWhileDragging, 0);
  expectNear(result.offset, {4, 0, 0}, "the released total");
  EXPECT_EQ(result.m, Matrix::identity());
  // A release after a drag selects nothing.
  EXPECT_EQ(removed.count() + added.count(), 0);
}

TEST_F(GizmoMouseTest, APlaneDragFollowsTheCursorInThePlaneAndAMovePivotDragMovesPivots) {
  scene.select({kMouseObject});
  useTool(kldx::kToolMovePivot);
  hoverHandle(4);  // the XY square
  mouse(50, 50, true);
  EXPECT_TRUE(mouse(60, 40, true));
  ASSERT_EQ(scene.pivotMoves.size(), 1u);
  expectNear(scene.pivotMoves[0].first, {2, 2, 0}, "pivot move");
  EXPECT_TRUE(scene.transformed.empty());
}

TEST_F(GizmoMouseTest, InLocalSpaceTheMoveIsExpressedInTheGizmoAxes) {
  // The object is turned a quarter about Z: its X axis is world Y.
  scene.nodes[kMouseObject].world.m = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  scene.select({kMouseObject});
  useTool(kldx::kToolMove, 1);
  hoverHandle(1);
  mouse(50, 50, true);
  EXPECT_TRUE(mouse(50, 40, true));
  ASSERT_EQ(scene.transformed.size(), 1u);
  expectNear(scene.transformed[0].first.offset, {2, 0, 0}, "local offset");
  EXPECT_EQ(scene.transformed[0].second, kldx::CoordinateSpace::Local);
  expectNear(manager.origin, {0, 2, -10}, "origin");
}

TEST_F(GizmoMouseTest, ARayParallelToTheConstraintPlaneMovesNothing) {
  scene.select({kMouseObject});
  useTool(kldx::kToolMove);
  // The YZ square's plane contains the view axis through the centre column.
  hoverHandle(6);
  mouse(50, 50, true);
  EXPECT_FALSE(mouse(50, 30, true));
  EXPECT_TRUE(scene.transformed.empty());
  expectNear(manager.origin, {0, 0, -10}, "origin");
}

TEST_F(GizmoMouseTest, EachAxisCutsTheRayWithThePlaneFacingTheCameraMore) {
  struct ConstraintRow {
    int32_t handle;
    bool isAxis;
    Vector axis1, axis2, normal;
  };
  // The camera looks down -Z from slightly above, so Y faces it less than Z.
  scene.camera.back = {0, 0.2f, 1};
  useTool(kldx::kToolMove);
  const ConstraintRow rows[] = {
      {1, true, {1, 0, 0}, {}, {0, 0, 1}},       {2, true, {0, 1, 0}, {}, {0, 0, 1}},
      {3, true, {0, 0, 1}, {}, {0, 1, 0}},       {4, false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {5, false, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {6, false, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {19, false, {}, {}, {0, 0.2f, 1}},         {0, true, {}, {}, {}},
  };
  for (const ConstraintRow& row : rows) {
    manager.handle = row.handle;
    Vector a1, a2, n;
    EXPECT_EQ(manager.constraintFrame(a1, a2, n), row.isAxis) << row.handle;
    EXPECT_EQ(a1, row.axis1) << row.handle;
    EXPECT_EQ(a2, row.axis2) << row.handle;
    EXPECT_EQ(n, row.normal) << row.handle;
  }
}

TEST_F(GizmoMouseTest, MouseRaysOfBothCameraKindsMeetThePlaneOrMissIt) {
  useTool(kldx::kToolMove);
  manager.origin = {0, 0, -10};
  Vector hit;
  ASSERT_TRUE(manager.intersectMouseRay(75, 50, {0, 0, 1}, hit));
  expectNear(hit, {5, 0, -10}, "perspective");
  // A plane behind the camera is no hit for a perspective camera...
  manager.origin = {0, 0, 10};
  EXPECT_FALSE(manager.intersectMouseRay(75, 50, {0, 0, 1}, hit));
  // ...but an orthographic ray comes from the image plane, both ways.
  manager.orthographicWidth = 20.0f;
  ASSERT_TRUE(manager.intersectMouseRay(75, 25, {0, 0, 1}, hit));
  expectNear(hit, {5, 5, 10}, "orthographic");
  EXPECT_FALSE(manager.intersectMouseRay(75, 25, {1, 0, 0}, hit));
}

// A one-pixel pick window has no half width to spread the rays over: no
// hit, rather than a non-finite one a drag would write into the picks.
TEST_F(GizmoMouseTest, AOnePixelPickWindowGivesNoMouseRay) {
  useTool(kldx::kToolMove);
  manager.origin = {0, 0, -10};
  manager.pickWidth = 1;
  Vector hit{7, 7, 7};
  EXPECT_FALSE(manager.intersectMouseRay(0, 0, {0, 0, 1}, hit));
  EXPECT_EQ(hit, (Vector{7, 7, 7}));
}

TEST_F(GizmoMouseTest, MoveSnappingFollowsAGridAnchoredAtTheDragStart) {
  struct SnapRow {
    float hitX;
    bool snapped;
    float originX;
  };
  // Started at 0.3 with step 1: 1.3, 2.3 and so on.
  const SnapRow rows[] = {{0.7f, false, 0.3f}, {0.9f, true, 1.3f}, {1.7f, false, 1.3f}, {2.9f, true, 3.3f},
                          {2.0f, true, 2.3f}};
  kldx::GizmoSettings s;
  s.tool = kldx::kToolMove;
  s.snapTranslationEnabled = 1;
  s.snapTranslationValue = 1.0f;
  manager.syncFrame(s);
  for (const uint8_t local : {uint8_t{0}, uint8_t{1}}) {
    manager.space = local;
    manager.origin = manager.startOrigin = manager.unsnappedOrigin = {0.3f, 0, -10};
    manager.grabOffset = {};
    for (const SnapRow& row : rows) {
      bool snapped = false;
      manager.moveDrag({1, 0, 0}, {}, {row.hitX, 0, -10}, true, snapped);
      EXPECT_EQ(snapped, row.snapped) << "local " << int{local} << " hit " << row.hitX;
      EXPECT_NEAR(manager.origin.x, row.originX, 1e-5f) << "local " << int{local} << " hit " << row.hitX;
      EXPECT_NEAR(manager.unsnappedOrigin.x, row.hitX, 1e-5f);
    }
  }
}

TEST_F(GizmoMouseTest, LocalPlaneSnappingKeepsTheOriginOnTheRotatedGridLines) {
  kldx::GizmoSettings s;
  s.tool = kldx::kToolMove;
  s.localSpace = 1;
  s.snapTranslationEnabled = 1;
  s.snapTranslationValue = 2.0f;
  manager.syncFrame(s);
  const Vector a1{0.6f, 0.8f, 0}, a2{-0.8f, 0.6f, 0};
  manager.origin = manager.startOrigin = manager.unsnappedOrigin = {1, 1, 0};
  manager.grabOffset = {};
  bool snapped = false;
  // 2.6 along a1 (one step of 2) and 0.4 along a2 (none) from the start.
  const Vector hit = Vector{1, 1, 0} + a1 * 2.6f + a2 * 0.4f;
  manager.moveDrag(a1, a2, hit, false, snapped);
  EXPECT_TRUE(snapped);
  const Vector moved = manager.origin - manager.startOrigin;
  EXPECT_NEAR(KUtils::dot(moved, a1), 2.0f, 1e-5f);
  EXPECT_NEAR(KUtils::dot(moved, a2), 0.0f, 1e-5f);
}

TEST_F(GizmoMouseTest, AClickOnEmptySpaceEmptiesTheSelectionAndAMarqueeSelectsWhatItCovers) {
  scene.select({kMouseObject});
  useTool(kldx::kToolMove);
  mouse(5, 5, false);
  ASSERT_EQ(manager.handle, 0);
  mouse(5, 5, true);
  mouse(5, 5, false);
  EXPECT_TRUE(scene.selected.empty());
  ASSERT_GE(removed.count(), 1);
  EXPECT_EQ(removed[0], kMouseObject);
  EXPECT_TRUE(scene.picks.empty());

  // Object 8 covers pixels 20..29 of rows 20..29.
  for (int32_t y = 20; y < 30; ++y) {
    for (int32_t x = 20; x < 30; ++x) scene.screen[y * kMouseImageSize + x] = 8;
  }
  removed = {};
  mouse(10, 10, true);
  EXPECT_FALSE(mouse(25, 25, true));
  EXPECT_TRUE(manager.marquee.coversSeveralPixels());
  EXPECT_TRUE(manager.marqueeSet.contains(8));
  mouse(25, 25, false);
  EXPECT_TRUE(scene.selected.contains(8));
  EXPECT_TRUE(scene.picks.contains(8));
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(added[0], 8);
  // The marquee shrinks to the release pixel.
  EXPECT_TRUE(manager.marquee.coversOnePixel());
  EXPECT_EQ(manager.marquee.x0, 25);
}

TEST_F(GizmoMouseTest, WithoutAToolOrWithThePickToolNothingIsDraggedOrSelected) {
  scene.select({kMouseObject});
  scene.hoveredHandle = 1;
  EXPECT_FALSE(mouse(50, 50, false));
  EXPECT_EQ(manager.handle, 0);
  useTool(kldx::kToolPick);
  mouse(50, 50, false);
  EXPECT_EQ(manager.handle, 1);
  mouse(50, 50, true);
  EXPECT_FALSE(mouse(60, 50, true));
  EXPECT_EQ(manager.display.dragging, 0);
  EXPECT_TRUE(scene.transformed.empty());
  EXPECT_TRUE(scene.selected.contains(kMouseObject));
}

}  // namespace
