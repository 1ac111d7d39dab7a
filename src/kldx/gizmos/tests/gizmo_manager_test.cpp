/*
 * Drives the gizmo manager over a fake scene and checks the state it derives from settings,
 * selection and camera. Settings enter through setSettings, or through syncFrame, which also reads
 * the camera; the manager then works out the gizmo's origin, axes, pixel scale and snap flags, and
 * buildGlobals packs the display state for drawing. Calls with unchanged settings are skipped
 * unless forced, so several tests change a setting, or call an update method directly, to make new
 * scene data count. Flags such as redraw are cleared by hand between steps, because the manager
 * raises them and a test must see which step did.
 */
#include "kldx/gizmos/gizmo_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fake_manipulated_scene.h"

namespace {

using KUtils::Matrix;
using KUtils::Transform;
using KUtils::Vector;

using ManagerFakeScene = kldx_test::FakeManipulatedScene;

// Compares with an absolute tolerance of 1e-5 per component, enough for the small coordinates used
// here.
void expectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

class GizmoManagerTest : public ::testing::Test {
 protected:
  GizmoManagerTest() {
    scene.camera.position = {0, 0, 10};
    // A 90 degree view makes the half width of the view equal to the depth, which keeps the
    // expected pixel scales easy to work out.
    scene.camera.fovRadians = std::numbers::pi_v<float> / 2.0f;
    manager.setViewportSize(200, 100);
  }
  kldx::GizmoSettings toolSettings(int32_t tool, uint8_t local = 0) const {
    kldx::GizmoSettings s;
    s.tool = tool;
    s.localSpace = local;
    return s;
  }

  // The scene must be declared before the manager: members are built in this order and destroyed
  // in reverse, and the manager is constructed from the scene.
  ManagerFakeScene scene;
  kldx::GizmoManager manager{scene};
};

// -1 stands for none in the override, pivot, overlay and marquee fields, since 0 could be a real
// value there.
TEST_F(GizmoManagerTest, StartsWithTheDefaultSettingsAndNoSelection) {
  EXPECT_EQ(manager.settings, kldx::GizmoSettings{});
  EXPECT_EQ(manager.redraw, 1);
  EXPECT_EQ(manager.alignToSurface, 1);
  EXPECT_EQ(manager.hoverOverride, -1);
  EXPECT_EQ(manager.pivotObject, -1);
  EXPECT_EQ(manager.overlayMode, -1);
  EXPECT_EQ(manager.marquee.x0, -1);
  EXPECT_EQ(manager.display.turnDirection, 1);
}

TEST_F(GizmoManagerTest, IdenticalSettingsAreAppliedOnlyWhenForced) {
  kldx::GizmoSettings s = toolSettings(kldx::kToolMove);
  manager.setSettings(s);
  EXPECT_EQ(scene.uploads, 1);
  // Cleared by hand so that the skipped call below can be seen to leave it alone.
  manager.redraw = 0;
  manager.setSettings(s);
  EXPECT_EQ(scene.uploads, 1);
  EXPECT_EQ(manager.redraw, 0);

  // The request also forces the next settings through once; applying them uses the force up again.
  manager.requestRedraw();
  manager.setSettings(s);
  EXPECT_EQ(scene.uploads, 2);
  EXPECT_EQ(manager.forceSettings, 0);

  s.auxValue1 = 2.0f;
  manager.setSettings(s);
  EXPECT_EQ(scene.uploads, 3);
  EXPECT_EQ(manager.auxValue1, 2.0f);
}

TEST_F(GizmoManagerTest, SnapFlagsNeedTheSwitchAndAPositiveValue) {
  struct SnapFlagsRow {
    uint8_t moveOn, rotateOn, scaleOn, vertexOn;
    float move, rotate, scale;
    int32_t flags;
  };
  // A switch without a positive value gives no flag, and a value without its switch gives none
  // either: in the third row 0.5, 15 and 0.1 are all set, yet just the vertex flag results.
  const SnapFlagsRow rows[] = {
      {1, 1, 1, 0, 0.5f, 15.0f, 0.1f, kldx::kSnapMove | kldx::kSnapRotate | kldx::kSnapScale},
      {1, 1, 1, 0, 0.0f, 0.0f, -1.0f, 0},
      {0, 0, 0, 1, 0.5f, 15.0f, 0.1f, kldx::kSnapVertex},
      {0, 1, 0, 0, 1.0f, 5.0f, 1.0f, kldx::kSnapRotate},
  };
  for (const SnapFlagsRow& r : rows) {
    kldx::GizmoSettings s;
    s.snapTranslationEnabled = r.moveOn;
    s.snapRotationEnabled = r.rotateOn;
    s.snapScaleEnabled = r.scaleOn;
    s.snapVertexEnabled = r.vertexOn;
    s.snapTranslationValue = r.move;
    s.snapRotationValue = r.rotate;
    s.snapScaleValue = r.scale;
    manager.setSettings(s);
    EXPECT_EQ(manager.snapFlags, r.flags) << r.move << " " << r.rotate << " " << r.scale;
    // The value is stored even when its flag is off, as the 15 of the third row shows.
    EXPECT_EQ(manager.snapRotationValue, r.rotate);
  }
}

TEST_F(GizmoManagerTest, AToolChangeClearsTheMarqueeHighlightOfUnselectedObjects) {
  scene.select({4});
  manager.marqueeSet.insert(3);
  manager.marqueeSet.insert(4);
  manager.handle = 7;
  manager.setSettings(toolSettings(kldx::kToolRotate));
  // Object 4 is in the marquee as well, but it is selected and so keeps its highlight; object 3
  // gets the clearing code 2.
  EXPECT_EQ(scene.highlights, (std::vector<std::pair<kldx::MovableUID, int32_t>>{{3, 2}}));
  EXPECT_TRUE(manager.marqueeSet.empty());
  EXPECT_EQ(manager.handle, 0);

  // Back to no tool: the marquee is left alone.
  manager.marqueeSet.insert(3);
  manager.setSettings(toolSettings(kldx::kToolNone));
  EXPECT_EQ(scene.highlights.size(), 1u);
  EXPECT_EQ(manager.marqueeSet.count(), 1);
}

TEST_F(GizmoManagerTest, ASpaceChangeDropsTheHandleExceptForSelectAndPick) {
  struct SpaceChangeRow {
    int32_t tool;
    int32_t handleAfter;
  };
  for (const SpaceChangeRow r : {SpaceChangeRow{kldx::kToolMove, 0}, SpaceChangeRow{kldx::kToolScale, 0},
                                 SpaceChangeRow{kldx::kToolSelect, 5}, SpaceChangeRow{kldx::kToolPick, 5}}) {
    // The tool and space 0 are set first and the handle after that, so the second call differs in
    // the space alone and a tool change can't be what drops the handle.
    manager.setSettings(toolSettings(r.tool, 0));
    manager.handle = 5;
    manager.setSettings(toolSettings(r.tool, 1));
    EXPECT_EQ(manager.space, 1);
    EXPECT_EQ(manager.handle, r.handleAfter) << "tool " << r.tool;
  }
}

TEST_F(GizmoManagerTest, TheGizmoSitsAtThePivotOfTheActiveObject) {
  // The matrix is given by columns: a quarter turn about Z scaled by 2. The local pivot (1, 0, 0)
  // goes to (0, 2, 0) and, with the translation, to (5, 2, 0). The axes come out with the scale
  // taken off.
  scene.nodes[1].world = {{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}}, {5, 0, 0}};
  scene.nodes[1].pivot = {1, 0, 0};
  scene.nodes[2].world = {Matrix::identity(), {9, 9, 9}};
  scene.select({1, 2});
  scene.active = 1;
  manager.setSettings(toolSettings(kldx::kToolMove, 1));
  EXPECT_EQ(manager.display.visible, 1);
  expectNear(manager.origin, {5, 2, 0});
  expectNear(manager.axes.c0, {0, 1, 0});
  expectNear(manager.axes.c1, {-1, 0, 0});
  expectNear(manager.axes.c2, {0, 0, 1});

  // World space keeps the world axes.
  manager.setSettings(toolSettings(kldx::kToolMove, 0));
  EXPECT_EQ(manager.axes, Matrix::identity());
}

TEST_F(GizmoManagerTest, AMirroredObjectGetsARightHandedFrame) {
  // Scaling to unit length alone would leave the third axis at (0, 0, -1) and the frame
  // left-handed, so the axis is turned round as well.
  scene.nodes[1].world = {{{1, 0, 0}, {0, 1, 0}, {0, 0, -3}}, {}};
  scene.select({1});
  manager.setSettings(toolSettings(kldx::kToolRotate, 1));
  expectNear(manager.axes.c2, {0, 0, 1});
  EXPECT_GT(KUtils::determinant(manager.axes), 0.0);
}

TEST_F(GizmoManagerTest, ASelectedAncestorCarriesTheGizmo) {
  scene.nodes[1].world = {Matrix::identity(), {1, 0, 0}};
  scene.nodes[2].parent = 1;
  scene.nodes[2].world = {Matrix::identity(), {2, 0, 0}};
  scene.nodes[3].parent = 2;
  scene.nodes[3].world = {Matrix::identity(), {3, 0, 0}};
  // Objects 3 and 1 are selected but 2, which lies between them, is not. The walk up from the
  // active object has to pass the unselected parent to reach 1.
  scene.select({3, 1});
  scene.active = 3;
  manager.setSettings(toolSettings(kldx::kToolMove));
  expectNear(manager.origin, {1, 0, 0});

  // In id-keyed mode the hierarchy is not walked.
  scene.idKeyed = true;
  // Called directly because the settings are unchanged and setSettings would skip them.
  manager.updateManipulator();
  expectNear(manager.origin, {3, 0, 0});
}

TEST_F(GizmoManagerTest, TheSelectionCentreOrThePivotObjectWithSeveralSelected) {
  scene.nodes[1].world = {Matrix::identity(), {1, 0, 0}};
  scene.nodes[2].world = {Matrix::identity(), {2, 0, 0}};
  scene.select({1, 2});
  // The middle of these bounds is ((-1 + 3) / 2, (0 + 4) / 2, (0 + 2) / 2) = (1, 2, 1), which
  // matches neither object's position.
  scene.bounds = {{-1, 0, 0}, {3, 4, 2}};
  kldx::GizmoSettings s = toolSettings(kldx::kToolMove);
  s.useSelectionCenter = 1;
  manager.setSettings(s);
  expectNear(manager.origin, {1, 2, 1});

  // With a pivot object and local space both set, the object's own position replaces the centre
  // although the centre switch is still on.
  manager.pivotObject = 2;
  s.localSpace = 1;
  manager.setSettings(s);
  expectNear(manager.origin, {2, 0, 0});
}

TEST_F(GizmoManagerTest, AnEmptySelectionHidesTheGizmoWhereItWas) {
  scene.nodes[1].world = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {4, 0, 0}};
  scene.select({1});
  manager.setSettings(toolSettings(kldx::kToolMove, 1));
  EXPECT_EQ(manager.display.visible, 1);
  // Visibility goes off but origin and axes keep their last values, so code that reads them must
  // check display.visible first.
  scene.selected.clear();
  manager.updateManipulator();
  EXPECT_EQ(manager.display.visible, 0);
  expectNear(manager.origin, {4, 0, 0});
  expectNear(manager.axes.c0, {0, 1, 0});
}

TEST_F(GizmoManagerTest, ThePixelScaleFollowsDepthOrOrthographicWidth) {
  manager.syncFrame(toolSettings(kldx::kToolMove));
  // Depth 10, a quarter turn of view over 200 pixels: 10 / 100 per pixel.
  EXPECT_NEAR(manager.pixelScaleAt({3, 3, 0}).c0.x, 0.1f, 1e-6f);
  // Depth 20 gives a half width of 20 over 100 pixels, so 0.2. The next check shows that the scale
  // matrix has no off-diagonal part.
  EXPECT_NEAR(manager.pixelScaleAt({0, 0, -10}).c1.y, 0.2f, 1e-6f);
  EXPECT_EQ(manager.pixelScaleAt({0, 0, 0}).c0.y, 0.0f);

  // The projection is read when the camera's view record changes with it.
  scene.camera.projectionType = 5;
  scene.camera.width = 50.0f;
  manager.syncFrame(toolSettings(kldx::kToolMove));
  // Still 0: a new projection type and width go unnoticed until viewParameters differ from the
  // last frame. Afterwards the scale is 50 / 200 = 0.25 at whatever depth, here 100 units further
  // back.
  EXPECT_EQ(manager.orthographicWidth, 0.0f);
  scene.camera.viewParameters = {5.0f, 50.0f};
  manager.syncFrame(toolSettings(kldx::kToolMove));
  EXPECT_EQ(manager.orthographicWidth, 50.0f);
  EXPECT_NEAR(manager.pixelScaleAt({0, 0, -100}).c2.z, 0.25f, 1e-6f);
}

TEST_F(GizmoManagerTest, TheCameraOverrideFieldOfViewNeedsBothSwitches) {
  scene.camera.overrideFovDegrees = 60.0f;
  scene.camera.overrideFovEnabled = true;
  manager.syncFrame({});
  // The enabled switch alone leaves the camera's own angle in force. With the active switch added,
  // 60 degrees is converted to pi / 3.
  EXPECT_EQ(manager.fov, scene.camera.fovRadians);
  scene.camera.overrideFovActive = true;
  manager.syncFrame({});
  EXPECT_NEAR(manager.fov, std::numbers::pi_v<float> / 3.0f, 1e-6f);
}

TEST_F(GizmoManagerTest, AFrameRedrawsOnCameraChangesOrWhileTheLayerIsActive) {
  // The first frame takes in the camera and settings, so that the second has nothing new to react
  // to.
  manager.syncFrame({});
  manager.redraw = 0;
  manager.syncFrame({});
  EXPECT_EQ(manager.redraw, 0);

  scene.camera.viewParameters = {1.0f, 2.0f};
  manager.syncFrame({});
  EXPECT_EQ(manager.redraw, 1);
  manager.redraw = 0;
  manager.syncFrame({});
  EXPECT_EQ(manager.redraw, 0);

  manager.placementMode = 1;
  manager.syncFrame({});
  EXPECT_EQ(manager.redraw, 1);
  manager.placementMode = 0;

  kldx::GizmoSettings overlay;
  overlay.overlayMode = 2;
  // This call applies the new settings and would redraw for that reason. The repeat below has
  // identical settings and still redraws, because the overlay mode is on.
  manager.syncFrame(overlay);
  manager.redraw = 0;
  manager.syncFrame(overlay);
  EXPECT_EQ(manager.redraw, 1);
  EXPECT_EQ(manager.previousOverlayMode, 2);
}

TEST_F(GizmoManagerTest, GlobalsFlagsFollowTheDisplayFlagsAndTool) {
  kldx::GizmoSettings s = toolSettings(kldx::kToolPick);
  s.displayFlags = {1, 0, 1, 1};
  s.highlightColorA = {1, 2, 3, 4};
  manager.setSettings(s);
  kldx::GizmoGlobals g = manager.buildGlobals();
  // Display flags 0, 2 and 3 give the bits 1, 4 and 8, and the flag that is off leaves out 2. The
  // 16 lies beyond these four.
  EXPECT_EQ(g.flags, 1 | 4 | 8 | 16);
  EXPECT_EQ(g.highlightColorA, s.highlightColorA);
  EXPECT_EQ(g.highlightColorB, s.highlightColorB);
  EXPECT_EQ(g.neutralColor, (std::array<float, 4>{1, 1, 1, 0.5f}));

  manager.hiddenWhileDragging = 1;
  EXPECT_EQ(manager.buildGlobals().flags, 0);
  manager.hiddenWhileDragging = 0;

  // An overlay marker without a tool hides the manipulator flags too.
  s.tool = kldx::kToolNone;
  s.overlayMode = 1;
  manager.setSettings(s);
  // The display flags in s are still set, so the zero comes from the missing tool together with
  // the overlay mode.
  EXPECT_EQ(manager.buildGlobals().flags, 0);
}

TEST_F(GizmoManagerTest, GlobalsReportTheMarqueeFromTwoPixels) {
  manager.setPickResolution(64, 32, 0.5f);
  EXPECT_EQ(manager.idImage.count(), 64 * 32);
  EXPECT_EQ(manager.idImage[100], -1);
  // Both ends are inclusive, so equal ends mean one pixel, which is reported as no marquee (-1).
  // Moving x1 to 6 makes it two pixels wide and the rectangle is passed on.
  manager.marquee.x0 = manager.marquee.x1 = 5;
  manager.marquee.y0 = manager.marquee.y1 = 6;
  kldx::GizmoGlobals g = manager.buildGlobals();
  EXPECT_EQ(g.marqueeX0, -1);
  EXPECT_EQ(g.marqueeY1, -1);
  manager.marquee.x1 = 6;
  g = manager.buildGlobals();
  EXPECT_EQ((std::array<int32_t, 4>{g.marqueeX0, g.marqueeX1, g.marqueeY0, g.marqueeY1}),
            (std::array<int32_t, 4>{5, 6, 6, 6}));
}

TEST_F(GizmoManagerTest, GlobalsHoveredInstance) {
  // A light shows its node's instance; other objects their one instance.
  scene.nodes[1].instance = 11;
  scene.nodes[2].instance = 12;
  scene.nodes[2].hasList = true;
  scene.nodes[2].instances = {21};
  scene.nodes[3].hasList = true;
  scene.nodes[3].instances = {31, 32};
  struct HoverRow {
    std::vector<kldx::MovableUID> marquee;
    int32_t hoverOverride;
    int32_t hovered;
  };
  // Node 2 has a list of one, so 21 wins over its own 12. Two list entries or two objects in the
  // marquee are ambiguous and give -1, while an override of 77 beats even that.
  const HoverRow rows[] = {
      {{}, -1, -1}, {{1}, -1, 11}, {{2}, -1, 21}, {{3}, -1, -1}, {{1, 2}, -1, -1}, {{3}, 77, 77},
  };
  for (const HoverRow& r : rows) {
    manager.marqueeSet.clear();
    for (const kldx::MovableUID id : r.marquee) manager.marqueeSet.insert(id);
    manager.setHoveredInstance(r.hoverOverride);
    EXPECT_EQ(manager.buildGlobals().hoveredInstance, r.hovered);
    // Building the globals does not use up the pending force.
    EXPECT_EQ(manager.forceSettings, 1);
  }
}

TEST_F(GizmoManagerTest, ArcDisplayAnglesWithRotationSnapping) {
  constexpr float kPi = std::numbers::pi_v<float>;
  manager.ringAngle = 1.0f;
  manager.arcStart = 0.5f;
  manager.arcEnd = 2.0f;
  manager.updateGlobals();
  // Without snapping the arc runs from ringAngle, 1.0, and not from arcStart, 0.5, to arcEnd.
  EXPECT_EQ(manager.display.arcStart, 1.0f);
  EXPECT_EQ(manager.display.arcEnd, 2.0f);

  kldx::GizmoSettings s;
  s.snapRotationEnabled = 1;
  s.snapRotationValue = 15.0f;
  manager.setSettings(s);
  manager.snappedAngle = 2.0f * kPi;
  manager.updateGlobals();
  // A full turn on top of 1.0 wraps back to 1.0, so the arc's two ends coincide.
  EXPECT_NEAR(manager.display.arcEnd, 1.0f, 1e-5f);
  EXPECT_EQ(manager.display.arcStart, 1.0f);

  // Local space measures from the arc's start.
  s.localSpace = 1;
  manager.setSettings(s);
  manager.snappedAngle = 0.5f;
  manager.updateGlobals();
  EXPECT_NEAR(manager.display.arcStart, 0.0f, 1e-5f);
  EXPECT_NEAR(manager.display.arcEnd, 0.5f, 1e-5f);
  manager.handle = 11;
  manager.updateGlobals();
  // Handle 11 goes back to measuring from ringAngle even in local space: 1.0 to 1.0 + 0.5.
  EXPECT_NEAR(manager.display.arcStart, 1.0f, 1e-5f);
  EXPECT_NEAR(manager.display.arcEnd, 1.5f, 1e-5f);
}

TEST_F(GizmoManagerTest, AViewportChangeRescalesWhileAToolIsOn) {
  manager.syncFrame(toolSettings(kldx::kToolMove));
  manager.redraw = 0;
  manager.setViewportSize(400, 200);
  EXPECT_EQ(manager.redraw, 1);
  // The origin is at depth 10, so the scale is 10 / 200 = 0.05.
  EXPECT_NEAR(manager.pixelScale.c0.x, 0.05f, 1e-6f);
  manager.setSettings(toolSettings(kldx::kToolNone));
  manager.redraw = 0;
  manager.setViewportSize(100, 50);
  EXPECT_EQ(manager.redraw, 0);
  // Without a tool the old scale is kept, although 100 pixels would call for 0.2; it is out of
  // date until a tool is used again.
  EXPECT_NEAR(manager.pixelScale.c0.x, 0.05f, 1e-6f);
}

}  // namespace
