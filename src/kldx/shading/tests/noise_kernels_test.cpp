/*
 * Evaluates the procedural noise nodes in two ways. With the noise table removed, the noise part
 * of each pattern becomes a known constant, so the expected colours can be worked out by hand.
 * With the table in place, the tests check properties instead: zero noise at integer points, the
 * table's own gradient next to a corner, and repeatable values within the range of the two
 * colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "node_case.h"

namespace {

using kldx_test::NodeCase;

class NoiseKernels : public kldx_test::NodeCaseFixture {};

const std::array<float, 4> kNoiseBlack{0, 0, 0, 1};
const std::array<float, 4> kNoiseWhite{1, 1, 1, 1};

// A node over black and white colour inputs (color1, color2 unless named).
NodeCase noiseCase(const char* type, std::vector<kldx_test::NodeSetting> settings, float grey,
                   std::array<float, 3> uvw = {}, const char* first = "color1", const char* second = "color2") {
  // Inserted in front, so a case's own settings are applied later and win. With black first and
  // white second, the expected grey is simply the share of the second colour.
  settings.insert(settings.begin(), {{first, kNoiseBlack}, {second, kNoiseWhite}});
  return {type, std::move(settings), {grey, grey, grey, 1}, 4, "", uvw};
}

TEST_F(NoiseKernels, WithoutATableEachFormReducesToItsSkeleton) {
  // Must come before expectCases(), which evaluates the nodes as it goes.
  noiseTable = nullptr;
  const float third = 1.0f / 3.0f;
  // Regular noise then reads 0.5. Between low 0.25 and high 0.75 that gives (0.5 - 0.25) / 0.5 =
  // 0.5, and below a low of 0.6 it gives 0. TexNoise lands halfway between its colours: 0.2 and 1
  // give 0.6. TexSimplexNoise scales 0.5 by its amplitude of 0.8 to 0.4, and gamma 2 takes the
  // square root of that.
  expectCases({
      noiseCase("TexNoiseMax", {{"type", {0}}, {"size", {1}}, {"low", {0}}, {"high", {1}}}, 0.5f),
      noiseCase("TexNoiseMax", {{"type", {1}}, {"iterations", {3}}, {"low", {0.25f}}, {"high", {0.75f}}}, 0.5f),
      noiseCase("TexNoiseMax", {{"type", {0}}, {"low", {0.6f}}, {"high", {0.8f}}}, 0),
      noiseCase("TexNoiseMax", {{"type", {0}}, {"low", {0.5f}}, {"high", {0}}}, 1),
      noiseCase("TexNoiseMax", {{"type", {2}}, {"low", {0}}, {"high", {1}}}, 0),
      {"TexNoise",
       {{"color1", {0.2f, 0.4f, 0.6f}}, {"color2", {1, 1, 1}}, {"octaves", {2}}, {"amplitude1", {1}}},
       {0.6f, 0.7f, 0.8f, 1}},
      {"TexNoise",
       {{"color1_tex", {1, 0, 0, 1}, true}, {"color1_tex_mult", {0.5f}}, {"color2", {1, 1, 1}}, {"octaves", {1}}},
       {0.75f, 0.5f, 0.5f, 1}},
      {"TexSimplexNoise", {{"amplitude", {0.8f}}, {"octaves", {3}}, {"ratio", {0.5f}}, {"gamma", {1}}},
       {0.4f, 0.4f, 0.4f, 1}},
      {"TexSimplexNoise", {{"amplitude", {0.8f}}, {"octaves", {3}}, {"ratio", {0.5f}}, {"gamma", {2}}},
       {std::sqrt(0.4f), std::sqrt(0.4f), std::sqrt(0.4f), 1}},
      // |sin(π / 6)| = 0.5: halfway from the vein (color2) to color1.
      noiseCase("TexMarbleMax", {{"size", {2}}, {"vein_width", {1}}}, 0.5f, {third, 0, 0}),
      noiseCase("TexMarbleMax", {{"size", {2}}, {"vein_width", {0.5f}}}, 0, {1, 0, 0}),
      noiseCase("TexMarbleMax", {{"size", {2}}, {"vein_width", {0}}}, 0, {third, 0, 0}),
      noiseCase("TexMarble",
                {{"ripples", {0.5f, 1, 1, 1}}, {"vein_width", {0.25f}}, {"diffusion", {0.5f}}, {"amplitude", {1}}},
                0.5f, {third, 0, 0}, "filler_color_tex", "vein_color_tex"),
      noiseCase("TexStucco", {{"size", {1}}, {"threshold", {0.4f}}, {"thickness", {0.2f}}}, 0.75f),
      noiseCase("TexSpeckle", {{"size", {1}}}, 0),
      noiseCase("TexSplat", {{"size", {1}}, {"iterations", {4}}, {"threshold", {0.5f}}, {"smoothing", {0}}}, 1),
      noiseCase("TexRock", {{"grain_size", {1}}, {"mix_ratio", {0.6f}}, {"diffusion", {0.2f}}}, 0.25f, {}, "color1_tex",
                "color2_tex"),
      noiseCase("TexSmoke", {{"size", {1}}, {"iterations", {3}}, {"exponent", {1}}}, 0),
      noiseCase("TexSmoke", {{"size", {1}}, {"iterations", {3}}, {"exponent", {0}}}, 1),
  });
}

TEST_F(NoiseKernels, GradientRunsThroughItsThreeColours) {
  noiseTable = nullptr;
  const auto at = [](float u, float v, std::vector<kldx_test::NodeSetting> settings, std::array<float, 4> expected) {
    // color2 is fed through a connected node while the other two are constants, so both kinds of
    // input are covered.
    settings.insert(settings.begin(), {{"color1", {1, 1, 1, 1}},
                                       {"color2", {0.2f, 0.4f, 0.6f, 1}, true},
                                       {"color3", {0, 0, 0, 1}},
                                       {"middle", {0.5f}},
                                       {"noise_size", {1}},
                                       {"noise_high", {1}}});
    return NodeCase{"TexGradient", std::move(settings), expected, 4, "", {u, v, 0}};
  };
  // The ramp runs from color3 at v = 0 through color2 at the middle, 0.5, to color1 at v = 1. So v
  // = 0.25 is half of color2, and 1.5 holds at color1 instead of wrapping. Type 1 measures from
  // the centre: (0.5, 0.5) gives color1, and a distance of 0.25 gives color2. In the last row a
  // turbulence of 0 pulls 0.75 down by the amount 0.25, to the middle.
  expectCases({
      at(0.9f, 0.25f, {}, {0.1f, 0.2f, 0.3f, 1}),
      at(0.1f, 0.75f, {}, {0.6f, 0.7f, 0.8f, 1}),
      at(0.5f, 1.5f, {}, {1, 1, 1, 1}),
      at(0.5f, 0.5f, {{"type", {1}}}, {1, 1, 1, 1}),
      at(0.5f, 0.25f, {{"type", {1}}}, {0.2f, 0.4f, 0.6f, 1}),
      // Regular noise reads its middle without a table, turbulence 0.
      at(0.9f, 0.25f, {{"noise_amount", {0.3f}}}, {0.1f, 0.2f, 0.3f, 1}),
      at(0.9f, 0.75f, {{"noise_amount", {0.25f}}, {"noise_type", {2}}}, {0.2f, 0.4f, 0.6f, 1}),
  });
}

TEST_F(NoiseKernels, EveryNoiseIsZeroOnTheLattice) {
  // Gradient noise vanishes at integer points because the offset to the corner is zero. The sizes
  // keep the point there: 3 / 0.5 is 6. The marble row gets |sin(3π)| = 0, the centre of a vein,
  // hence 1.
  const std::array<float, 3> lattice{3, -2, 5};
  expectCases({
      noiseCase("TexNoiseMax", {{"type", {0}}, {"size", {1}}, {"low", {0}}, {"high", {1}}}, 0.5f, lattice),
      noiseCase("TexNoiseMax", {{"type", {1}}, {"size", {0.5f}}, {"iterations", {5}}, {"low", {0}}, {"high", {1}}},
                0.5f, lattice),
      noiseCase("TexSpeckle", {{"size", {1}}}, 0, lattice),
      noiseCase("TexMarbleMax", {{"size", {1}}, {"vein_width", {0.5f}}}, 1, lattice),
  });
}

// Near a lattice corner only that corner's gradient counts: gradient noise
// there is the gradient dotted with the offset, from either side.
TEST_F(NoiseKernels, NoiseFollowsTheDeviceTableNearACorner) {
  const std::array<float, 3> g = kldx_test::tableGradient(noise, 0, 0, 0);
  const float gx = g[0], gy = g[1];
  // With both components near zero the expected values would all be about 0.5, and the comparison
  // would prove little.
  ASSERT_GT(std::fabs(gx) + std::fabs(gy), 0.1f);
  struct NearCorner {
    std::array<float, 3> uvw;
    float expected;
  };
  // The amplitude of 1 / eps cancels the offset: noise of about gx * eps becomes gx. A gx of 0.6
  // would then give 0.8 at +eps and 0.2 at -eps.
  const float eps = 1e-3f;
  for (const NearCorner& c : {NearCorner{{eps, 0, 0}, gx}, NearCorner{{-eps, 0, 0}, -gx},
                              NearCorner{{0, eps, 0}, gy}}) {
    kldx::ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node("TexNoise", true);
    for (const kldx_test::NodeSetting& s : std::vector<kldx_test::NodeSetting>{
             {"color2", {1, 1, 1}}, {"octaves", {1}}, {"frequency1", {1}}, {"amplitude1", {1 / eps}},
             {"scale", {1, 1, 1, 1}}}) {
      kldx_test::applySetting(node, s);
    }
    point.uvw = c.uvw;
    EXPECT_NEAR(evaluate(node)[0], 0.5f + 0.5f * c.expected, 1e-3f);
  }
}

TEST_F(NoiseKernels, PatternsVaryAndStayBetweenTheirColours) {
  // The grey of 0 is just a filler, as the loop below does not read the expected colour.
  const std::vector<NodeCase> types = {
      noiseCase("TexNoiseMax", {{"type", {1}}, {"size", {0.3f}}, {"iterations", {3}}, {"low", {0}}, {"high", {1}}}, 0),
      noiseCase("TexNoise", {{"octaves", {3}}, {"frequency1", {3}}, {"amplitude1", {1}}, {"frequency_ratio", {2}},
                             {"amplitude_ratio", {0.5f}}, {"scale", {1, 1, 1, 1}}, {"clamp", {1}}},
                0),
      noiseCase("TexStucco", {{"size", {0.2f}}, {"threshold", {0.5f}}, {"thickness", {0.1f}}}, 0),
      noiseCase("TexSplat", {{"size", {0.2f}}, {"iterations", {3}}, {"threshold", {0.5f}}, {"smoothing", {0.1f}}}, 0),
      noiseCase("TexSmoke", {{"size", {0.2f}}, {"iterations", {3}}, {"exponent", {1}}}, 0),
      noiseCase("TexMarbleMax", {{"size", {0.5f}}, {"vein_width", {0.5f}}}, 0),
  };
  for (const NodeCase& c : types) {
    SCOPED_TRACE(c.type);
    kldx::ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node(c.type, true);
    for (const kldx_test::NodeSetting& s : c.settings) kldx_test::applySetting(node, s);
    std::set<float> seen;
    for (int i = 0; i < 64; ++i) {
      // Samples an 8 by 8 grid. The fixed 0.05 keeps even the first sample off the lattice: at
      // size 0.2 it is 0.25 of a cell.
      point.uvw = {0.137f * static_cast<float>(i % 8), 0.291f * static_cast<float>(i / 8), 0.05f};
      const Color4 first = evaluate(node);
      EXPECT_EQ(evaluate(node), first);
      EXPECT_GE(first[0], 0.0f);
      EXPECT_LE(first[0], 1.0f);
      // Both colours are grey, so red and blue must match exactly.
      EXPECT_EQ(first[0], first[2]);
      seen.insert(first[0]);
    }
    // At least five distinct values rule out a constant result, yet leave room for patterns with
    // large flat areas.
    EXPECT_GT(seen.size(), 4u);
  }
}

}  // namespace
