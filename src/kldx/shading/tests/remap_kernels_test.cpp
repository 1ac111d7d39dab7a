/*
 * Builds one remap node per case, each in a graph of its own, and compares its evaluated result
 * with a value worked out by hand. `remapNode` gives the node neutral ranges, `curve` fills the
 * key lists of one curve, and the tests then set the input and any other ranges. All of this has
 * to happen before `evaluate`, which computes from the node's inputs as they stand at that moment.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "node_case.h"

namespace {

using kldx::ShadingNode;

class RemapKernels : public kldx_test::NodeCaseFixture {
 protected:
  // The curve `name` ("float", "red", ...) with keys at `positions`, float
  // values (or colours for "color") and interpolation types.
  static void curve(ShadingNode& node, const std::string& name, const std::vector<float>& positions,
                    const std::vector<std::array<float, 4>>& values, const std::vector<int32_t>& types) {
    kldx::ShadingGraph& g = *node.graph;
    kldx::ShadingNodeInput& p = *node.findInput((name + "_positions").c_str());
    // Keys become constants of the node's own graph, since a source index only has meaning there.
    // Items are appended while the types and counts are overwritten, so a curve should be filled
    // only once per node.
    for (float x : positions) p.items.push_back({nullptr, g.addConstantFloat(x), true});
    p.count = static_cast<int32_t>(positions.size());
    const bool colors = name == "color";
    kldx::ShadingNodeInput& v = *node.findInput((name + (colors ? "_colors" : "_values")).c_str());
    for (const auto& c : values) v.items.push_back({nullptr, colors ? g.addConstantAColor(c) : g.addConstantFloat(c[0]), true});
    v.count = static_cast<int32_t>(values.size());
    kldx::ShadingNodeInput& t = *node.findInput((name + "_types").c_str());
    t.ints = types;
    t.count = static_cast<int32_t>(types.size());
  }
  ShadingNode& remapNode(int type, const char* output = "") {
    ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node("TexRemap", true, output);
    // Both ranges span 0 to 1, so the input reaches the curve unchanged. A test that needs other
    // ranges applies them afterwards, and the later setting wins.
    for (const kldx_test::NodeSetting& s : std::vector<kldx_test::NodeSetting>{
             {"type", {float(type)}}, {"input_min", {0}}, {"input_max", {1}}, {"output_min", {0}}, {"output_max", {1}}}) {
      kldx_test::applySetting(node, s);
    }
    return node;
  }
};

TEST_F(RemapKernels, FloatCurveByInterpolationType) {
  struct RemapFloatCase {
    std::vector<float> positions;
    std::vector<std::array<float, 4>> values;
    std::vector<int32_t> types;
    float input;
    float expected;
  };
  // Between keys at 0.2 and 0.8, 0.5 lies (0.5 - 0.2) / 0.6 = 0.5 of the way, while 0.1 and 0.95
  // take the end values. Type 0 holds the left key's 0.1. Type 2 eases: 3 * 0.0625 - 2 * 0.015625
  // = 0.15625. Without keys the input comes back as it is.
  for (const RemapFloatCase& c : {RemapFloatCase{{0.2f, 0.8f}, {{0}, {1}}, {1, 1}, 0.5f, 0.5f},
                                  RemapFloatCase{{0.2f, 0.8f}, {{0}, {1}}, {1, 1}, 0.1f, 0},
                                  RemapFloatCase{{0.2f, 0.8f}, {{0}, {1}}, {1, 1}, 0.95f, 1},
                                  RemapFloatCase{{0, 1}, {{0.1f}, {0.9f}}, {0, 0}, 0.5f, 0.1f},
                                  RemapFloatCase{{0, 1}, {{0}, {1}}, {2, 2}, 0.25f, 0.15625f},
                                  RemapFloatCase{{}, {}, {}, 0.3f, 0.3f}}) {
    SCOPED_TRACE(c.input);
    ShadingNode& node = remapNode(0, "out_value");
    curve(node, "float", c.positions, c.values, c.types);
    kldx_test::applySetting(node, {"input_value", {c.input}});
    EXPECT_NEAR(evaluate(node)[0], c.expected, 1e-6f);
  }
}

TEST_F(RemapKernels, InputAndOutputRanges) {
  // x = (5 - 4) / (8 - 4), then brought to [1, 3]; the maximum's texture,
  // when fed, replaces it: x = 0.5.
  for (const auto& [fed, expected] : {std::pair{false, 1.5f}, std::pair{true, 2.0f}}) {
    ShadingNode& scaled = remapNode(0, "out_value");
    curve(scaled, "float", {0, 1}, {{0}, {1}}, {1, 1});
    for (const kldx_test::NodeSetting& s : std::vector<kldx_test::NodeSetting>{
             {"input_value", {5}}, {"input_min", {4}}, {"input_max", {8}}, {"output_min", {1}}, {"output_max", {3}}}) {
      kldx_test::applySetting(scaled, s);
    }
    if (fed) kldx_test::applySetting(scaled, {"input_max_tex", {6}, true});
    EXPECT_NEAR(evaluate(scaled)[0], expected, 1e-6f) << fed;
  }
}

TEST_F(RemapKernels, ColourCurvesAndChannels) {
  ShadingNode& colored = remapNode(0);
  curve(colored, "color", {0, 1}, {kldx_test::kRed, kldx_test::kBlue}, {1, 1});
  kldx_test::applySetting(colored, {"input_value", {0.25f}});
  // A quarter of the way from red to blue. These fractions are exact in binary, so plain equality
  // is enough.
  EXPECT_EQ(evaluate(colored), (Color4{0.75f, 0, 0.25f, 1}));

  ShadingNode& bare = remapNode(0);
  kldx_test::applySetting(bare, {"input_value", {0.25f}});
  // With no keys the value is repeated in the three colour channels, with alpha 1.
  EXPECT_EQ(evaluate(bare), (Color4{0.25f, 0.25f, 0.25f, 1}));

  // Red inverted, green without keys, blue halved.
  ShadingNode& channels = remapNode(1);
  // At 0.25 red gives 1 - 0.25 = 0.75, and at 0.75 blue gives 0.75 * 0.5 = 0.375. Green passes 0.5
  // through, and alpha keeps 0.4.
  curve(channels, "red", {0, 1}, {{1}, {0}}, {1, 1});
  curve(channels, "blue", {0, 1}, {{0}, {0.5f}}, {1, 1});
  kldx_test::applySetting(channels, {"input_color", {0.25f, 0.5f, 0.75f, 0.4f}, true});
  const Color4 c = evaluate(channels);
  const Color4 expected{0.75f, 0.5f, 0.375f, 0.4f};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(c[i], expected[i], 1e-6f) << i;

  // Every hue to a third of a turn: red turns green.
  ShadingNode& hsv = remapNode(2);
  // A lone key gives its value for whatever hue comes in, so its position does not matter.
  curve(hsv, "hue", {0}, {{1.0f / 3.0f}}, {1});
  kldx_test::applySetting(hsv, {"input_color", kldx_test::kRed});
  const Color4 green = evaluate(hsv);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(green[i], kldx_test::kGreen[i], 1e-5f) << i;
}

}  // namespace
