/*
 * Cellular, granite and leather textures are checked against distances to feature points that can
 * be worked out by hand. The first test clears the noise table, so the points sit at cell centres
 * and exact colours follow. The second keeps the table, derives one cell's point from its
 * gradient, and otherwise checks only relations that hold wherever the points lie.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "node_case.h"

namespace {

using kldx_test::NodeCase;

class CellularKernels : public kldx_test::NodeCaseFixture {};


// With low 0, middle 0.5 and high 1, a distance of 0 gives red, 0.5 green and 1 blue, with linear
// mixes between.
NodeCase cellularAt(std::array<float, 3> uvw, std::array<float, 4> expected, float size = 1, float spread = 1,
                    int type = 0) {
  return {"TexCellular",
          {{"center_color", kldx_test::kRed},
           {"edge_color", kldx_test::kGreen, true},
           {"bg_color", kldx_test::kBlue},
           {"size", {size}},
           {"spread", {spread}},
           {"type", {float(type)}},
           {"low", {0}},
           {"middle", {0.5f}},
           {"high", {1}}},
          expected,
          4,
          "",
          uvw};
}

// Without a table every feature point is its cell's centre.
TEST_F(CellularKernels, CellCentresWithoutATable) {
  noiseTable = nullptr;
  // At (1, 1, 0.5) the nearest centre is √0.5 = 0.707 away, which lies 0.414 of the way from
  // middle to high, so green mixes into blue by t.
  const float t = std::sqrt(0.5f) * 2 - 1;
  // The components are the nearest distance, the second nearest and their difference: from u =
  // 0.75 the centres at 0.5 and 1.5 are 0.25 and 0.75 away.
  NodeCase components = cellularAt({0.75f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.5f});
  components.output = "components";
  components.size = 3;
  // Type 1 colours by the difference, which is 0 midway between two centres, hence red. For
  // leather, u = 1.05 gives 0.55 - 0.45 = 0.1, under the threshold 0.2, so the crease shows; u =
  // 0.6 gives 0.8 and the cell colour.
  expectCases({
      cellularAt({0.5f, 0.5f, 0.5f}, kldx_test::kRed),
      cellularAt({0.75f, 0.5f, 0.5f}, {0.5f, 0.5f, 0, 1}),
      cellularAt({1, 0.5f, 0.5f}, kldx_test::kGreen),
      cellularAt({1, 1, 0.5f}, {0, 1 - t, t, 1}),
      cellularAt({1, 0.5f, 0.5f}, kldx_test::kRed, 1, 1, 1),
      // Size 2 halves q, spread 0.5 doubles v: F1 0.25 reads 0.5.
      cellularAt({1.5f, 1, 1}, kldx_test::kGreen, 2, 0.5f),
      components,
      {"TexGranite",
       {{"color1_tex", kldx_test::kRed}, {"filler_color_tex", kldx_test::kBlue}, {"cell_size", {1}}, {"density", {1}}},
       kldx_test::kRed, 4, "", {0.6f, 0.5f, 0.5f}},
      {"TexGranite",
       {{"color1_tex", kldx_test::kRed}, {"filler_color_tex", kldx_test::kBlue}, {"cell_size", {1}}, {"density", {1}}},
       kldx_test::kBlue, 4, "", {1, 0.5f, 0.5f}},
      {"TexLeather",
       {{"cell_color", {0.5f, 0.3f, 0.1f}}, {"crease_color", {0.1f, 0.1f, 0.1f}}, {"size", {1}}, {"creases", {1}},
        {"threshold", {0.2f}}},
       {0.1f, 0.1f, 0.1f, 1}, 4, "", {1.05f, 0.5f, 0.5f}},
      {"TexLeather",
       {{"cell_color", {0.5f, 0.3f, 0.1f}}, {"crease_color_tex", {1, 1, 1, 1}, true}, {"crease_color_tex_mult", {0.5f}},
        {"size", {1}}, {"creases", {1}}, {"threshold", {0.2f}}},
       {0.5f, 0.5f, 0.5f, 1}, 4, "", {1.05f, 0.5f, 0.5f}},
      {"TexLeather",
       {{"cell_color", {0.5f, 0.3f, 0.1f}}, {"crease_color", {0.1f, 0.1f, 0.1f}}, {"size", {1}}, {"creases", {1}},
        {"threshold", {0.2f}}},
       {0.5f, 0.3f, 0.1f, 1}, 4, "", {0.6f, 0.5f, 0.5f}},
  });
}

// With the device table the first cell's point moves by half its gradient.
TEST_F(CellularKernels, FeaturePointsFollowTheDeviceTable) {
  const std::array<float, 3> g = kldx_test::tableGradient(noise, 0, 0, 0);
  const std::array<float, 3> feature{0.5f + 0.5f * g[0], 0.5f + 0.5f * g[1], 0.5f + 0.5f * g[2]};
  // The expected value stays empty because only the settings of this case are used; the node is
  // evaluated directly below.
  NodeCase atPoint = cellularAt(feature, {});
  atPoint.output = "components";
  atPoint.size = 3;
  kldx::ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node("TexCellular", true, "components");
  for (const kldx_test::NodeSetting& s : atPoint.settings) kldx_test::applySetting(node, s);
  point.uvw = feature;
  EXPECT_NEAR(evaluate(node)[0], 0.0f, 1e-6f);

  // An 8 x 8 grid, u from 0.3 to 2.89 and v from 0.2 to 3.07, crosses several cells.
  std::set<float> seen;
  for (int i = 0; i < 64; ++i) {
    point.uvw = {0.3f + 0.37f * static_cast<float>(i % 8), 0.2f + 0.41f * static_cast<float>(i / 8), 0.5f};
    const Color4 d = evaluate(node);
    EXPECT_GE(d[0], 0.0f);
    EXPECT_LE(d[0], d[1]);
    EXPECT_NEAR(d[2], d[1] - d[0], 1e-6f);
    seen.insert(d[0]);
  }
  // Unit gradients put every point half a cell from its centre; the
  // distances vary with the points.
  EXPECT_GT(seen.size(), 8u);
}

}  // namespace
