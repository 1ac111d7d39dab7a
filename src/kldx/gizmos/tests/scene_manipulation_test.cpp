// The manipulator on a real scene: a quad ahead of the render camera is
// selected by a click through the ray-traced picking, and dragged along an
// arrow that the raster gizmo layer's id texture shows under the cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gizmo_id_texture.h"
#include "kldx/objects/cameras/camera_record.h"
#include "scene_quad_fixture.h"

namespace {

constexpr int32_t kDragRenderWidth = 16, kDragRenderHeight = 12;
constexpr int32_t kDragCentreX = kDragRenderWidth / 2, kDragCentreY = kDragRenderHeight / 2;
constexpr float kDragQuadDistance = 5.0f;

class SceneManipulationTest : public kldx_test::QuadSceneTest {
 protected:
  void SetUp() override {
    QuadSceneTest::SetUp();
    makeScene();
    scene->setResolution(kDragRenderWidth, kDragRenderHeight, kDragRenderWidth, kDragRenderHeight);
    placeQuad(kDragQuadDistance);
    ASSERT_TRUE(createResources());
    scene->descriptors.updateShaderBindingTables();
    scene->renderCam->fillGPURecord(camera);
    // The quad's node draws instance 0, facing the camera.
    const KUtils::Vector right{camera.right[0], camera.right[1], camera.right[2]};
    const KUtils::Vector up{camera.up[0], camera.up[1], camera.up[2]};
    const KUtils::Vector dir{camera.dir[0], camera.dir[1], camera.dir[2]};
    centre = KUtils::Vector{camera.position[0], camera.position[1], camera.position[2]} + dir * kDragQuadDistance;
    quad = scene->tree.addNode({{right, up, -dir}, centre}, {}, "quad", "", kldx::kRootId, true, 0, 0);
    ASSERT_GE(quad, 0);
    ASSERT_EQ(scene->tree.nodeOfInstance(0), quad);
    scene->gizmoManager.setViewportSize(kDragRenderWidth, kDragRenderHeight);
    scene->rasterGizmos.setTextureSize(kDragRenderWidth, kDragRenderHeight);
  }

  void useTool(int32_t tool) {
    kldx::GizmoSettings s;
    s.tool = tool;
    scene->gizmoManager.syncFrame(s);
  }
  bool mouse(int32_t x, int32_t y, bool down) {
    return scene->gizmoManager.handleMouseDrag(x, y, down, 1, result, worldSpace, removed, added);
  }

  kldx::CameraRecord camera{};
  KUtils::Vector centre;
  kldx::MovableUID quad = -1;
  KUtils::Transform result{};
  bool worldSpace = false;
  kldx::ObjectIdTable removed, added;
};

TEST_F(SceneManipulationTest, AClickOnTheQuadSelectsItsNodeAndPicksIt) {
  useTool(kldx::kToolSelect);
  mouse(kDragCentreX, kDragCentreY, false);
  EXPECT_TRUE(scene->gizmoManager.marqueeSet.contains(quad));
  mouse(kDragCentreX, kDragCentreY, true);
  mouse(kDragCentreX, kDragCentreY, false);
  EXPECT_TRUE(scene->selection().contains(quad));
  EXPECT_TRUE(scene->tree.picks().contains(quad));
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(added[0], quad);
  // A click beside it selects nothing again (each event's caller hands in
  // its own id lists).
  removed = {};
  added = {};
  mouse(0, 0, false);
  mouse(0, 0, true);
  mouse(0, 0, false);
  EXPECT_TRUE(scene->selection().empty());
  EXPECT_FALSE(scene->tree.picks().contains(quad));
  EXPECT_EQ(added.count(), 0);
  ASSERT_GE(removed.count(), 1);
  EXPECT_EQ(removed[0], quad);
}

TEST_F(SceneManipulationTest, DraggingTheHoveredArrowMovesTheNodeThroughTheScene) {
  useTool(kldx::kToolSelect);
  mouse(kDragCentreX, kDragCentreY, false);
  mouse(kDragCentreX, kDragCentreY, true);
  mouse(kDragCentreX, kDragCentreY, false);
  ASSERT_TRUE(scene->selection().contains(quad));
  useTool(kldx::kToolMove);
  EXPECT_EQ(scene->gizmoManager.display.visible, 1);
  EXPECT_EQ(scene->gizmoManager.origin, centre);

  // The layer drew the X arrow (handle 1, stored as its complement) around
  // the pixel right of the centre.
  std::vector<int32_t> texels(kDragRenderWidth * kDragRenderHeight, -1);
  for (int32_t y = kDragCentreY - 1; y <= kDragCentreY + 1; ++y) {
    for (int32_t x = kDragCentreX + 1; x <= kDragCentreX + 3; ++x) texels[y * kDragRenderWidth + x] = ~1;
  }
  kldx_test::installGizmoIdTexture(device(), scene->rasterGizmos, kDragRenderWidth, kDragRenderHeight, texels);
  mouse(kDragCentreX, kDragCentreY, false);
  ASSERT_EQ(scene->gizmoManager.handle, 1);

  scene->changedObjects.clear();
  mouse(kDragCentreX, kDragCentreY, true);
  EXPECT_TRUE(mouse(kDragCentreX + 4, kDragCentreY, true));
  // Four pixels right at the quad's depth, along the world X axis the
  // gizmo shows.
  const float pixel = std::tan(camera.fov / 2) / (kDragRenderWidth / 2) * kDragQuadDistance;
  const KUtils::Vector moved = scene->tree.getTransform(quad).offset - centre;
  EXPECT_NEAR(moved.x, 4 * pixel * camera.right[0], 1e-3f);
  EXPECT_NEAR(moved.y, 0.0f, 1e-4f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-4f);
  EXPECT_GT(std::abs(moved.x), 0.5f);
  // The move reached the scene's own transform path.
  ASSERT_TRUE(scene->changedObjects.contains(quad));
  EXPECT_NE(scene->changedObjects.at(quad) & kldx::ChangeBits::kTransform, 0u);

  mouse(kDragCentreX + 4, kDragCentreY, false);
  EXPECT_NEAR(result.offset.x, moved.x, 1e-5f);
  EXPECT_EQ(result.m, KUtils::Matrix::identity());
  EXPECT_EQ(scene->gizmoManager.origin, scene->tree.getTransform(quad).offset);
}

TEST_F(SceneManipulationTest, TheActivityFollowsTheHoverTheMarqueeAndTheDrag) {
  kldx::GizmoManager& manager = scene->gizmoManager;
  useTool(kldx::kToolSelect);
  EXPECT_FALSE(manager.highlightShown());
  EXPECT_FALSE(manager.takeActivityDirty());
  // Hovering the quad highlights it: a change, reported once.
  mouse(kDragCentreX, kDragCentreY, false);
  EXPECT_TRUE(manager.highlightShown());
  EXPECT_EQ(manager.dragState(), 0);
  EXPECT_TRUE(manager.takeActivityDirty());
  EXPECT_FALSE(manager.takeActivityDirty());
  // The same pixel again changes nothing.
  mouse(kDragCentreX, kDragCentreY, false);
  EXPECT_FALSE(manager.takeActivityDirty());
  // A press without a handle draws a marquee.
  mouse(kDragCentreX, kDragCentreY, true);
  EXPECT_EQ(manager.dragState(), 2);
  mouse(kDragCentreX, kDragCentreY, false);
  EXPECT_EQ(manager.dragState(), 0);
  ASSERT_TRUE(scene->selection().contains(quad));

  useTool(kldx::kToolMove);
  std::vector<int32_t> texels(kDragRenderWidth * kDragRenderHeight, -1);
  for (int32_t x = kDragCentreX + 1; x <= kDragCentreX + 3; ++x) texels[kDragCentreY * kDragRenderWidth + x] = ~1;
  kldx_test::installGizmoIdTexture(device(), scene->rasterGizmos, kDragRenderWidth, kDragRenderHeight, texels);
  mouse(kDragCentreX + 1, kDragCentreY, false);
  ASSERT_EQ(manager.handle, 1);
  manager.takeActivityDirty();
  mouse(kDragCentreX + 1, kDragCentreY, true);
  EXPECT_EQ(manager.dragState(), 1);
  manager.takeActivityDirty();
  // A step that moves the quad is a change, and so is the release.
  ASSERT_TRUE(mouse(kDragCentreX + 4, kDragCentreY, true));
  EXPECT_TRUE(manager.takeActivityDirty());
  mouse(kDragCentreX + 4, kDragCentreY, false);
  EXPECT_TRUE(manager.takeActivityDirty());
  EXPECT_EQ(manager.dragState(), 0);
}

// A clear in the middle of a drag leaves nothing of the old content to the
// manipulator: no selection, hover, drag or shown gizmo, no gizmo
// selections, and the next light list is handed over whatever its number.
TEST_F(SceneManipulationTest, AClearDropsTheSelectionTheDragAndTheGizmoSelections) {
  useTool(kldx::kToolSelect);
  mouse(kDragCentreX, kDragCentreY, false);
  mouse(kDragCentreX, kDragCentreY, true);
  mouse(kDragCentreX, kDragCentreY, false);
  useTool(kldx::kToolMove);
  std::vector<int32_t> texels(kDragRenderWidth * kDragRenderHeight, ~1);
  kldx_test::installGizmoIdTexture(device(), scene->rasterGizmos, kDragRenderWidth, kDragRenderHeight, texels);
  mouse(kDragCentreX, kDragCentreY, false);
  mouse(kDragCentreX, kDragCentreY, true);
  ASSERT_EQ(scene->gizmoManager.display.dragging, 1);
  ASSERT_EQ(scene->gizmoManager.display.visible, 1);
  scene->rasterGizmos.cameraSelection.insert(7);
  scene->rasterGizmos.lightListGeneration = 3;

  scene->clear(kldx::Scene::kUsable);
  const kldx::GizmoManager& manager = scene->gizmoManager;
  EXPECT_TRUE(scene->selection().empty());
  EXPECT_TRUE(manager.marqueeSet.empty());
  EXPECT_EQ(manager.handle, 0);
  EXPECT_EQ(manager.hoverOverride, -1);
  EXPECT_EQ(manager.display.dragging, 0);
  EXPECT_EQ(manager.display.visible, 0);
  EXPECT_EQ(manager.redraw, 1);
  EXPECT_EQ(scene->rasterGizmos.cameraSelection.count(), 0u);
  EXPECT_EQ(scene->rasterGizmos.lightListGeneration, -1);
  EXPECT_EQ(scene->rasterGizmos.lightGizmos().count(), 0);
}

}  // namespace
