// The grid overlay: the guides' mesh and the golden spiral's table, and the
// guide drawn into the gizmo colour texture on the software GPU as the
// settings say, over the gizmos or alone.
#include "kldx/gizmos/grid_overlay.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster_gizmo_fixture.h"

namespace {

using gizmo_layer_test::kLayerCentreX;
using gizmo_layer_test::kLayerCentreY;
using gizmo_layer_test::kLayerHeight;
using gizmo_layer_test::kLayerWidth;
using GridPoint = std::array<float, 2>;

bool nearGridPoint(const GridPoint& a, const GridPoint& b, float tolerance) {
  return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance;
}

TEST(GridGuides, TheFiveGuidesLieInOneMeshInGuideOrder) {
  kldx::RenderPassMesh mesh;
  std::array<KUtils::Table<kldx::RenderPass::DrawItem>, kldx::kGridGuideCount> guides;
  kldx::buildGridGuides(mesh, guides);
  ASSERT_EQ(mesh.vertices.count(), 630);
  ASSERT_EQ(mesh.indices.count(), 630);
  const std::array<std::array<uint32_t, 2>, 5> counts{{{8, 0}, {4, 8}, {606, 12}, {8, 618}, {4, 626}}};
  for (size_t k = 0; k < counts.size(); ++k) {
    ASSERT_EQ(guides[k].count(), 1) << k;
    EXPECT_EQ(guides[k][0].indexCount, counts[k][0]) << k;
    EXPECT_EQ(guides[k][0].startIndex, counts[k][1]) << k;
    EXPECT_EQ(guides[k][0].flags, 0u) << k;
  }
  for (int32_t i = 0; i < mesh.indices.count(); ++i) {
    ASSERT_EQ(mesh.indices[i], static_cast<uint32_t>(i));
    ASSERT_EQ(mesh.vertices[i].position[2], 0.0f);
    ASSERT_EQ(mesh.vertices[i].texcoord[0], 1.0f);
  }
  // The thirds and the golden sections as the guides draw them.
  EXPECT_FLOAT_EQ(mesh.vertices[0].position[1], -0.333f);
  EXPECT_FLOAT_EQ(mesh.vertices[618].position[1], -0.235f);
  EXPECT_FLOAT_EQ(mesh.vertices[626].position[0], 1.0f);
  // A second build starts over.
  kldx::buildGridGuides(mesh, guides);
  EXPECT_EQ(mesh.vertices.count(), 630);
  EXPECT_EQ(guides[4].count(), 1);
}

TEST(GridGuides, TheGoldenSpiralIsAChainOfSegmentsFromItsEyeOutwardsAndTheDivisions) {
  const std::vector<GridPoint>& points = kldx::goldenSpiralPoints();
  ASSERT_EQ(points.size(), 606u);
  for (const GridPoint& p : points) {
    ASSERT_EQ(std::round(p[0] * 1000.0f) / 1000.0f, p[0]);
    ASSERT_LE(std::abs(p[0]), 1.0f);
    ASSERT_LE(std::abs(p[1]), 1.0f);
  }
  // Pair 1, the outer end.
  EXPECT_TRUE(nearGridPoint(points[0], {-1.0f, -1.0f}, 1e-6f));
  EXPECT_TRUE(nearGridPoint(points[1], {-1.0f, -0.955f}, 1e-6f));
  // Pairs 2 to 292: each inner point is the previous pair's outer point.
  for (size_t pair = 2; pair < 292; ++pair) {
    ASSERT_EQ(points[2 * pair + 1], points[2 * pair - 2]) << pair;
  }
  // The last spiral pair reaches the outer end's inner point.
  EXPECT_EQ(points[582], points[1]);
  EXPECT_TRUE(nearGridPoint(points[583], {-0.998f, -0.91f}, 1.5e-3f));
  // The arcs meet where the golden rectangles' divisions do.
  for (const GridPoint& corner : std::vector<GridPoint>{{0.235f, 1.0f}, {1.0f, -0.235f}, {0.527f, -1.0f},
                                                        {0.235f, -0.527f}, {0.416f, -0.235f}, {0.527f, -0.416f},
                                                        {0.458f, -0.527f}, {0.416f, -0.458f}}) {
    bool found = false;
    for (size_t i = 2; i < 584 && !found; ++i) found = nearGridPoint(points[i], corner, 1e-6f);
    EXPECT_TRUE(found) << corner[0] << " " << corner[1];
  }
  // Pairs 293 to 303, the divisions from the smallest to the largest.
  EXPECT_TRUE(nearGridPoint(points[584], {0.441f, -0.458f}, 1e-6f));
  EXPECT_TRUE(nearGridPoint(points[585], {0.441f, -0.416f}, 1e-6f));
  EXPECT_TRUE(nearGridPoint(points[604], {0.235f, -1.0f}, 1e-6f));
  EXPECT_TRUE(nearGridPoint(points[605], {0.235f, 1.0f}, 1e-6f));
}

class GridOverlayTest : public gizmo_layer_test::RasterGizmoRendererTest {
 protected:
  // A frame of the layer with the grid `block`: with the gizmo passes
  // (showing the light when `light`) or the grid's step alone.
  void gridFrame(const kldx::GridOverlayBlock& block, bool withGizmos, bool light = false) {
    kldx::GizmoFrameInput frame;
    frame.lights = &gizmos->lightBuffer();
    frame.lightItems = &gizmos->lightGizmos();
    frame.showLights = light;
    frame.drawGizmos = withGizmos;
    frame.grid = &block;
    drawFrame(frame);
  }
  // Whether pixel (x, y) of the colour texture holds the grid's colour.
  static bool isGridColour(const std::vector<uint32_t>& colours, int32_t x, int32_t y) {
    return colours[static_cast<size_t>(y * kLayerWidth + x)] == 0xFF00FF00u;
  }
  static kldx::GridOverlayBlock guide(int32_t type) {
    kldx::GridOverlayBlock block;
    block.enabled = 1;
    block.type = type;
    block.color = {0.0f, 1.0f, 0.0f};
    return block;
  }
  void fillColour(const float rgba[4]) { wrapper->clearRenderTarget(renderer->colourTexture(), rgba); }
};

TEST_F(GridOverlayTest, TheCentralCrossIsDrawnWhereTheGuideSaysAndNothingElse) {
  gridFrame(guide(1), false);
  const std::vector<uint32_t> colours = readColours();
  int32_t drawn = 0;
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const uint32_t c = colours[static_cast<size_t>(y * kLayerWidth + x)];
      ASSERT_TRUE(c == 0u || c == 0xFF00FF00u) << x << " " << y;
      if (c != 0u) {
        ++drawn;
        // On the middle row or the middle column (a line between two pixel
        // rows fills one of them).
        ASSERT_TRUE(std::abs(x - kLayerCentreX) <= 1 || std::abs(y - kLayerCentreY) <= 1) << x << " " << y;
      }
    }
  }
  EXPECT_GE(drawn, kLayerWidth + kLayerHeight - 2);
  EXPECT_LE(drawn, kLayerWidth + kLayerHeight + 2);
}

TEST_F(GridOverlayTest, OffClearsTheTextureOnceAndLaterFramesLeaveIt) {
  gridFrame(guide(0), false);
  ASSERT_TRUE(isGridColour(readColours(), 10, kLayerHeight / 3));
  kldx::GridOverlayBlock off = guide(0);
  off.enabled = 0;
  gridFrame(off, false);
  for (const uint32_t c : readColours()) ASSERT_EQ(c, 0u);
  // Unchanged and off: whatever the texture holds stays.
  const float red[4] = {1, 0, 0, 1};
  fillColour(red);
  gridFrame(off, false);
  EXPECT_EQ(readColours()[5], 0xFF0000FFu);
  // A change of the width alone, still off, clears it once more.
  off.lineWidth = 3;
  gridFrame(off, false);
  EXPECT_EQ(readColours()[5], 0u);
}

TEST_F(GridOverlayTest, TheGuideIsDrawnOverTheGizmosAndSwitchingOffKeepsTheGizmosOfThatFrame) {
  addLight({0, 0, -10});
  gridFrame(guide(1), true, true);
  std::vector<uint32_t> colours = readColours();
  const std::vector<int32_t> ids = readIds();
  // The light's circle, 20 pixels around the centre, and the cross.
  EXPECT_EQ(at(ids, kLayerCentreX - 20, kLayerCentreY), gizmo_layer_test::kLayerLightId);
  bool lightColourKept = false;
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const uint32_t c = colours[static_cast<size_t>(y * kLayerWidth + x)];
      if (at(ids, x, y) != -1 && c != 0u && c != 0xFF00FF00u) lightColourKept = true;
    }
  }
  EXPECT_TRUE(lightColourKept);
  EXPECT_TRUE(isGridColour(colours, 3, kLayerCentreY) || isGridColour(colours, 3, kLayerCentreY - 1));
  // Switched off in a frame that draws the light: the frame's clear took
  // the guide, and the light stays.
  kldx::GridOverlayBlock off = guide(1);
  off.enabled = 0;
  gridFrame(off, true, true);
  colours = readColours();
  EXPECT_FALSE(isGridColour(colours, 3, kLayerCentreY) || isGridColour(colours, 3, kLayerCentreY - 1));
  int32_t lit = 0;
  for (const uint32_t c : colours) lit += c != 0u;
  EXPECT_GT(lit, 40);
}

TEST_F(GridOverlayTest, BothFlipsMirrorTheSpiralIntoTheOppositeCorner) {
  // The largest division, x = 0.235, lies right of the centre; mirrored it
  // lies left of it.
  const int32_t right = static_cast<int32_t>((0.235f + 1.0f) / 2.0f * kLayerWidth);
  const int32_t left = kLayerWidth - 1 - right;
  const auto columnDrawn = [this](int32_t x) {
    const std::vector<uint32_t> colours = readColours();
    int32_t rows = 0;
    for (int32_t y = 0; y < kLayerHeight; ++y) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (isGridColour(colours, x + dx, y)) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  gridFrame(guide(2), false);
  EXPECT_GE(columnDrawn(right), kLayerHeight - 2);
  EXPECT_LT(columnDrawn(left), kLayerHeight / 2);
  kldx::GridOverlayBlock flipped = guide(2);
  flipped.flipHorizontal = 1;
  flipped.flipVertical = 1;
  gridFrame(flipped, false);
  EXPECT_GE(columnDrawn(left), kLayerHeight - 2);
  EXPECT_LT(columnDrawn(right), kLayerHeight / 2);
}

TEST_F(GridOverlayTest, AResizedViewportKeepsTheGuidesSpanningIt) {
  renderer->setViewportSize(128, 96);
  EXPECT_EQ(renderer->gridOverlay.width, 128);
  gridFrame(guide(4), false);
  const std::vector<uint8_t> bytes = kldx_test::readTexture(*wrapper, renderer->colourTexture(), 4);
  const uint32_t pitch = (128 * 4 + 255u) & ~255u;
  const auto colourAt = [&](int32_t x, int32_t y) {
    uint32_t c = 0;
    std::memcpy(&c, &bytes[y * pitch + static_cast<uint32_t>(x) * 4], 4);
    return c;
  };
  // The diagonals reach the corners of the new size.
  EXPECT_EQ(colourAt(0, 0), 0xFF00FF00u);
  EXPECT_EQ(colourAt(127, 95), 0xFF00FF00u);
  EXPECT_EQ(colourAt(127, 0), 0xFF00FF00u);
  EXPECT_EQ(colourAt(64, 10), 0u);
}

TEST_F(GridOverlayTest, AGuideNumberOutsideTheFiveDrawsNothing) {
  gridFrame(guide(7), false);
  for (const uint32_t c : readColours()) ASSERT_EQ(c, 0u);
}

}  // namespace
