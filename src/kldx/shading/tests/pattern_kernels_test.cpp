/*
 * Single pattern nodes are evaluated at chosen uv points and their colours compared with values
 * worked out by hand. Most tests have a small lambda that turns a point and an expected colour
 * into a NodeCase, and expectCases runs the list. The tile test builds its nodes itself, because
 * it also has to set the node's pattern string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "node_case.h"

namespace {

using kldx::ShadingNode;
using kldx_test::NodeCase;

// Adds nothing to the shared fixture; it only gives these tests their suite name.
class PatternKernels : public kldx_test::NodeCaseFixture {};


TEST_F(PatternKernels, GridLinesSitOnTheTileEdges) {
  const auto at = [](float u, float v, const std::array<float, 4>& expected) {
    return NodeCase{"TexGrid",
                    {{"line_color", kldx_test::kRed}, {"fill_color", kldx_test::kBlue}, {"u_width", {0.2f}},
                     {"v_width", {0.1f}, true}},
                    expected, 4, "", {u, v, 0}};
  };
  // A line is centred on the tile edge, half its width on either side. In v the half width is
  // 0.05, so 0.96, at 0.04 from the edge, is line and 0.93, at 0.07, is fill. At u = -0.95 the
  // fraction is 0.05, within 0.1.
  expectCases({at(2.05f, 0.5f, kldx_test::kRed), at(0.5f, 0.5f, kldx_test::kBlue), at(0.5f, 0.96f, kldx_test::kRed),
               at(0.5f, 0.93f, kldx_test::kBlue), at(-0.95f, 0.5f, kldx_test::kRed), at(0.89f, 0.5f, kldx_test::kBlue)});
}

TEST_F(PatternKernels, BulgesFallOffTowardsTheEdges) {
  const auto at = [](float u, float v, float width, float grey) {
    return NodeCase{"TexBulge", {{"u_width", {width}}, {"v_width", {width}}}, {grey, grey, grey, 1}, 4, "",
                    {u, v, 0}};
  };
  // Each axis rises from 0 at the edge to 1 at half the width, and the two are multiplied:
  // 0.1/0.25 × 0.05/0.25 = 0.4 × 0.2 = 0.08. A width of 0 gives full value instead of dividing by
  // zero.
  expectCases({at(0.125f, 0.5f, 0.5f, 0.5f), at(1.5f, 0.25f, 0.5f, 1), at(0.1f, 0.05f, 0.5f, 0.08f),
               at(0.01f, 0.5f, 0, 1)});
}

TEST_F(PatternKernels, ClothWeavesItsThreads) {
  const auto at = [](float u, float v, const std::array<float, 4>& expected) {
    return NodeCase{"TexCloth",
                    {{"gap_color", {0, 0, 0, 1}},
                     {"u_color", kldx_test::kRed},
                     {"v_color", kldx_test::kGreen, true},
                     {"u_width", {0.5f}},
                     {"v_width", {0.5f}}},
                    expected, 4, "", {u, v, 0}};
  };
  // Where threads cross, an even sum of cell numbers shows the u colour and an odd one the v
  // colour. Cells must be found by floor for this to hold below zero: (-0.5, -1.5) lies in cells
  // -1 and -2, sum -3, so green.
  expectCases({at(0.5f, 0.5f, kldx_test::kRed), at(1.5f, 0.5f, kldx_test::kGreen), at(0.1f, 0.5f, kldx_test::kRed),
               at(0.5f, 0.1f, kldx_test::kGreen), at(0.1f, 0.1f, {0, 0, 0, 1}), at(-0.5f, -1.5f, kldx_test::kGreen), at(-0.5f, -0.5f, kldx_test::kRed)});
}

TEST_F(PatternKernels, SwirlArmsTurnWithTheTwist) {
  const float pi = std::numbers::pi_v<float>;
  const auto at = [](float u, float v, float twist, float contrast, float amount, float grey) {
    return NodeCase{"TexSwirl",
                    {{"color1", {0, 0, 0, 1}},
                     {"color2", {1, 1, 1, 1}, true},
                     {"center_x", {0.5f}},
                     {"center_y", {0.5f}},
                     {"swirl_intensity", {1}},
                     {"twist", {twist}},
                     {"color_contrast", {contrast}},
                     {"swirl_amount", {amount}}},
                    {grey, grey, grey, 1}, 4, "", {u, v, 0}};
  };
  // This point lies half a unit from the centre at an angle of π/12. The pattern is 0.5 + 0.5 sin
  // of twice the angle, so it starts from 0.75, and contrast spreads values about 0.5.
  const float c = 0.5f * std::cos(pi / 12), s = 0.5f * std::sin(pi / 12);
  expectCases({
      at(1, 0.5f, 0, 1, 1, 0.5f),
      at(0.5f + 0.5f * std::cos(pi / 4), 0.5f + 0.5f * std::sin(pi / 4), 0, 1, 1, 1),
      // Half a unit out, a twist of π/2 turns the arm by π/4.
      at(1, 0.5f, pi / 2, 1, 1, 1),
      // sin(π/6): 0.75, spread to 1 by contrast 2, halved by the amount.
      at(0.5f + c, 0.5f + s, 0, 2, 0.5f, 0.5f),
  });
}

// Two rows of two tiles, 1 wide and 0.5 high, the second shifted half a
// tile; mortar 0.1 wide.
TEST_F(PatternKernels, BerconTilesFollowTheirRows) {
  const std::array<float, 4> tile{0.8f, 0.4f, 0.2f, 1}, mortar{0.9f, 0.9f, 0.9f, 1};
  // Builds a new graph for each point, then sets the fixture's shared evaluation point. Colours
  // are compared exactly, so tile and mortar must not blend at a joint.
  const auto at = [&](float u, float v, const std::array<float, 4>& expected, int style = 0) {
    ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node("TexBerconTile", true);
    node.pattern = "0,1,1,1/0.5,1,1,1";
    for (const kldx_test::NodeSetting& s : std::vector<kldx_test::NodeSetting>{
             {"tile_style", {float(style)}}, {"tile_size", {1}}, {"tile_width", {1}}, {"tile_height", {0.5f}},
             {"edge_width", {0.1f}}, {"edge_height", {0.1f}}, {"noise_color1", tile}, {"noise_color2", mortar}}) {
      kldx_test::applySetting(node, s);
    }
    point.uvw = {u, v, 0};
    EXPECT_EQ(evaluate(node), expected) << u << " " << v << " style " << style;
  };
  // The first row has a joint at u = 1, so 0.98 is mortar. The shifted second row has its joints
  // at 0.5 and 1.5 and a tile centred on 1.0. The pattern repeats every 1.0 in v, so -0.75 reads
  // like 0.25. With style 1 the point at 0.98 is no longer on a joint.
  at(0.5f, 0.25f, tile);
  at(0.98f, 0.25f, mortar);
  at(0.5f, 0.48f, mortar);
  at(1.0f, 0.75f, tile);
  at(0.5f, 0.75f, mortar);
  at(1.5f, 0.75f, mortar);
  at(0.5f, 1.25f, tile);
  at(0.98f, -0.75f, mortar);
  at(0.98f, 0.25f, tile, 1);
}

}  // namespace
