// The raster gizmo layer on the software GPU: a light gizmo and the move
// manipulator drawn into the colour and id textures and read back, picking
// through the drawn id texture, and the textures following the viewport
// and the render-target slots.
#include "kldx/gizmos/raster_gizmo_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/presentation.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/lights/gpu_light.h"
#include "pass_test_support.h"
#include "raster_gizmo_fixture.h"
#include "render_device_fixture.h"
#include "test_paths.h"

namespace {

using gizmo_layer_test::RasterGizmoRendererTest;
using gizmo_layer_test::kLayerWidth;
using gizmo_layer_test::kLayerHeight;
using gizmo_layer_test::kLayerCentreX;
using gizmo_layer_test::kLayerCentreY;
using gizmo_layer_test::kLayerLightId;

TEST_F(RasterGizmoRendererTest, ALightGizmoWritesItsIdAndColourAndNothingElseIsDrawn) {
  addLight({0, 0, -10});
  drawFrame(true, false);
  const std::vector<int32_t> ids = readIds();
  const std::vector<uint32_t> colours = readColours();
  // The circle facing the camera: 20 pixels around the light (its right
  // end falls on a pixel edge and fills the pixel left of it).
  EXPECT_EQ(at(ids, kLayerCentreX + 19, kLayerCentreY), kLayerLightId);
  EXPECT_EQ(at(ids, kLayerCentreX - 20, kLayerCentreY), kLayerLightId);
  EXPECT_EQ(at(ids, kLayerCentreX, kLayerCentreY - 20), kLayerLightId);
  EXPECT_EQ(colours[kLayerCentreY * kLayerWidth + kLayerCentreX + 19] >> 24, 255u);
  int32_t drawn = 0;
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const int32_t id = at(ids, x, y);
      ASSERT_TRUE(id == -1 || id == kLayerLightId) << x << " " << y;
      drawn += id == kLayerLightId;
      // Nothing lies further than the circles' radius (and a pixel).
      if (id == kLayerLightId) {
        ASSERT_LE((x - kLayerCentreX) * (x - kLayerCentreX) + (y - kLayerCentreY) * (y - kLayerCentreY), 22 * 22);
      }
      // Colour where the id is, none elsewhere.
      ASSERT_EQ((colours[y * kLayerWidth + x] >> 24) != 0, id != -1) << x << " " << y;
    }
  }
  EXPECT_GT(drawn, 100);

  // The next frame without lights clears everything again.
  drawFrame(false, false);
  for (const int32_t id : readIds()) ASSERT_EQ(id, -1);
}

TEST_F(RasterGizmoRendererTest, TheMoveManipulatorWritesHandleComplementsAndIsSmoothedIntoTheColour) {
  addLight({-1.5f, 0, -10});  // beside the manipulator, 19 pixels left of the centre
  renderer->display.tool = kldx::kToolMove;
  renderer->display.origin = {0, 0, -10};
  drawFrame(true, true);
  const std::vector<int32_t> ids = readIds();
  const std::vector<uint32_t> colours = readColours();
  // The X arrow runs right of the origin, the Y arrow up from it, 30 to 100
  // pixels out.
  EXPECT_EQ(at(ids, kLayerCentreX + 60, kLayerCentreY), ~1);
  EXPECT_EQ(at(ids, kLayerCentreX, kLayerCentreY - 60), ~2);
  const uint32_t xArrow = colours[kLayerCentreY * kLayerWidth + kLayerCentreX + 60];
  EXPECT_GT(xArrow & 0xFF, 200u);          // red
  EXPECT_LT((xArrow >> 16) & 0xFF, 80u);   // little blue
  // The light gizmo below the layer keeps its colour where the manipulator
  // is not: 20 pixels left of the light.
  const int32_t lightX = kLayerCentreX - 19 - 20;
  EXPECT_EQ(at(ids, lightX, kLayerCentreY), kLayerLightId);
  EXPECT_EQ(colours[kLayerCentreY * kLayerWidth + lightX] >> 24, 255u);
  EXPECT_EQ(at(ids, 2, 2), -1);
  saveFrame(colours, "gizmo_layer_light_and_move.png");

  // Picking reads the drawn texture as a frame leaves it (a render target):
  // the handle from 5 pixels away, the light from 8 pixels away.
  wrapper->transitionTexture(renderer->idTexture(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  ComPtr<ID3D12Resource> readback;
  kldx::createBufferResource(readback, device(), kldx::idReadbackRowValues(kLayerWidth) * 4 * kLayerHeight,
                             D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                             kldx::heapProperties(D3D12_HEAP_TYPE_READBACK));
  gizmos->setIdTexture(renderer->idTexture().resource, readback);
  gizmos->setWindowSize(kLayerWidth, kLayerHeight);
  gizmos->setTextureSize(kLayerWidth, kLayerHeight);
  std::vector<int32_t> picked(kLayerWidth * kLayerHeight, 99);
  const int32_t x = kLayerCentreX + 60, y = kLayerCentreY + 5;
  gizmos->readRasterGizmoIdsTexture(x, x, y, y);
  gizmos->pickRasterGizmoIds(picked, x, x, y, y);
  EXPECT_EQ(gizmos->hoveredHandle, 1);
  const int32_t lx = lightX - 8;
  gizmos->readRasterGizmoIdsTexture(lx, lx, kLayerCentreY, kLayerCentreY);
  gizmos->pickRasterGizmoIds(picked, lx, lx, kLayerCentreY, kLayerCentreY);
  EXPECT_EQ(picked[kLayerCentreY * kLayerWidth + lx], kLayerLightId);
  EXPECT_EQ(gizmos->hoveredHandle, 0);
}

// A still camera seen from the side and a disabled, selected clipper: both
// write their object ids; the clipper's draw item carries flags 7.
TEST_F(RasterGizmoRendererTest, CamerasAndClippersWriteTheirIdsInTheirFrames) {
  std::vector<kldx::CameraGizmoRecord> cameras(1);
  // Looking along +X from 10 units ahead: its frustum points right.
  const float cameraFrame[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, -1, 0, -10};
  std::copy(std::begin(cameraFrame), std::end(cameraFrame), cameras[0].transform);
  cameras[0].objectId = 31;
  cameras[0].verticalFov = std::numbers::pi_v<float> / 3;
  cameras[0].aspect = 1.5f;
  std::vector<kldx::ClipperGizmoRecord> clippers(1);
  const float clipperFrame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5f, 0, -10};
  std::copy(std::begin(clipperFrame), std::end(clipperFrame), clippers[0].transform);
  clippers[0].objectId = 32;
  KUtils::HashSet<int32_t> clipperSelection;
  clipperSelection.insert(32);
  kldx::GizmoFrameInput frame;
  frame.cameras = cameras;
  frame.clippers = clippers;
  frame.clipperSelection = &clipperSelection;
  frame.showCameras = true;
  frame.showClippers = true;
  drawFrame(frame);
  const std::vector<int32_t> ids = readIds();
  int32_t cameraPixels = 0, clipperPixels = 0, rightOfCamera = 0;
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const int32_t id = at(ids, x, y);
      ASSERT_TRUE(id == -1 || id == 31 || id == 32) << id;
      cameraPixels += id == 31;
      clipperPixels += id == 32;
      // The camera stands 13 pixels left of the centre; its frustum's far
      // end lies 52 pixels out to the right.
      rightOfCamera += id == 31 && x > kLayerCentreX + 30;
    }
  }
  EXPECT_GT(cameraPixels, 50);
  EXPECT_GT(clipperPixels, 50);
  EXPECT_GT(rightOfCamera, 0);
  // The clipper: a square 60 pixels across around 1.5 units (19 pixels)
  // right of the centre; its left edge.
  EXPECT_EQ(at(ids, kLayerCentreX + 19 - 30, kLayerCentreY), 32);
  // Disabled and selected: cyan wins.
  const std::vector<uint32_t> colours = readColours();
  EXPECT_EQ(colours[kLayerCentreY * kLayerWidth + kLayerCentreX + 19 - 30] & 0xFF, 51u);
  saveFrame(colours, "gizmo_layer_camera_and_clipper.png");
}

TEST_F(RasterGizmoRendererTest, AManipulatorBehindTheCameraOrWithoutAMoveToolDrawsNothing) {
  struct HiddenManipulatorRow {
    int32_t tool;
    KUtils::Vector origin;
  };
  const HiddenManipulatorRow rows[] = {{kldx::kToolMove, {0, 0, 10}}, {kldx::kToolSelect, {0, 0, -10}},
                                       {kldx::kToolPick, {0, 0, -10}}};
  for (const HiddenManipulatorRow& row : rows) {
    renderer->display.tool = row.tool;
    renderer->display.origin = row.origin;
    drawFrame(false, true);
    for (const int32_t id : readIds()) ASSERT_EQ(id, -1) << row.tool;
    for (const uint32_t c : readColours()) ASSERT_EQ(c, 0u) << row.tool;
  }
}

// A fog gizmo's box the camera stands in, reaching behind it: the far
// face's edges frame a rectangle ahead, and the side edges, which cross the
// eye plane, run from its corners out to the image's corners. Nothing is
// pickable; without the fog gizmos shown nothing is drawn.
TEST_F(RasterGizmoRendererTest, AFogGizmoAroundTheCameraDrawsItsEdgesUpToTheEye) {
  const float x0 = -3, x1 = 3, y0 = -2, y1 = 2, z0 = -6, z1 = 4;
  const std::array<gpu::shaders::float3, 8> corner = {{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                                       {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}};
  const int faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                            {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
  std::vector<gpu::shaders::FogGizmoTriangle> box;
  for (const auto& f : faces) box.push_back({corner[f[0]], corner[f[1]], corner[f[2]], 0});
  kldx::GizmoFrameInput frame;
  frame.fogGizmos = box;
  frame.showFogGizmos = true;
  drawFrame(frame);
  const std::vector<uint32_t> colours = readColours();
  for (const int32_t id : readIds()) ASSERT_EQ(id, -1);
  // The far face at depth 6: 64 pixels either side of the centre and 43
  // above and below it.
  const auto drawn = [&](int32_t x, int32_t y) { return (colours[y * kLayerWidth + x] >> 24) != 0; };
  EXPECT_TRUE(drawn(kLayerCentreX, kLayerCentreY - 43) || drawn(kLayerCentreX, kLayerCentreY - 42));
  EXPECT_TRUE(drawn(kLayerCentreX + 64, kLayerCentreY) || drawn(kLayerCentreX + 63, kLayerCentreY));
  // Beyond the far face's top-right corner, towards the image's corner:
  // only the edges that reach behind the eye draw there.
  int32_t beyond = 0;
  for (int32_t y = 0; y < kLayerCentreY - 50; ++y)
    for (int32_t x = kLayerCentreX + 70; x < kLayerWidth; ++x) beyond += drawn(x, y);
  EXPECT_GT(beyond, 20) << "the edges crossing the eye plane are cut there, not dropped";
  saveFrame(colours, "gizmo_layer_fog_box.png");

  frame.showFogGizmos = false;
  drawFrame(frame);
  for (const uint32_t c : readColours()) ASSERT_EQ(c, 0u);
}

TEST_F(RasterGizmoRendererTest, TexturesFollowTheViewportAndTheSlotsAndStayAwayWhenReleased) {
  EXPECT_EQ(rtvCounter, kldx::RasterGizmoRenderer::kRtvCount);
  EXPECT_EQ(renderer->rtvBase, 0);
  ID3D12Resource* first = renderer->colourTexture().resource.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(renderer->idTexture().format, DXGI_FORMAT_R32_SINT);
  EXPECT_EQ(renderer->idTexture().width, kLayerWidth);
  // The same slot and size keep the textures.
  int32_t counter = 0;
  EXPECT_TRUE(renderer->prepare(false, counter));
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(renderer->colourTexture().resource.get(), first);
  // Another slot makes them anew there.
  counter = 5;
  EXPECT_TRUE(renderer->prepare(false, counter));
  EXPECT_EQ(counter, 8);
  EXPECT_EQ(renderer->rtvBase, 5);
  // An offline render drops them; a resize does not bring them back.
  counter = 5;
  EXPECT_TRUE(renderer->prepare(true, counter));
  EXPECT_EQ(counter, 5);
  EXPECT_FALSE(renderer->colourTexture().resource);
  renderer->setViewportSize(100, 50);
  EXPECT_FALSE(renderer->colourTexture().resource);
  drawFrame(true, true);  // draws nothing without textures
  EXPECT_TRUE(renderer->prepare(false, counter));
  EXPECT_EQ(renderer->idTexture().width, 100);
  EXPECT_EQ(renderer->idTexture().height, 50);
}

}  // namespace
