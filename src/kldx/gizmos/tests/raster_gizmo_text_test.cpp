// The gizmo layer's special and text passes on the software GPU: the
// readout panel and its glyphs drawn beside the dragged manipulator from
// the font atlas, the placement markers, and a full frame saved for a
// person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "raster_gizmo_fixture.h"

namespace {

using gizmo_layer_test::kLayerCentreX;
using gizmo_layer_test::kLayerCentreY;
using gizmo_layer_test::kLayerHeight;
using gizmo_layer_test::kLayerWidth;

constexpr int32_t kTextAtlasSide = 256;
constexpr uint32_t kTextAtlasFrameTexel = 0xFF404040u;

class RasterGizmoTextTest : public gizmo_layer_test::RasterGizmoRendererTest {
 protected:
  // An atlas whose glyph rectangles are opaque white (blanks excepted) and
  // whose frame corner is dark grey.
  void uploadAtlas() {
    std::vector<uint32_t> texels(kTextAtlasSide * kTextAtlasSide, 0u);
    for (const auto& [c, g] : renderer->readout.glyphs) {
      if (c == ' ' || c == kldx::GizmoReadout::kSpacer) continue;
      for (int32_t y = static_cast<int32_t>(g.y); y < static_cast<int32_t>(g.y + g.height); ++y) {
        for (int32_t x = static_cast<int32_t>(g.x); x < static_cast<int32_t>(g.x + g.width); ++x) {
          texels[static_cast<size_t>(y * kTextAtlasSide + x)] = 0xFFFFFFFFu;
        }
      }
    }
    for (int32_t y = 240; y < kTextAtlasSide; ++y) {
      for (int32_t x = 240; x < kTextAtlasSide; ++x) {
        texels[static_cast<size_t>(y * kTextAtlasSide + x)] = kTextAtlasFrameTexel;
      }
    }
    renderer->uploadFontTexture(texels.data(), texels.size() * 4, kTextAtlasSide, kTextAtlasSide);
  }
  // The move tool dragging handle 1 of a manipulator 10 units ahead, the
  // mouse on the gizmo origin.
  static kldx::GizmoDisplayState dragging() {
    kldx::GizmoDisplayState shown;
    shown.tool = kldx::kToolMove;
    shown.handle = 1;
    shown.visible = 1;
    shown.dragging = 1;
    shown.origin = {0, 0, -10};
    shown.mousePixel = {static_cast<float>(kLayerCentreX), static_cast<float>(kLayerCentreY)};
    shown.readoutSwitches = {1, 0};
    return shown;
  }
  void drawShown(const kldx::GizmoDisplayState& shown, bool manipulator = true) {
    kldx::GizmoFrameInput frame;
    frame.showManipulator = manipulator;
    drawFrameOf(frame, shown);
  }
  // One frame, run before the next one writes its descriptors over it.
  void drawFrameOf(const kldx::GizmoFrameInput& frame, const kldx::GizmoDisplayState& shown) {
    wrapper->resetDescriptorOffset();
    // The render core hands the readout values apart from the display state.
    renderer->setReadoutValues({shown.readoutValues, shown.readoutSwitches});
    renderer->render(camera, frame, shown);
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
  }
  static uint32_t colourAt(const std::vector<uint32_t>& colours, int32_t x, int32_t y) {
    return colours[static_cast<size_t>(y * kLayerWidth + x)];
  }
};

TEST_F(RasterGizmoTextTest, TheReadoutPanelAndItsGlyphsAreDrawnBesideTheAnchor) {
  uploadAtlas();
  EXPECT_EQ(renderer->fontTexture().state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  kldx::GizmoDisplayState shown = dragging();
  drawShown(shown);
  shown.readoutValues[0] = {1.5f, 0, 0};
  drawShown(shown);
  EXPECT_EQ(renderer->readout.text, "$  X: 1.50$m\nDist: 1.50$m");
  const std::vector<uint32_t> colours = readColours();
  // The text starts 30 pixels right of and below the anchor (the origin);
  // the panel's corner lies 3 pixels left of and 1 above it.
  const int32_t textX = kLayerCentreX + 30, textY = kLayerCentreY + 30;
  EXPECT_EQ(colourAt(colours, textX - 1, textY + 1), kTextAtlasFrameTexel);
  // "X" after the spacer and two blanks, on the first line (rows 3 to 12
  // below the text origin), tinted red; the blanks show the panel.
  const uint32_t x = colourAt(colours, textX + 15 + 2, textY + 8);
  EXPECT_EQ(x & 0xFFu, 255u);
  EXPECT_LT((x >> 8) & 0xFFu, 128u);
  EXPECT_EQ(colourAt(colours, textX + 4, textY + 8), kTextAtlasFrameTexel);
  // "D" of the second line, 13 pixels lower, in white.
  EXPECT_EQ(colourAt(colours, textX + 2, textY + 21), 0xFFFFFFFFu);
  // Nothing of the readout left of the panel.
  EXPECT_EQ(colourAt(colours, textX - 6, textY + 8), 0u);
}

TEST_F(RasterGizmoTextTest, NoReadoutWithoutADragOrWithoutTheAtlas) {
  kldx::GizmoDisplayState shown = dragging();
  drawShown(shown);
  const int32_t textX = kLayerCentreX + 30, textY = kLayerCentreY + 30;
  EXPECT_EQ(colourAt(readColours(), textX - 1, textY + 1), 0u);
  uploadAtlas();
  shown.dragging = 0;
  drawShown(shown);
  EXPECT_EQ(colourAt(readColours(), textX - 1, textY + 1), 0u);
  // A new drag with the mouse 20 pixels right of the gizmo moves the panel
  // with it.
  shown.dragging = 1;
  shown.mousePixel[0] += 20;
  drawShown(shown);
  const std::vector<uint32_t> colours = readColours();
  EXPECT_EQ(colourAt(colours, textX - 1, textY + 1), 0u);
  EXPECT_EQ(colourAt(colours, textX + 20 - 1, textY + 1), kTextAtlasFrameTexel);
}

TEST_F(RasterGizmoTextTest, TheGridOverlaysPassCarriesItsDebugNames) {
  renderer->setViewportSize(128, 96);
  EXPECT_EQ(gpu::testing::debugName(renderer->gridOverlay.pass->rootSignature.get()), "gridOverlayPass");
  EXPECT_EQ(gpu::testing::debugName(renderer->gridOverlay.pass->pipelineState.get()), "gridOverlayPipelineState");
}

TEST_F(RasterGizmoTextTest, AShortAtlasIsRefused) {
  const std::vector<uint32_t> texels(16, 0u);
  renderer->uploadFontTexture(texels.data(), texels.size() * 4, kTextAtlasSide, kTextAtlasSide);
  EXPECT_EQ(renderer->fontTexture().resource, nullptr);
}

TEST_F(RasterGizmoTextTest, PlacementMarkersAreDrawnAtThePlacementPointAndAnUnknownKindDrawsNothing) {
  kldx::GizmoDisplayState shown;
  shown.placementMarker = 1;
  shown.placementPoint = {-2, 0, -10};
  drawShown(shown, false);
  std::vector<uint32_t> colours = readColours();
  // The sphere, 0.08 units of 100 pixels across, 25.6 pixels left of the
  // centre; smoothed into the colour texture.
  EXPECT_NE(colourAt(colours, kLayerCentreX - 26, kLayerCentreY), 0u);
  EXPECT_EQ(colourAt(colours, kLayerCentreX, kLayerCentreY), 0u);
  for (const int32_t id : readIds()) ASSERT_EQ(id, -1);
  shown.placementMarker = 4;
  drawShown(shown, false);
  for (const uint32_t c : readColours()) ASSERT_EQ(c, 0u);
}

TEST_F(RasterGizmoTextTest, AFrameWithTheGizmosTheManipulatorItsReadoutAndTheSpiralIsSavedForAPerson) {
  uploadAtlas();
  addLight({-3, 2, -10});
  kldx::GizmoDisplayState shown = dragging();
  shown.handle = 0;
  shown.dragging = 0;
  kldx::GridOverlayBlock spiral;
  spiral.enabled = 1;
  spiral.type = 2;
  spiral.color = {0, 0, 1};
  // A camera left of the gizmo looking along +X, a clipper below it.
  std::vector<kldx::CameraGizmoRecord> cameras(1);
  const float cameraFrame[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, -6, -2, -14};
  std::copy(std::begin(cameraFrame), std::end(cameraFrame), cameras[0].transform);
  cameras[0].objectId = 31;
  cameras[0].verticalFov = 1.0f;
  cameras[0].aspect = 1.5f;
  std::vector<kldx::ClipperGizmoRecord> clippers(1);
  const float clipperFrame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -2, -4, -12};
  std::copy(std::begin(clipperFrame), std::end(clipperFrame), clippers[0].transform);
  clippers[0].objectId = 32;
  clippers[0].enabled = 1;
  kldx::GizmoFrameInput frame;
  frame.lights = &gizmos->lightBuffer();
  frame.lightItems = &gizmos->lightGizmos();
  frame.cameras = cameras;
  frame.clippers = clippers;
  frame.showLights = true;
  frame.showCameras = true;
  frame.showClippers = true;
  frame.showManipulator = true;
  frame.grid = &spiral;
  drawFrameOf(frame, shown);
  shown.handle = 1;
  shown.dragging = 1;
  drawFrameOf(frame, shown);
  shown.readoutValues[0] = {0.75f, 0, 0};
  drawFrameOf(frame, shown);
  const std::vector<uint32_t> colours = readColours();
  saveFrame(colours, "gizmo_layer_readout_spiral.png");
  int32_t blue = 0;
  for (const uint32_t c : colours) blue += c == 0xFFFF0000u;
  EXPECT_GT(blue, kLayerWidth);
  EXPECT_NE(renderer->readout.text.find("0.75"), std::string::npos);
  int32_t cameraPixels = 0, clipperPixels = 0;
  for (const int32_t id : readIds()) {
    cameraPixels += id == 31;
    clipperPixels += id == 32;
  }
  EXPECT_GT(cameraPixels, 20);
  EXPECT_GT(clipperPixels, 20);
}

}  // namespace
