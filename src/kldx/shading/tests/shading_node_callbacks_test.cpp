/*
 * Checks the values that preparation derives for several kinds of shading node. A test builds a
 * node in the fixture's graph, writes raw inputs by name, calls prepare at time zero and reads the
 * derived inputs back by name. Raw and derived values live in the same node, so a test that
 * changes an input has to prepare again before it reads. Expected numbers are mostly kept in small
 * tables, one row per case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "graph_builder.h"

namespace {

using kldx::ShadingNode;

class ShadingNodeCallbacks : public ::testing::Test {
 protected:
  // Runs the node's preparation as finalisation does.
  void prepare(ShadingNode& node) { node.prepare(0.0f); }
  float f(ShadingNode& node, const char* input, size_t i = 0) { return make.input(node, input).floats[i]; }
  int32_t n(ShadingNode& node, const char* input) { return make.input(node, input).intValue; }

  // The order of these members matters: the graph comes from the manager and the builder is made
  // on the graph, so each must be initialised before the next. A new fixture is made for each
  // test, so no nodes carry over.
  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

// A UVW generator scaling by (2, 3, 1) and offsetting by (0.5, 0.25, 0) under
// plain wrapping.
ShadingNode& scalingChannel(kldx_test::GraphBuilder& make) {
  ShadingNode& uvw = make.node("UVWGenChannel", true);
  float* u = make.input(uvw, "uvw_transform").floats.data();
  // Elements 0, 4 and 8 form the diagonal and 9 to 11 the offset. Element 8 is left at the 1 a
  // fresh transform starts with, which gives the third scale.
  u[0] = 2;
  u[4] = 3;
  u[9] = 0.5f;
  u[10] = 0.25f;
  make.input(uvw, "wrap_u").intValue = 1;
  make.input(uvw, "wrap_v").intValue = 1;
  make.input(uvw, "wrap_mode").intValue = 1;
  const float ones[] = {1, 1, 1};
  std::copy(std::begin(ones), std::end(ones), make.input(uvw, "coverage").floats.begin());
  return uvw;
}

TEST_F(ShadingNodeCallbacks, APlainScaleTakesTheFastUVWPath) {
  ShadingNode& uvw = scalingChannel(make);
  // Made by its init callback with neutral internal inputs.
  EXPECT_EQ(n(uvw, "bump_flags__"), 0);
  prepare(uvw);
  EXPECT_EQ(n(uvw, "fast_uvw_transform"), 1);
  EXPECT_EQ(f(uvw, "fast_uvw_mult", 0), 2.0f);
  EXPECT_EQ(f(uvw, "fast_uvw_mult", 1), 3.0f);
  // The fast path carries a scale for u and v; the third multiplier is expected to be 0 even
  // though the transform scales w by 1.
  EXPECT_EQ(f(uvw, "fast_uvw_mult", 2), 0.0f);
  EXPECT_EQ(f(uvw, "fast_uvw_offs", 0), 0.5f);
  EXPECT_EQ(f(uvw, "fast_uvw_offs", 1), 0.25f);
  EXPECT_EQ(n(uvw, "fast_mode"), 1);
  // The smaller of the two scales, 2 along u and 3 along v.
  EXPECT_EQ(f(uvw, "minUVScale"), 2.0f);
  // The inverse's columns, normalised: the identity for a pure scale.
  const std::array<float, 12>& inv = make.input(uvw, "invMatrix").floats;
  // Indexes 0, 4 and 8 are the diagonal. The inverse is diag(1/2, 1/3, 1), and bringing each
  // column to unit length removes the scale.
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(inv[i], i % 4 == 0 ? 1.0f : 0.0f) << i;

  // Half the coverage along u: no fast mode, twice the scale along u.
  make.input(uvw, "coverage").floats[0] = 0.5f;
  // The u scale becomes 2 / 0.5 = 4, so v with 3 is now the smaller one.
  prepare(uvw);
  EXPECT_EQ(n(uvw, "fast_mode"), 0);
  EXPECT_EQ(f(uvw, "minUVScale"), 3.0f);
  // A rotation in U leaves the fast transform.
  make.input(uvw, "uvw_transform").floats[1] = 0.5f;
  prepare(uvw);
  // The flag was 1 after the earlier runs on this node, so preparation has to clear it and not
  // just set it.
  EXPECT_EQ(n(uvw, "fast_uvw_transform"), 0);
}

TEST_F(ShadingNodeCallbacks, ASingularTransformInvertsToZero) {
  ShadingNode& uvw = scalingChannel(make);
  // A zero on the diagonal makes the determinant 0, so there is no inverse to divide out. The
  // result must be plain zeros, not infinities, in the twelve stored floats.
  make.input(uvw, "uvw_transform").floats[0] = 0.0f;
  prepare(uvw);
  for (float value : make.input(uvw, "invMatrix").floats) EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(f(uvw, "minUVScale"), 0.0f);
}

TEST_F(ShadingNodeCallbacks, TheRequestedOutputChoosesTheOperation) {
  const std::pair<const char*, int32_t> cases[] = {{"atan2", 27}, {"result_a", 0}, {"sum", 3},        {"average", 22},
                                                   {"red", 9},    {"", 9},         {"gain_perlin", 9}};
  for (const auto& [output, mode] : cases) {
    ShadingNode& op = make.node("TexAColorOp", true, output);
    // The preset 9 shows whether preparation wrote the mode. "result_a" must replace it with 0, a
    // real operation, while "red", the empty name and "gain_perlin" must leave it alone.
    make.input(op, "mode").intValue = 9;
    prepare(op);
    EXPECT_EQ(n(op, "mode"), mode) << output;
  }
}

TEST_F(ShadingNodeCallbacks, ColourCorrectionDerivesWhatItsKernelApplies) {
  struct Case {
    std::array<float, 3> tint;
    float hue;
  };
  for (const Case& c :
       {Case{{0, 0, 1}, 240}, Case{{1, 1, 1}, 0}, Case{{1, 0, 0}, 0}, Case{{0, 1, 0}, 120}, Case{{1, 0, 1}, 300}}) {
    // Hue is in degrees: red 0, green 120, blue 240. Magenta lies 60 before red and must come out
    // as 300, not -60; white has no hue and gives 0.
    ShadingNode& cc = make.node("ColorCorrection", true);
    std::copy(c.tint.begin(), c.tint.end(), make.input(cc, "hue_tint").floats.begin());
    prepare(cc);
    EXPECT_FLOAT_EQ(f(cc, "hue_tint_value"), c.hue) << c.tint[0] << c.tint[1] << c.tint[2];
  }

  struct Exposure {
    int32_t mode;
    float printer, value, base;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Exposure& e : {Exposure{2, 0, 0, -1}, Exposure{2, 2, 3, 8}, Exposure{2, -1, 1, -1}, Exposure{1, 0, 3, 8},
                            Exposure{1, 0, inf, -1}, Exposure{0, 0, 0.5f, 0.5f}, Exposure{7, 2, 3, 0}}) {
    // Mode 1 raises two to the value, 2^3 = 8, and an infinite value yields -1. In mode 2 a
    // printer value of 0 or below yields -1, while 2 with a value of 3 gives 8. Mode 0 passes 0.5
    // through, and the unknown mode 7 gives 0.
    ShadingNode& cc = make.node("ColorCorrection", true);
    make.input(cc, "adv_exposure_mode").intValue = e.mode;
    make.input(cc, "adv_printer_lights_per").floats[0] = e.printer;
    make.input(cc, "adv_brightness").floats[0] = e.value;
    // The same value goes into one channel of the per-channel brightness, so the single base and
    // element 1 of the per-channel base must agree.
    make.input(cc, "adv_rgb_brightness").floats[1] = e.value;
    prepare(cc);
    EXPECT_FLOAT_EQ(f(cc, "precomputed_base"), e.base) << e.mode << " " << e.printer << " " << e.value;
    EXPECT_FLOAT_EQ(f(cc, "precomputed_base_rgb", 1), e.base);
  }

  ShadingNode& cc = make.node("ColorCorrection", true);
  // Reciprocals are precomputed: contrast 4 gives 0.25 and base 0.5 gives 2. A contrast of 0 must
  // give 0 instead of a division by zero.
  make.input(cc, "adv_contrast").floats[0] = 0.0f;
  make.input(cc, "adv_rgb_contrast").floats[2] = 4.0f;
  make.input(cc, "adv_base").floats[0] = 0.5f;
  make.input(cc, "saturation").floats[0] = 0.1f;
  prepare(cc);
  EXPECT_EQ(f(cc, "inv_gamma"), 0.0f);
  EXPECT_EQ(f(cc, "inv_gamma_rgb", 2), 0.25f);
  EXPECT_EQ(f(cc, "inv_pivot"), 2.0f);
  EXPECT_EQ(n(cc, "have_hsl_correction"), 1);
}

TEST_F(ShadingNodeCallbacks, CommonTextureSkipsWhatLeavesItsOutputUnchanged) {
  struct Case {
    const char* output;
    bool invert, invertAlpha, fromIntensity, skip;
  };
  for (const Case& c : {Case{"", false, true, false, true}, Case{"", true, false, false, false},
                        Case{"out_alpha", true, false, false, true}, Case{"out_alpha", true, true, false, false},
                        Case{"out_intensity", false, false, true, true}, Case{"color", false, false, true, false}}) {
    // A switch counts only if it reaches the requested output. Inverting alpha does not touch the
    // default output, inverting colour does not touch "out_alpha", and alpha from intensity
    // matters to "color" but not to "out_intensity".
    ShadingNode& common = make.node("CommonTexture", true, c.output);
    make.input(common, "invert").intValue = c.invert;
    make.input(common, "invert_alpha").intValue = c.invertAlpha;
    make.input(common, "alpha_from_intensity").intValue = c.fromIntensity;
    prepare(common);
    EXPECT_EQ(n(common, "skip_modifications"), c.skip) << c.output << c.invert << c.invertAlpha;
  }
  // A multiplier other than one, or a connected one, is a modification.
  ShadingNode& scaled = make.node("CommonTexture", true);
  make.constant(scaled, "color_mult", {0.5f, 1, 1, 1});
  prepare(scaled);
  EXPECT_EQ(n(scaled, "skip_modifications"), 0);
  ShadingNode& fed = make.node("CommonTexture", true);
  // The value of a connected multiplier is not known during preparation, so the connection alone
  // must rule out skipping.
  make.connect(fed, "alpha_mult", scaled);
  prepare(fed);
  EXPECT_EQ(n(fed, "skip_modifications"), 0);
}

TEST_F(ShadingNodeCallbacks, ZeroSizesAreReplaced) {
  const std::pair<const char*, float> cases[] = {{"TexStucco", 0.0001f}, {"TexSpeckle", 1.0f}, {"TexMarbleMax", 1.0f}};
  for (const auto& [type, size] : cases) {
    ShadingNode& node = make.node(type, true);
    prepare(node);
    EXPECT_EQ(f(node, "size"), size) << type;
    // Preparation wrote its replacement into this same input, so the second run starts from an
    // explicit size and must keep it.
    make.input(node, "size").floats[0] = 3.0f;
    prepare(node);
    EXPECT_EQ(f(node, "size"), 3.0f) << type;
  }
}

TEST_F(ShadingNodeCallbacks, NoiseOctavesStartFromTheCombinedFrequencyAndAmplitude) {
  ShadingNode& noise = make.node("TexNoise", true);
  for (const auto& [name, value] : {std::pair{"amplitude_ratio", 0.6f}, std::pair{"persistence", 2.0f},
                                    std::pair{"frequency_mult", 3.0f}, std::pair{"frequency1", 0.5f},
                                    std::pair{"amplitude_mult", 4.0f}, std::pair{"amplitude1", 0.25f}}) {
    make.input(noise, name).floats[0] = value;
  }
  // The final values are 0.6 / 2 = 0.3 for the ratio over the persistence, 3 * 0.5 = 1.5 for the
  // frequency and 4 * 0.25 = 1 for the amplitude.
  prepare(noise);
  EXPECT_FLOAT_EQ(f(noise, "amplitude_ratio_final"), 0.3f);
  EXPECT_FLOAT_EQ(f(noise, "frequency_mult_final"), 1.5f);
  EXPECT_FLOAT_EQ(f(noise, "amplitude_mult_final"), 1.0f);
}

TEST_F(ShadingNodeCallbacks, RockMapsItsMixRatioToAThreshold) {
  struct RockCase {
    float mixRatio, threshold;
  };
  // The ends of the ratio squeeze towards 0.4 and 0.6 first.
  for (const RockCase& c : {RockCase{0.5f, 0.55f}, RockCase{0.3f, 0.44f}, RockCase{0.15f, 0.22f},
                            RockCase{0.6f, 0.64f}, RockCase{1.0f, 1.0f}}) {
    ShadingNode& rock = make.node("TexRock", true);
    make.input(rock, "mix_ratio").floats[0] = c.mixRatio;
    make.input(rock, "grain_size").floats[0] = 0.2f;
    prepare(rock);
    // The lower rows fit 1.1 times the squeezed ratio: 0.3 counts as 0.4 and gives 0.44, 0.15
    // counts as 0.2 and gives 0.22, and 0.5 gives 0.55. A ratio of 1 ends at a threshold of 1.
    EXPECT_NEAR(f(rock, "threshold"), c.threshold, 1e-6f) << c.mixRatio;
    EXPECT_FLOAT_EQ(f(rock, "grain_size_mod"), 0.4f);
  }
  ShadingNode& fine = make.node("TexRock", true);
  prepare(fine);
  // The grain size is doubled, as 0.2 gave 0.4 above. Left unset it must still end slightly above
  // zero, here twice 1e-9.
  EXPECT_FLOAT_EQ(f(fine, "grain_size_mod"), 2e-9f);
}

}  // namespace
