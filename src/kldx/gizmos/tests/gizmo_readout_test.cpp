// The manipulator readout: the lines, labels and numbers a drag shows, the
// glyph table of the atlas, the panel kept on the screen and the quads of
// panel and glyphs.
#include "kldx/gizmos/gizmo_readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A string rather than a char, so that + joins it to the literals in the cases instead of moving a
// pointer.
const std::string kReadoutDegree(1, kldx::GizmoReadout::kDegreeSign);

// One readout with its inputs and expected text. `start` and `current` hold the values of the
// tool's own group before and during the drag, and `text` uses '$' for the zero-width spacer
// glyph.
struct ReadoutCase {
  const char* name;
  int32_t tool;
  int32_t handle;
  KUtils::Vector start;
  KUtils::Vector current;
  uint8_t showDeltas;
  uint8_t showDeltasAlways;
  float unitScale;
  // With 1 a ring at -30 degrees reads 330.00, with 0 it reads 30.00.
  uint8_t turnDirection;
  std::string text;
};

// A readout of `c` after a drag start with the start values.
kldx::GizmoReadout readoutOf(const ReadoutCase& c) {
  kldx::GizmoReadout r;
  r.shown.tool = c.tool;
  r.shown.handle = c.handle;
  r.shown.turnDirection = c.turnDirection;
  r.shown.readoutSwitches = {c.showDeltas, c.showDeltasAlways};
  r.shown.readoutUnitScale = c.unitScale;
  // Each tool reads its own group of readoutValues, so the values of a case must go into the group
  // that matches its tool.
  const size_t group = c.tool == kldx::kToolRotate  ? kldx::GizmoReadout::kRotation
                       : c.tool == kldx::kToolScale ? kldx::GizmoReadout::kScale
                       : c.tool == kldx::kToolMovePivot ? kldx::GizmoReadout::kPivot
                                                        : kldx::GizmoReadout::kPosition;
  // The start values have to be in place before startDrag, which records them for the distances,
  // ratios and deltas. Only then may the current values replace them.
  r.shown.readoutValues[group] = c.start;
  kldx::CameraRecord camera{};
  r.startDrag({0, 0}, camera, 1.0f);
  r.shown.readoutValues[group] = c.current;
  r.layoutText({0, 0});
  return r;
}

TEST(GizmoReadoutText, LinesLabelsAndValuesFollowTheToolTheHandleAndTheSwitches) {
  // The last line sums up the drag. For moves it is the length from the start: 9.999 and -3.2 give
  // sqrt(99.98 + 10.24) = 10.50. For scales it is the product of the ratios to the start: 3 / 2 =
  // 1.50 on one axis, 2 * 4 = 8.00 on a plane. Positions show the current value unless deltas are
  // on, so X reads 3.00 while Dist reads 3 - 1 = 2.00. The unit scale picks the suffix and leaves
  // the number as it is. Spacers and blanks line up the axis labels with the longer label of the
  // last line.
  const std::vector<ReadoutCase> cases{
      {"move along X with deltas", 2, 1, {0, 0, 0}, {1.5f, 0, 0}, 1, 0, 1.0f, 1, "$  X: 1.50$m\nDist: 1.50$m"},
      {"plane values share a field", 2, 4, {0, 0, 0}, {9.999f, -3.2f, 0}, 0, 0, 1.0f, 1,
       "$  X: 10.00$m\n$  Y: -3.20$m\nDist: 10.50$m"},
      {"exactly ten counts two digits", 2, 3, {0, 0, 0}, {0, 0, 10.0f}, 0, 0, 1.0f, 1,
       "$  Z: 10.00$m\nDist: 10.00$m"},
      {"an unknown unit", 2, 2, {0, 0, 0}, {0, 2.0f, 0}, 0, 0, 0.5f, 1, "$  Y: 2.00$units\nDist: 2.00$units"},
      {"inches", 2, 1, {0, 0, 0}, {1.0f, 0, 0}, 0, 0, 0.0254f, 1, "$  X: 1.00$\"\nDist: 1.00$\""},
      {"miles, not exact in a float", 2, 1, {0, 0, 0}, {1.0f, 0, 0}, 0, 0, 1609.344f, 1, "$  X: 1.00$mi\nDist: 1.00$mi"},
      {"a tiny negative value", 2, 1, {0, 0, 0}, {-0.004f, 0, 0}, 0, 0, 1.0f, 1, "$  X: 0.00$m\nDist: 0.00$m"},
      {"positions without deltas", 2, 1, {1, 0, 0}, {3.0f, 0, 0}, 0, 0, 1.0f, 1, "$  X: 3.00$m\nDist: 2.00$m"},
      {"a ring with deltas", 3, 8, {0, 0, 0}, {-30.0f, 0, 0}, 1, 0, 1.0f, 1, "X: 330.00$" + kReadoutDegree},
      {"a ring turning back", 3, 8, {0, 0, 0}, {-30.0f, 0, 0}, 1, 0, 1.0f, 0, "X: 30.00$" + kReadoutDegree},
      {"a ring without deltas", 3, 9, {0, 0, 0}, {0, 45.0f, 0}, 0, 0, 1.0f, 1,
       "$$$$   X:  0.00$" + kReadoutDegree + "\n$$$$   Y: 45.00$" + kReadoutDegree + "\n$$$$   Z:  0.00$" +
           kReadoutDegree + "\nAngle:  0.00$" + kReadoutDegree},
      {"the trackball has no angle line", 3, 12, {0, 0, 0}, {10, 20, 30}, 0, 0, 1.0f, 1,
       "X: 10.00$" + kReadoutDegree + "\nY: 20.00$" + kReadoutDegree + "\nZ: 30.00$" + kReadoutDegree},
      {"scale axis, all deltas", 4, 13, {1, 1, 1}, {2, 1, 1}, 0, 1, 1.0f, 1, "X: 2.00"},
      {"scale axis, values with deltas", 4, 14, {1, 2, 1}, {1, 3, 1}, 1, 0, 1.0f, 1, "$$   Y: 3.00\nScale: 1.50"},
      {"scale axis, values", 4, 13, {1, 1, 1}, {2, 1, 1}, 0, 0, 1.0f, 1,
       "$$   X: 2.00\n$$   Y: 1.00\n$$   Z: 1.00\nScale: 2.00"},
      {"scale plane, deltas", 4, 18, {1, 1, 1}, {1, 2, 4}, 1, 0, 1.0f, 1, "$$   Y: 2.00\n$$   Z: 4.00\nScale: 8.00"},
      {"pivot positions", 5, 2, {0, 1, 0}, {0, 4, 0}, 1, 0, 0.01f, 1, "$  Y: 4.00$cm\nDist: 3.00$cm"},
      {"pivot deltas with several objects", 5, 2, {0, 1, 0}, {0, 4, 0}, 0, 1, 0.01f, 1,
       "$  Y: 3.00$cm\nDist: 3.00$cm"},
  };
  for (const ReadoutCase& c : cases) EXPECT_EQ(readoutOf(c).text, c.text) << c.name;
}

TEST(GizmoReadoutText, TheAngleLineIsTheArcInDegreesAndTheTextSitsBesideTheAnchor) {
  ReadoutCase c{"", 3, 10, {0, 0, 0}, {0, 0, 0}, 0, 0, 1.0f, 1, ""};
  kldx::GizmoReadout r;
  r.shown.tool = 3;
  r.shown.handle = 10;
  r.shown.arcStart = 0.0f;
  // The arc runs to -90 degrees, which the line shows as 360 - 90 = 270.
  r.shown.arcEnd = -std::numbers::pi_v<float> / 2;
  // Set by hand because this test lays out the text without a startDrag, which would otherwise
  // compute the offset.
  r.anchorOffset = {0.1f, -0.1f};
  r.layoutText({0.25f, 0.5f});
  EXPECT_NE(r.text.find("Angle: 270.00$" + kReadoutDegree), std::string::npos) << r.text;
  // The text starts at anchor plus offset, moved 30 pixels right and down. A pixel is 2 / 1280
  // wide in screen coordinates that run from -1 to 1, so x is 0.25 + 0.1 + 0.046875 = 0.396875.
  EXPECT_FLOAT_EQ(r.textOrigin[0], 0.25f + 0.1f + 30.0f * 2.0f / 1280.0f);
  EXPECT_FLOAT_EQ(r.textOrigin[1], 0.5f - 0.1f - 30.0f * 2.0f / 720.0f);
  // One colour index for each line: 0 to 2 for X, Y and Z, and 3 for the angle line.
  EXPECT_EQ(r.lineColours, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(readoutOf(c).text.starts_with("$$$$   X: "));
}

TEST(GizmoReadoutGlyphs, TheTableMatchesTheAtlasRows) {
  const kldx::GizmoReadout r;
  const auto is = [&r](char c, float x, float y, float w, float h, float d) {
    const kldx::ReadoutGlyph& g = r.glyphs.at(c);
    EXPECT_EQ(g.x, x) << c;
    EXPECT_EQ(g.y, y) << c;
    EXPECT_EQ(g.width, w) << c;
    EXPECT_EQ(g.height, h) << c;
    EXPECT_EQ(g.descent, d) << c;
  };
  is('0', 0, 0, 6, 10, 0);
  is('9', 54, 0, 6, 10, 0);
  is('A', 0, 11, 7, 10, 0);
  is('B', 7, 11, 6, 10, 0);
  // The glyphs of a row lie side by side without gaps, so x is the sum of the widths before it: A
  // to P add up to 102.
  is('Q', 7 + 6 + 7 + 7 + 6 + 6 + 7 + 7 + 4 + 5 + 6 + 5 + 8 + 7 + 8 + 6, 11, 8, 12, 2);
  is('a', 0, 22, 6, 11, 0);
  is('g', 6 + 6 + 5 + 6 + 6 + 4, 22, 6, 13, 2);
  is('-', 0, 34, 6, 11, 0);
  is(',', 6 + 2, 34, 3, 13, 2);
  is(kldx::GizmoReadout::kSpacer, 6 + 2 + 3 + 2 + 2 + 4 + 5 + 4 + 4 + 7 + 7 + 4 + 4 + 5 + 5 + 3 + 8 + 8 + 6 + 4 + 4 + 6,
     34, 0, 10, -1);
  // The line break has an entry of its own with no width, so looking it up while walking a text
  // succeeds.
  EXPECT_EQ(r.glyphs.at('\n').height, 10.0f);
  EXPECT_EQ(r.glyphs.at('\n').width, 0.0f);
  EXPECT_EQ(r.glyphs.count('#'), 0u);
  // 'y' stands on the baseline, unlike the other descenders.
  float x = 0;
  for (char c = 'a'; c < 'y'; ++c) x += r.glyphs.at(c).width;
  is('y', x, 22, 6, 11, 0);
  is('x', x - 6, 22, 6, 13, 2);
}

TEST(GizmoReadoutPanel, NinePanelQuadsThenOneQuadPerGlyphAndTheSpacerIsAOnePixelGap) {
  kldx::GizmoReadout r;
  r.viewportWidth = 200;
  r.viewportHeight = 100;
  r.text = "$1\nA";
  r.lineColours = {0, 3};
  // A pixel is 0.01 wide and 0.02 high here, which lets the expectations below be written as pixel
  // counts times px and py.
  r.pixelX = 2.0f / 200.0f;
  r.pixelY = 2.0f / 100.0f;
  r.textOrigin = {0.0f, 0.0f};
  kldx::RenderPassMesh mesh;
  r.buildPanel(mesh);
  ASSERT_EQ(mesh.vertices.count(), 36);
  ASSERT_EQ(mesh.indices.count(), 54);
  // Longest line "$1": 0 + 1 + 6 + 1, less the letter spacing: c = 7; two
  // lines: b = 10 + 13.
  const float px = r.pixelX, py = r.pixelY;
  // The panel starts 3 pixels left of the text origin and 1 pixel above it. Y grows upwards, so
  // the lower edge is negative.
  EXPECT_FLOAT_EQ(mesh.vertices[0].position[0], -3 * px);
  EXPECT_FLOAT_EQ(mesh.vertices[0].position[1], 1 * py);
  const kldx::PassVertex& last = mesh.vertices[35];
  // The panel is 8 pixels wider and higher than the text: 7 + 8 = 15 wide from -3 ends at 12, and
  // 23 + 8 = 31 high from 1 ends at -30.
  EXPECT_FLOAT_EQ(last.position[0], (7 + 8 - 3) * px);
  EXPECT_FLOAT_EQ(last.position[1], (-(23 + 8) + 1) * py);
  EXPECT_FLOAT_EQ(last.texcoord[0], 1.0f);
  EXPECT_FLOAT_EQ(mesh.vertices[0].texcoord[1], 240.0f / 256.0f);
  EXPECT_EQ(mesh.indices[0], 0u);
  EXPECT_EQ(mesh.indices[5], 3u);

  // Appends to the mesh that buildPanel filled, so the glyph vertices start at 36. The line break
  // in the text adds no quad, which leaves three.
  r.buildGlyphs(mesh);
  ASSERT_EQ(mesh.vertices.count(), 36 + 3 * 4);
  const kldx::PassVertex* spacer = &mesh.vertices[36];
  const kldx::PassVertex* one = &mesh.vertices[40];
  const kldx::PassVertex* a = &mesh.vertices[44];
  EXPECT_FLOAT_EQ(spacer[1].position[0] - spacer[0].position[0], 0.0f);
  // The spacer has width 0, so only the letter spacing of 1 pixel moves the digit; it spans 1 to 1
  // + 6 = 7.
  EXPECT_FLOAT_EQ(one[0].position[0], 1 * px);
  EXPECT_FLOAT_EQ(one[1].position[0], 7 * px);
  // The first baseline 13 pixels down; the digit stands on it.
  EXPECT_FLOAT_EQ(one[2].position[1], -13 * py);
  EXPECT_FLOAT_EQ(one[0].position[1], -3 * py);
  EXPECT_FLOAT_EQ(one[0].texcoord[0], 6.0f / 256.0f);
  // The second line starts over at x 0, 13 pixels lower, in colour 3.
  EXPECT_FLOAT_EQ(a[0].position[0], 0.0f);
  EXPECT_FLOAT_EQ(a[2].position[1], -26 * py);
  // The whole part of the coordinate carries the colour and the fraction the place in the atlas:
  // colour 3 plus 0 / 256 for 'A'.
  EXPECT_FLOAT_EQ(a[0].texcoord[0], 3.0f);
  EXPECT_FLOAT_EQ(a[0].texcoord[1], 11.0f / 256.0f);
  // The first glyph index refers to vertex 36, so indices count from the start of the whole mesh.
  EXPECT_EQ(mesh.indices[54], 36u);
}

TEST(GizmoReadoutPanel, APanelAtTheScreenEdgeMovesBackOntoTheScreen) {
  kldx::GizmoReadout r;
  r.text = "Dist: 1.50";
  r.textOrigin = {0.99f, 0.999f};
  kldx::RenderPassMesh mesh;
  r.buildPanel(mesh);
  // Starts one spacing below zero because the loop adds a spacing after each glyph, including the
  // last, which has none in the panel.
  float c = -r.letterSpacing;
  for (const char ch : r.text) c += r.glyphs.at(ch).width + r.letterSpacing;
  // buildPanel writes the corrected position back to textOrigin. The right edge lies c + 8 - 3 = c
  // + 5 pixels from the origin, so c + 10 leaves a margin of 5 pixels.
  EXPECT_FLOAT_EQ(r.textOrigin[0], 1.0f - (c + 10.0f) * r.pixelX);
  EXPECT_FLOAT_EQ(r.textOrigin[1], 1.0f - 6.0f * r.pixelY);
  r.textOrigin = {-1.5f, -0.99f};
  r.buildPanel(mesh);
  EXPECT_FLOAT_EQ(r.textOrigin[0], 8.0f * r.pixelX - 1.0f);
  // One line is 10 high, so the lower edge lies 10 + 8 - 1 = 17 pixels below the origin; 22 - 17
  // again leaves 5 pixels.
  EXPECT_FLOAT_EQ(r.textOrigin[1], -1.0f + (10.0f + 12.0f) * r.pixelY);
}

TEST(GizmoReadoutAnchor, TheAnchorIsTheOriginOnTheScreenAndTheDragStartTakesTheMouseOffset) {
  kldx::GizmoReadout r;
  kldx::CameraRecord camera{};
  camera.right[0] = 1;
  camera.up[1] = 1;
  camera.dir[2] = -1;
  camera.fov = std::numbers::pi_v<float> / 2;
  camera.renderWidth = 200;
  camera.renderHeight = 100;
  r.shown.origin = {5, 2.5f, -10};
  std::array<float, 2> anchor = r.computeAnchor({}, camera);
  // The field of view spans the width: 5 / 10 / tan(45 degrees) = 0.5. Vertically the 2:1 aspect
  // doubles 2.5 / 10 to 0.5 as well.
  EXPECT_FLOAT_EQ(anchor[0], 0.5f);
  EXPECT_FLOAT_EQ(anchor[1], 0.5f);
  // 90 gizmo pixels along X from the origin, at 1280 pixels across.
  const std::array<float, 2> beside = r.computeAnchor({1, 0, 0}, camera);
  EXPECT_NEAR(beside[0] - anchor[0], 90.0f * 2.0f / 1280.0f, 1e-5f);
  // Orthographic, 40 units across.
  r.shown.orthographicWidth = 40;
  anchor = r.computeAnchor({}, camera);
  // Half of 40 units is 20 across and, at 2:1, 10 upwards: 5 / 20 and 2.5 / 10 both give 0.25,
  // whatever the depth.
  EXPECT_FLOAT_EQ(anchor[0], 0.25f);
  EXPECT_FLOAT_EQ(anchor[1], 0.25f);
  r.shown.mousePixel = {150, 25};
  r.shown.readoutValues[0] = {1, 2, 3};
  r.startDrag(anchor, camera, 1.0f);
  // Pixel (150, 25) of 200 by 100 is (0.5, 0.5) on the screen, y being flipped. The offset is the
  // mouse minus the anchor.
  EXPECT_FLOAT_EQ(r.anchorOffset[0], 0.5f - 0.25f);
  EXPECT_FLOAT_EQ(r.anchorOffset[1], 0.5f - 0.25f);
  EXPECT_EQ(r.startValues[0].y, 2.0f);
}

}  // namespace
