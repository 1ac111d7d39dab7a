// The scene's gizmo layer frame with the grid overlay: without a tool the
// gizmos are not redrawn, yet the guide the core's switches carry is drawn,
// switched off clears once, and the frame's gizmo activity stays idle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kldx/device/graphics_wrapper.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "pass_test_support.h"
#include "scene_quad_fixture.h"

namespace {

constexpr int32_t kLayerGridWidth = 64, kLayerGridHeight = 48;

class SceneGizmoLayerTest : public kldx_test::QuadSceneTest {
 protected:
  void SetUp() override {
    QuadSceneTest::SetUp();
    makeScene();
    wrapper = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
    renderer = std::make_unique<kldx::RasterGizmoRenderer>();
    int32_t slots = 0;
    renderer->init(*device().directWrapper, *wrapper, kLayerGridWidth, kLayerGridHeight, slots);
  }
  void releaseAll() override {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    renderer.reset();
    wrapper.reset();
    QuadSceneTest::releaseAll();
  }
  bool frame() {
    wrapper->resetDescriptorOffset();
    const bool drew = scene->gizmoLayer.drawGizmoLayer(settings, *renderer, switches);
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    return drew;
  }
  // Pixels of the colour texture that are not transparent.
  int32_t drawnPixels() {
    const std::vector<uint8_t> bytes = kldx_test::readTexture(*wrapper, renderer->colourTexture(), 4);
    const uint32_t pitch = (kLayerGridWidth * 4 + 255u) & ~255u;
    int32_t drawn = 0;
    for (int32_t y = 0; y < kLayerGridHeight; ++y) {
      for (int32_t x = 0; x < kLayerGridWidth; ++x) drawn += bytes[y * pitch + static_cast<uint32_t>(x) * 4 + 3] != 0;
    }
    return drawn;
  }

  std::unique_ptr<kldx::D3D12GraphicsWrapper> wrapper;
  std::unique_ptr<kldx::RasterGizmoRenderer> renderer;
  kldx::GizmoSettings settings;
  kldx::GizmoLayerSwitches switches;
};

TEST_F(SceneGizmoLayerTest, WithoutAToolTheGuideIsStillDrawnAndSwitchedOffOnce) {
  // The first frame redraws (the manager starts with its redraw flag).
  EXPECT_TRUE(frame());
  EXPECT_FALSE(frame());
  EXPECT_EQ(drawnPixels(), 0);
  switches.grid.enabled = 1;
  switches.grid.type = 1;
  switches.grid.color = {1, 1, 1};
  EXPECT_FALSE(frame());
  const int32_t cross = drawnPixels();
  EXPECT_GE(cross, kLayerGridWidth + kLayerGridHeight - 2);
  EXPECT_EQ(renderer->gridOverlay.settings, switches.grid);
  // Unchanged, the guide stays.
  frame();
  EXPECT_EQ(drawnPixels(), cross);
  switches.grid.enabled = 0;
  frame();
  EXPECT_EQ(drawnPixels(), 0);
  EXPECT_FALSE(scene->gizmoManager.takeActivityDirty());
  EXPECT_EQ(scene->gizmoManager.dragState(), 0);
}

}  // namespace
