/*
 * Checks what a node's prepare call writes back into the node's own inputs: derived tables, sorted
 * and trimmed lists, ordered ranges and filled gaps. Each test makes a node by type name, sets its
 * list inputs through the fixture, calls prepare and then reads the same inputs again. Texture
 * items refer to constants held by the graph, so their order is checked through the constants'
 * values. Because prepare overwrites its inputs, a second call works on the results of the first,
 * which some tests use on purpose.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "graph_builder.h"
#include "render_log_capture.h"

namespace {

using kldx::ShadingNode;
using kldx::ShadingTextureItem;

class ListPrepare : public ::testing::Test {
 protected:
  kldx::ShadingNodeInput& in(ShadingNode& node, const char* name) { return make.input(node, name); }
  float f(ShadingNode& node, const char* name) { return in(node, name).floats[0]; }
  int32_t n(ShadingNode& node, const char* name) { return in(node, name).intValue; }
  void setFloats(ShadingNode& node, const char* name, std::vector<float> values) {
    // The count is a field apart from the vector, so both are set together. The size has to be
    // read first, since the move on the next line empties values.
    in(node, name).count = static_cast<int32_t>(values.size());
    in(node, name).listFloats = std::move(values);
  }
  void setInts(ShadingNode& node, const char* name, std::vector<int32_t> values) {
    in(node, name).count = static_cast<int32_t>(values.size());
    in(node, name).ints = std::move(values);
  }
  // A texture item reading a constant of `value`.
  ShadingTextureItem item(float value, bool isSet = true) {
    return {nullptr, graph->addConstantAColor({value, value, value, 1}), isSet};
  }
  void setItems(ShadingNode& node, const char* name, std::vector<ShadingTextureItem> items) {
    in(node, name).count = static_cast<int32_t>(items.size());
    in(node, name).items = std::move(items);
  }
  // A constant's reference is the complement of its index: -1 is constants[0] and -3 is
  // constants[2]. This works only for items that read a constant; a node index of 0 or more would
  // turn into a huge subscript.
  float valueOf(const ShadingTextureItem& item) { return graph->constants[static_cast<size_t>(~item.source)][0]; }
  std::vector<float> valuesOf(ShadingNode& node, const char* name) {
    std::vector<float> out;
    for (const ShadingTextureItem& i : in(node, name).items) out.push_back(valueOf(i));
    return out;
  }

  // Members are built in this order, and it matters: the graph comes from the manager, and the
  // builder keeps a reference to the graph.
  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

// The expected size is three samples per bezier point and unit of span: 10 * 20 * 3 = 600. A span
// of 0.5 counts as 1, giving 4 * 3 = 12, and a span of 80 yields the same 3000 samples as a span
// of 50.
TEST_F(ListPrepare, BezierCurveSampleTables) {
  struct Case {
    float span;
    int32_t points;
    size_t samples;
  };
  for (const Case& c : {Case{1, 20, 60}, Case{10, 20, 600}, Case{50, 20, 3000}, Case{80, 20, 3000}, Case{0.5f, 4, 12}}) {
    ShadingNode& curve = make.node("TexBezierCurve", true);
    // A straight line from (0, 0) to (span, 1).
    setFloats(curve, "points", {0, 0, 0, 0, 0, 0, c.span, 1, 0, 0, 0, 0});
    in(curve, "num_bezier_points").intValue = c.points;
    curve.prepare(0.0f);
    const std::vector<float>& table = in(curve, "precomputed").listFloats;
    ASSERT_EQ(table.size(), c.samples) << c.span;
    EXPECT_EQ(in(curve, "precomputed").count, static_cast<int32_t>(c.samples));
    for (size_t i = 0; i < table.size(); ++i) {
      // The samples include both ends, so sample i lies at i / (samples - 1) of the span. The line
      // rises from 0 to 1 whatever the span, so that fraction is also the expected height.
      ASSERT_NEAR(table[i], static_cast<double>(i) / (c.samples - 1), 2e-5) << c.span << " " << i;
    }
    EXPECT_EQ(f(curve, "minx"), 0.0f);
    EXPECT_EQ(f(curve, "maxx"), c.span);
    // A point takes six floats: its position, then two tangent pairs. The twelve floats above
    // therefore make 2 points.
    EXPECT_EQ(n(curve, "numPoints"), 2);
  }
}

TEST_F(ListPrepare, BezierTangentsBendTheCurve) {
  ShadingNode& curve = make.node("TexBezierCurve", true);
  // From (0, 0) leaving flat, to (1, 1) arriving flat: an S through (0.5, 0.5).
  setFloats(curve, "points", {0, 0, 0, 0, 0.5f, 0, 1, 1, -0.5f, 0, 0, 0});
  setInts(curve, "types", {1, 1});
  in(curve, "num_bezier_points").intValue = 11;
  curve.prepare(0.0f);
  const std::vector<float> table = in(curve, "precomputed").listFloats;
  // 11 bezier points over a span of 1 give 11 * 3 = 33 samples, so sample 16 is the exact middle
  // and sample 4 lies at x = 4 / 32 = 0.125.
  ASSERT_EQ(table.size(), 33u);
  EXPECT_EQ(table.front(), 0.0f);
  EXPECT_EQ(table.back(), 1.0f);
  EXPECT_NEAR(table[16], 0.5f, 1e-5f);
  // A straight line would read 0.125 here. Staying under half of that shows that the flat tangent
  // at the start was used.
  EXPECT_LT(table[4], 0.125f * 0.5f);
  for (size_t i = 1; i < table.size(); ++i) EXPECT_GE(table[i], table[i - 1]);
  // Without the types the tangents do not count: a straight line.
  setInts(curve, "types", {0});
  curve.prepare(0.0f);
  EXPECT_NEAR(in(curve, "precomputed").listFloats[4], 4.0f / 32, 1e-5f);

  // Points with no extent keep the previous table.
  setFloats(curve, "points", {2, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0});
  curve.prepare(0.0f);
  EXPECT_EQ(in(curve, "precomputed").listFloats.size(), 33u);
  // The range is written even though the table is kept: minx is now 2 while the 33 samples still
  // come from the curve over 0 to 1.
  EXPECT_EQ(f(curve, "minx"), 2.0f);
}

TEST_F(ListPrepare, TablesTooLargeForTheStreamStayEmpty) {
  kldx_test::LogCapture log;
  ShadingNode& curve = make.node("TexBezierCurve", true);
  setFloats(curve, "points", {0, 0, 0, 0, 0, 0, 10, 1, 0, 0, 0, 0});
  // An old table is put in place to show that a failed one is cleared. This differs from points
  // with no extent, where the previous table stays.
  setFloats(curve, "precomputed", {1, 2});
  in(curve, "num_bezier_points").intValue = INT_MAX;
  curve.prepare(0.0f);
  EXPECT_TRUE(in(curve, "precomputed").listFloats.empty());
  EXPECT_EQ(in(curve, "precomputed").count, 0);
  EXPECT_EQ(n(curve, "numPoints"), 2);

  ShadingNode& multi = make.node("TexMultiX", true);
  setItems(multi, "textures_list", {item(1), item(2)});
  // Each entry asks for that many repeats of its texture index, so the two together exceed the
  // range of a 32-bit integer.
  setInts(multi, "probs_list", {INT_MAX, INT_MAX});
  multi.prepare(0.0f);
  EXPECT_TRUE(in(multi, "texProbList").ints.empty());
  // Each failed table logs one line: the first belongs to the curve, the second to TexMultiX.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1].text, "TexMultiX: the table texProbList could not be made; it stays empty.\n");
}

TEST_F(ListPrepare, GradientNoiseBands) {
  ShadingNode& gradient = make.node("TexGradient", true);
  in(gradient, "noise_low").floats[0] = 0.8f;
  in(gradient, "noise_high").floats[0] = 0.2f;
  in(gradient, "noise_size").floats[0] = 4;
  in(gradient, "noise_smooth").floats[0] = 0.5f;
  gradient.prepare(0.0f);
  // The limits were given in reverse, 0.8 and 0.2, and come back in ascending order.
  EXPECT_EQ(f(gradient, "noise_low"), 0.2f);
  EXPECT_EQ(f(gradient, "noise_high"), 0.8f);
  EXPECT_EQ(f(gradient, "noise_size_final"), 5.0f);
  // The result matches the smoothness times half the band: 0.5 * (0.8 - 0.2) / 2 = 0.15.
  EXPECT_FLOAT_EQ(f(gradient, "noise_smooth_final"), 0.15f);
  // A size of zero has to give a final size of exactly zero, not an infinity or a leftover of the
  // earlier 5.
  in(gradient, "noise_size").floats[0] = 0;
  gradient.prepare(0.0f);
  EXPECT_EQ(f(gradient, "noise_size_final"), 0.0f);
}

TEST_F(ListPrepare, GradientRampKeysAreSortedWithTheirColours) {
  ShadingNode& ramp = make.node("TexGradRamp", true);
  // Four positions meet three colours, so the shorter list decides and 0.9 is dropped. Each colour
  // is ten times its position, which makes a broken pair easy to see after sorting.
  setFloats(ramp, "positions", {0.8f, 0.2f, 0.5f, 0.9f});
  setItems(ramp, "colors", {item(8), item(2), item(5)});
  setInts(ramp, "interpolation", {4});
  in(ramp, "noise_treshold_low").floats[0] = 1;
  ramp.prepare(0.0f);
  EXPECT_EQ(in(ramp, "positions").listFloats, (std::vector<float>{0.2f, 0.5f, 0.8f}));
  EXPECT_EQ(valuesOf(ramp, "colors"), (std::vector<float>{2, 5, 8}));
  // The single interpolation entry is repeated until every key has one.
  EXPECT_EQ(in(ramp, "interpolation").ints, (std::vector<int32_t>{4, 4, 4}));
  EXPECT_EQ(in(ramp, "positions").count, 3);
  EXPECT_EQ(f(ramp, "noise_treshold_high"), 1.0f);

  // A second preparation changes nothing; no interpolation list means 1.
  ramp.prepare(0.0f);
  EXPECT_EQ(valuesOf(ramp, "colors"), (std::vector<float>{2, 5, 8}));
  // The list has to be emptied by hand, because the earlier call stored its extended {4, 4, 4} in
  // this same input.
  setInts(ramp, "interpolation", {});
  ramp.prepare(0.0f);
  EXPECT_EQ(in(ramp, "interpolation").ints, (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(ListPrepare, RampsSortUnlessAPositionIsTextured) {
  ShadingNode& ramp = make.node("TexRamp", true);
  setItems(ramp, "positions", {item(0.9f), item(0.1f), item(0.5f)});
  // The fourth colour has no position and is cut before the sort, so 7 does not appear in the
  // result.
  setItems(ramp, "colors", {item(9), item(1), item(5), item(7)});
  in(ramp, "hue_noise_amount").floats[0] = 0.5f;
  in(ramp, "noise_frequency").floats[0] = 2;
  ramp.prepare(0.0f);
  EXPECT_EQ(valuesOf(ramp, "positions"), (std::vector<float>{0.1f, 0.5f, 0.9f}));
  EXPECT_EQ(valuesOf(ramp, "colors"), (std::vector<float>{1, 5, 9}));
  EXPECT_EQ(n(ramp, "has_textured_positions"), 0);
  EXPECT_EQ(f(ramp, "hue_noise_amount_mod"), 360.0f);
  EXPECT_EQ(f(ramp, "noise_frequency_mod"), 30.0f);
  EXPECT_EQ(n(ramp, "do_hsv_noise"), 1);

  ShadingNode& fed = make.node("TexRamp", true);
  ShadingNode& checker = make.node("TexChecker");
  // The middle position reads a node, so its value is not known during preparation and no order
  // can be worked out. Only the colours are compared below, since valueOf cannot read an item fed
  // by a node.
  setItems(fed, "positions", {item(0.9f), {nullptr, checker.index, true}, item(0.5f)});
  setItems(fed, "colors", {item(9), item(1), item(5)});
  fed.prepare(0.0f);
  EXPECT_EQ(valuesOf(fed, "colors"), (std::vector<float>{9, 1, 5}));
  EXPECT_EQ(n(fed, "has_textured_positions"), 1);
  EXPECT_EQ(n(fed, "do_hsv_noise"), 0);

  // The four-colour type keeps the plug-in's order.
  ShadingNode& four = make.node("TexRamp", true);
  in(four, "type").intValue = 7;
  setItems(four, "positions", {item(0.9f), item(0.1f)});
  setItems(four, "colors", {item(9), item(1)});
  four.prepare(0.0f);
  // Sorting by position would have given {1, 9}.
  EXPECT_EQ(valuesOf(four, "colors"), (std::vector<float>{9, 1}));
}

TEST_F(ListPrepare, RemapCurvesSortUntilATexturedPosition) {
  ShadingNode& remap = make.node("TexRemap", true);
  ShadingNode& checker = make.node("TexChecker");
  setItems(remap, "float_positions", {item(0.7f), item(0.3f)});
  // The value 5 has no position and is dropped. The types move with their keys, so {1, 2} becomes
  // {2, 1}.
  setItems(remap, "float_values", {item(7), item(3), item(5)});
  setInts(remap, "float_types", {1, 2});
  // The colour curve has a textured position: it and every later curve
  // keep their order.
  setItems(remap, "color_positions", {item(0.9f), {nullptr, checker.index, true}});
  setItems(remap, "color_colors", {item(9), item(1)});
  setInts(remap, "color_types", {0, 0});
  // These positions are plain constants and could be sorted. They stay as given only because the
  // colour curve before them is textured, while the float curve was already sorted by then.
  setItems(remap, "value_positions", {item(0.8f), item(0.2f)});
  setItems(remap, "value_values", {item(8), item(2)});
  setInts(remap, "value_types", {3, 4});
  remap.prepare(0.0f);
  EXPECT_EQ(valuesOf(remap, "float_positions"), (std::vector<float>{0.3f, 0.7f}));
  EXPECT_EQ(valuesOf(remap, "float_values"), (std::vector<float>{3, 7}));
  EXPECT_EQ(in(remap, "float_types").ints, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(valuesOf(remap, "color_colors"), (std::vector<float>{9, 1}));
  EXPECT_EQ(valuesOf(remap, "value_values"), (std::vector<float>{8, 2}));
  EXPECT_EQ(in(remap, "value_types").ints, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(n(remap, "has_textured_positions"), 1);

  // Without it the value curve is sorted too.
  ShadingNode& plain = make.node("TexRemap", true);
  setItems(plain, "value_positions", {item(0.8f), item(0.2f)});
  setItems(plain, "value_values", {item(8), item(2)});
  setInts(plain, "value_types", {3, 4});
  plain.prepare(0.0f);
  EXPECT_EQ(valuesOf(plain, "value_values"), (std::vector<float>{2, 8}));
  EXPECT_EQ(in(plain, "value_types").ints, (std::vector<int32_t>{4, 3}));
  EXPECT_EQ(n(plain, "has_textured_positions"), 0);
}

TEST_F(ListPrepare, LayersAreCompactedAndOpacitiesClamped) {
  ShadingNode& complete = make.node("TexLayeredMax", true);
  setItems(complete, "textures", {item(1), item(2)});
  setInts(complete, "blend_modes", {0, 5});
  setFloats(complete, "opacities", {1.5f, 0.5f});
  complete.prepare(0.0f);
  EXPECT_EQ(in(complete, "opacities").listFloats, (std::vector<float>{1, 0.5f}));
  EXPECT_EQ(in(complete, "blend_modes").ints, (std::vector<int32_t>{0, 5}));

  ShadingNode& holes = make.node("TexLayeredMax", true);
  // The second texture is not set, so its layer goes, along with its mask 0.25 and opacity 0.3.
  // Layers 0, 2 and 3 remain and close up.
  setItems(holes, "textures", {item(1), item(2, false), item(3), item(4)});
  setItems(holes, "masks", {item(0.5f), item(0.25f), item(0, false)});
  setInts(holes, "blend_modes", {7});
  setFloats(holes, "opacities", {NAN, 0.3f, -1});
  // Counted after all items are made, since each item adds a constant of its own; the difference
  // is then what prepare adds.
  const size_t constants = graph->constants.size();
  holes.prepare(0.0f);
  EXPECT_EQ(valuesOf(holes, "textures"), (std::vector<float>{1, 3, 4}));
  // The missing mask reads one new white constant.
  EXPECT_EQ(valuesOf(holes, "masks"), (std::vector<float>{0.5f, 1}));
  EXPECT_EQ(graph->constants.size(), constants + 1);
  // Layer 0 keeps its mode 7; the other two had no entry and get 1.
  EXPECT_EQ(in(holes, "blend_modes").ints, (std::vector<int32_t>{7, 1, 1}));
  // Traced by layer: NAN becomes 1, the -1 of layer 2 is clamped to 0, and layer 3, which had no
  // entry, gets 1.
  EXPECT_EQ(in(holes, "opacities").listFloats, (std::vector<float>{1, 0, 1}));
  EXPECT_EQ(in(holes, "masks").count, 2);

  ShadingNode& layered = make.node("TexLayered", true);
  setItems(layered, "textures", {item(1, false), item(2), item(3)});
  setInts(layered, "blend_modes", {4, 5});
  layered.prepare(0.0f);
  EXPECT_EQ(valuesOf(layered, "textures"), (std::vector<float>{2, 3}));
  // The 4 belonged to the dropped first layer, so 5 moves to the front and the last layer gets the
  // default 1.
  EXPECT_EQ(in(layered, "blend_modes").ints, (std::vector<int32_t>{5, 1}));
}

TEST_F(ListPrepare, MultiTexturesSortByIdAndNameWhatTheyRead) {
  struct Case {
    int32_t mode, randomMode, endMode, endRandomMode, bits;
  };
  // Modes 5 and 7 are rewritten to mode 12 with a random_mode bit of their own, while modes 0, 1
  // and 12 stay as they are. Each case needs a fresh node because the rewrite lands in the inputs.
  for (const Case& c : {Case{5, 0, 12, 8, 0x02000000}, Case{0, 0, 0, 0, 0x01000000}, Case{1, 0x80, 1, 0x80, 0x06000000},
                        Case{7, 0, 12, 0x20, 0x01000000}, Case{12, 0x200, 12, 0x200, 0x02000000}}) {
    ShadingNode& multi = make.node("TexMulti", true);
    in(multi, "mode").intValue = c.mode;
    in(multi, "random_mode").intValue = c.randomMode;
    EXPECT_EQ(multi.prepare(0.0f), c.bits) << c.mode;
    EXPECT_EQ(n(multi, "mode"), c.endMode);
    EXPECT_EQ(n(multi, "random_mode"), c.endRandomMode);
  }
  ShadingNode& multi = make.node("TexMulti", true);
  setInts(multi, "ids_list", {30, 10, 20});
  setItems(multi, "textures_list", {item(3), item(1)});
  multi.prepare(0.0f);
  // The lists are cut to the shorter length before sorting: 20 goes because it is third. Sorting
  // first would have left {10, 20}.
  EXPECT_EQ(in(multi, "ids_list").ints, (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(valuesOf(multi, "textures_list"), (std::vector<float>{1, 3}));

  ShadingNode& x = make.node("TexMultiX", true);
  setItems(x, "textures_list", {item(1), item(2), item(3)});
  setInts(x, "probs_list", {2, 0, 3, 4});
  in(x, "rnd_by").intValue = 1;
  in(x, "occ_gamma").floats[0] = 25;
  in(x, "occ_hue").floats[0] = 50;
  EXPECT_EQ(x.prepare(0.0f), 0x02000000);
  // Each texture index appears as often as its probability says: 0 twice, 1 not at all, 2 three
  // times. The fourth probability has no texture and is ignored.
  EXPECT_EQ(in(x, "texProbList").ints, (std::vector<int32_t>{0, 0, 2, 2, 2}));
  // 25 turns into 0.75, as one minus the percentage would. The 50 below gives 0.5 with or without
  // that inversion.
  EXPECT_EQ(f(x, "occ_gamma_mod"), 0.75f);
  EXPECT_EQ(f(x, "occ_hue_mod"), 0.5f);
}

TEST_F(ListPrepare, ForestColourDistribution) {
  struct Case {
    std::vector<float> probabilities;
    std::vector<float> cdf;
    std::vector<int32_t> inverse;
  };
  // The cdf is the running sum divided by the total, and a total of zero gives equal shares. Entry
  // i of the inverse fits the first index whose cdf reaches i / n: for {0, 0.5, 0.5, 1}, i = 3
  // looks for 0.75 and finds 3.
  for (const Case& c : {Case{{0, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 1}, {0, 0, 1, 2}},
                        Case{{3, 1}, {0.75f, 1}, {0, 0}}, Case{{0, 1, 0, 1}, {0, 0.5f, 0.5f, 1}, {0, 1, 1, 3}}}) {
    ShadingNode& forest = make.node("TexForestColor", true);
    setItems(forest, "maps_list", std::vector<ShadingTextureItem>(c.probabilities.size(), item(1)));
    setFloats(forest, "probabilities_list", c.probabilities);
    EXPECT_EQ(forest.prepare(0.0f), 0x08000000);
    EXPECT_EQ(in(forest, "cdf").listFloats, c.cdf);
    EXPECT_EQ(in(forest, "g").ints, c.inverse);
  }
  // Unequal lists keep the previous tables; tints come in order.
  ShadingNode& forest = make.node("TexForestColor", true);
  setItems(forest, "maps_list", {item(1), item(2)});
  // One probability for two maps is the mismatch; the cdf set next must survive it.
  setFloats(forest, "probabilities_list", {1});
  setFloats(forest, "cdf", {0.5f});
  in(forest, "tint_min").floats[0] = 0.9f;
  in(forest, "tint_max").floats[0] = 0.1f;
  in(forest, "map_id_mode").intValue = 1;
  // With map_id_mode at 1 the result has one more bit than in the cases above, even though the
  // tables were not rebuilt.
  EXPECT_EQ(forest.prepare(0.0f), 0x18000000);
  EXPECT_EQ(in(forest, "cdf").listFloats, std::vector<float>{0.5f});
  EXPECT_EQ(f(forest, "tint_min"), 0.1f);
}

TEST_F(ListPrepare, MissingOperandsReadOneZeroConstant) {
  ShadingNode& node = make.node("TexPlusMinusAverage", true);
  setItems(node, "input1D", {item(1, false)});
  setItems(node, "input2D", {item(2), item(0.5f, false)});
  setItems(node, "input3D", {item(0.5f, false)});
  const size_t constants = graph->constants.size();
  node.prepare(0.0f);
  EXPECT_EQ(graph->constants.size(), constants + 1);
  EXPECT_EQ(valuesOf(node, "input2D"), (std::vector<float>{2, 0}));
  // The missing 2D and 3D operands share a single new constant, which is why the count grows by
  // one and not by two.
  EXPECT_EQ(in(node, "input3D").items[0].source, in(node, "input2D").items[1].source);
  // A missing 1D operand is not replaced: it still reads its own constant, 1.
  EXPECT_EQ(valuesOf(node, "input1D"), std::vector<float>{1});
}

}  // namespace
