/*
 * Procedural texture nodes are built in small graphs, evaluated at a set point, and compared with
 * results derived from the inputs or from the data their preparation stored. The fixture's
 * builder, evaluation point and result memory are shared by all steps of a test, so inputs and the
 * point are set before each evaluation. Tests that need several differently wired nodes give each
 * its own graph. The water and ocean tests read the prepared field or wave list first and
 * recompute by hand what the kernel should return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <numbers>
#include <vector>

#include "graph_eval_fixture.h"
#include "kldx/shading/ocean/ocean_wave_field.h"

namespace {

using kldx::ShadingNode;

// Adds a colour comparison and two helpers for nodes that live in graphs of their own.
class ProceduralKernels : public kldx_test::GraphEvalFixture {
 protected:
  // Compares all four channels, alpha included, and reports the index of the one that differs.
  void expectColor(const Color4& actual, const Color4& expected, float tolerance = 1e-5f) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
  }
  // An output node alone in a new graph: a graph is finalised once.
  ShadingNode& fresh(const char* type) { return kldx_test::GraphBuilder(*manager.createGraph()).node(type, true); }
  void colorConstant(ShadingNode& node, const char* name, const Color4& value) {
    // The constant goes into the node's own graph and not the fixture's, because a source is an
    // index that has meaning only within one graph.
    make.input(node, name).source = node.graph->addConstantAColor(value);
  }
};

TEST_F(ProceduralKernels, WaterSamplesItsBakedFieldBilinearly) {
  ShadingNode& water = make.node("TexWater", true);
  make.input(water, "resolution").intValue = 0;
  make.input(water, "wind_magnitude").floats[0] = 12;
  make.input(water, "patch_size").floats[0] = 64;
  make.input(water, "movement_rate").floats[0] = 1;
  make.input(water, "seed").intValue = 3;
  make.input(water, "height_mult").floats[0] = 2;
  make.input(water, "choppy_mult").floats[0] = 0.5f;
  // Prepared here so that the baked field can be copied before the expected values below are built
  // from it.
  water.prepare(0.0f);
  const std::vector<float> field = make.input(water, "bakedData").listFloats;
  // The row i follows v and the column j follows u, with three floats per cell; resolution 0 gives
  // 32 columns.
  const auto cell = [&](size_t i, size_t j, size_t c) { return field[3 * (j + i * 32) + c]; };
  struct Case {
    float u, v;
    Color4 expected;
  };
  // choppy_mult scales the first two components by 0.5 and height_mult the third by 2. Halfway
  // between two columns each cell weighs 0.5, so the factors become 0.25 and 1. In the last case u
  // lies between columns 31 and 0, and v = 1 falls on row 0.
  const Case cases[] = {
      {3.0f / 32, 5.0f / 32, {0.5f * cell(5, 3, 0), 0.5f * cell(5, 3, 1), 2 * cell(5, 3, 2), 1}},
      {3.5f / 32, 5.0f / 32,
       {0.25f * (cell(5, 3, 0) + cell(5, 4, 0)), 0.25f * (cell(5, 3, 1) + cell(5, 4, 1)),
        cell(5, 3, 2) + cell(5, 4, 2), 1}},
      // Past the edge it wraps to the first row and column.
      {31.5f / 32, 1.0f + 0.0f / 32,
       {0.25f * (cell(0, 31, 0) + cell(0, 0, 0)), 0.25f * (cell(0, 31, 1) + cell(0, 0, 1)),
        cell(0, 31, 2) + cell(0, 0, 2), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    point.uvw = {c.u, c.v, 0};
    expectColor(evaluate(water), c.expected, 1e-4f);
  }
}

// The water texture depends on the time: each rebuild at a new time
// prepares it again, and the kernel reads the new field.
TEST_F(ProceduralKernels, WaterMovesWithTheGraphsTime) {
  ShadingNode& water = make.node("TexWater", true);
  make.input(water, "wind_magnitude").floats[0] = 12;
  make.input(water, "patch_size").floats[0] = 64;
  make.input(water, "movement_rate").floats[0] = 1;
  make.input(water, "height_mult").floats[0] = 1;
  // As reading its plug-in marks it.
  water.flags |= kldx::kTimeDependent;
  point.uvw = {0.3f, 0.6f, 0};
  const float first = evaluate(water)[2];
  const std::vector<float> field = make.input(water, "bakedData").listFloats;
  bool changed = false;
  // Goes to another time and then back to 0, so the last pass must restore both the first height
  // and the whole first field exactly.
  for (const float time : {4.0f, 0.0f}) {
    ASSERT_TRUE(manager.updateGPUData(true, &changed, false, time, nullptr, nullptr));
    // Built anew in each pass after updateGPUData, since it holds a raw pointer and a count taken
    // from the node stream.
    const gpu::shaders::ShadingEval eval{manager.nodeStream().data(),
                                         static_cast<size_t>(manager.nodeStream().count()), locals.data(),
                                         locals.size(), &point};
    ASSERT_TRUE(gpu::shaders::evaluateShadingGraph(eval, kernels, static_cast<uint32_t>(graph->streamStart), 16));
    // 16 is the offset into locals given to evaluateShadingGraph, the node's result slot counts
    // from there, and component 2 is the height, as in evaluate(water)[2].
    const float height = locals[16 + static_cast<size_t>(water.resultSlot) + 2];
    if (time == 0.0f) {
      EXPECT_EQ(height, first);
      EXPECT_EQ(make.input(water, "bakedData").listFloats, field);
    } else {
      EXPECT_NE(height, first);
    }
  }
}

TEST_F(ProceduralKernels, OceanSumsItsWaveComponents) {
  ShadingNode& ocean = make.node("SklShaderOceanTex", true);
  make.input(ocean, "usewind").intValue = 1;
  make.input(ocean, "wind").floats[0] = 10;
  make.input(ocean, "meter_scale").floats[0] = 2;
  make.input(ocean, "lod").intValue = 6;
  make.input(ocean, "sharpness").floats[0] = 1;
  make.input(ocean, "velmult").floats[0] = 1;
  make.input(ocean, "rgbmult").floats[0] = 3;
  make.input(ocean, "rgboffset").floats[0] = 0.5f;
  make.input(ocean, "seed").intValue = 11;
  // The waves at 1.5 s: the direct time in animation mode 1, the point's
  // time in mode 0.
  struct TimeCase {
    int32_t mode;
    float directTime;
    float pointTime;
  };
  // The time that the mode should ignore is set to 7, so reading the wrong one changes the sum.
  for (const TimeCase t : {TimeCase{1, 1.5f, 7.0f}, TimeCase{0, 7.0f, 1.5f}}) {
    SCOPED_TRACE(t.mode);
    make.input(ocean, "animmode").intValue = t.mode;
    make.input(ocean, "directTime").floats[0] = t.directTime;
    point.time = t.pointTime;
    ocean.prepare(0.0f);
    // Frequency, amplitude and wavenumber of the six waves lie in groups of three, read back after
    // prepare has written them.
    const std::vector<float>& waves = make.input(ocean, "arg_spectrum_angSpeed_magnitude_k").listFloats;
    const std::vector<int32_t>& seeds = make.input(ocean, "arg_spectrum_seed").ints;
    const float norm = make.input(ocean, "arg_sharpnessVectorMode").floats[0];
    ASSERT_EQ(seeds.size(), 6u);
    for (const float u : {0.0f, 0.3f, 2.0f}) {
      point.uvw = {u, 0.7f, 0};
      // The wind blows along x: the waves travel along u.
      const double s = u / 2.0;
      double h = 0;
      for (size_t i = 0; i < 6; ++i) {
        // Maps the full range of a 32-bit word to one turn, so 2147483648 becomes a phase of π.
        const double phase = static_cast<uint32_t>(seeds[i]) * (2.0 * std::numbers::pi / 4294967296.0);
        h += waves[3 * i + 1] * std::cos(waves[3 * i + 2] * s - waves[3 * i] * 1.5 + phase);
      }
      // The normalised sum is scaled by rgbmult and then shifted by rgboffset, and the same value
      // fills all three colour channels.
      const auto v = static_cast<float>(3.0 * norm * h + 0.5);
      expectColor(evaluate(ocean), {v, v, v, 1}, 1e-4f);
    }
  }
}

TEST_F(ProceduralKernels, BezierCurveReadsItsTable) {
  ShadingNode& curve = make.node("TexBezierCurve", true);
  // A straight line from (1, 3) to (3, -1): value 3 - 2 (x - 1).
  make.input(curve, "points").listFloats = {1, 3, 0, 0, 0, 0, 3, -1, 0, 0, 0, 0};
  make.input(curve, "num_bezier_points").intValue = 4;
  // Inside the range, 2.25 gives 3 - 2 × 1.25 = 0.5. Outside it the end values hold: 0 gives 3 and
  // 5 gives -1, with no extrapolation.
  const std::pair<float, float> cases[] = {{1.0f, 3.0f}, {2.25f, 0.5f}, {0.0f, 3.0f}, {5.0f, -1.0f}};
  for (const auto& [x, y] : cases) {
    scalar(curve, "input_float", x);
    EXPECT_NEAR(evaluate(curve)[0], y, 1e-4f) << x;
  }
  // The limits apply to the result, not to the input: 0.5 passes unchanged, while the curve's 3 at
  // x = 1 is cut to 1.
  make.input(curve, "clamp").intValue = 1;
  make.input(curve, "clamp_value_min").floats[0] = 0;
  make.input(curve, "clamp_value_max").floats[0] = 1;
  scalar(curve, "input_float", 2.25f);
  EXPECT_NEAR(evaluate(curve)[0], 0.5f, 1e-4f);
  scalar(curve, "input_float", 1.0f);
  EXPECT_EQ(evaluate(curve)[0], 1.0f);
}

TEST_F(ProceduralKernels, CheckerAlternatesPerHalfUnit) {
  ShadingNode& checker = make.node("TexChecker", true);
  make.constant(checker, "white_color", {1, 0.9f, 0.8f, 1});
  make.constant(checker, "black_color", {0.1f, 0.2f, 0.3f, 1});
  // A cell is white when floor(2u) + floor(2v) is even. For (0.6, 0.7) that is 1 + 1, white. For u
  // = -0.2 the floor is -1, so the cell is black, where truncating towards zero would give white.
  const std::pair<std::array<float, 2>, bool> cases[] = {
      {{0.1f, 0.1f}, true}, {{0.6f, 0.1f}, false}, {{0.6f, 0.7f}, true}, {{-0.2f, 0.1f}, false}};
  for (const auto& [uv, white] : cases) {
    point.uvw = {uv[0], uv[1], 0};
    EXPECT_EQ(evaluate(checker)[0], white ? 1.0f : 0.1f) << uv[0] << " " << uv[1];
  }
}

TEST_F(ProceduralKernels, FloatCorrectionMaskTintAndOutputFormulas) {
  struct Correct {
    float in, gain, offset, gamma;
    bool clamp;
    float expected;
  };
  // The input is multiplied by the gain, offset, then raised to 1/gamma: 0.5 × 2 + 0.25 = 1.25,
  // which also shows that clamp_max has no effect while clamp is off. A negative value under gamma
  // 2 must give 0 and not NaN, and a gamma of 0 must still end at the clamp limit.
  for (const Correct& c : {Correct{0.5f, 2, 0.25f, 1, false, 1.25f}, Correct{0.5f, 1, 0, 2, false, std::sqrt(0.5f)},
                           Correct{0.5f, 4, 0, 0, true, 1.0f}, Correct{-1, 1, 0, 2, false, 0}}) {
    ShadingNode& node = fresh("TexFloatCorrect");
    scalar(node, "in_float", c.in);
    scalar(node, "gain", c.gain);
    scalar(node, "offset", c.offset);
    scalar(node, "gamma", c.gamma);
    make.input(node, "clamp").intValue = c.clamp;
    make.input(node, "clamp_max").floats[0] = 1;
    EXPECT_NEAR(evaluate(node)[0], c.expected, 1e-6f) << c.in << " " << c.gain << " " << c.gamma;
  }

  ShadingNode& mask = fresh("TexFloatMask");
  scalar(mask, "in_float", 0.8f);
  scalar(mask, "mask", 0.25f);
  // The mask takes away its own share: 0.8 × (1 - 0.25) = 0.6.
  EXPECT_FLOAT_EQ(evaluate(mask)[0], 0.6f);

  ShadingNode& tint = fresh("TexRGBTintMax");
  colorConstant(tint, "texture", {0.5f, 0.25f, 1, 0.7f});
  // These are the colours that each texture channel is multiplied by, so the one called red is in
  // fact pure green; crossing them over shows up any mix of channels.
  const std::array<float, 3> red{0, 1, 0}, green{1, 0, 0}, blue{0.5f, 0.5f, 0.5f};
  std::copy(red.begin(), red.end(), make.input(tint, "red").floats.begin());
  std::copy(green.begin(), green.end(), make.input(tint, "green").floats.begin());
  std::copy(blue.begin(), blue.end(), make.input(tint, "blue").floats.begin());
  // The texture's 0.5 lands in green, its 0.25 in red, and its blue of 1 adds 0.5 to all three.
  // Alpha passes through unchanged.
  expectColor(evaluate(tint), {0.25f + 0.5f, 0.5f + 0.5f, 0.5f, 0.7f});

  ShadingNode& output = fresh("TexOutput");
  colorConstant(output, "texmap", {0.2f, 0.4f, 0.6f, 0.5f});
  colorConstant(output, "color_mult", {2, 2, 2, 1});
  colorConstant(output, "color_offset", {0.1f, 0.1f, 0.1f, 0});
  colorConstant(output, "output_mult", {1, 1, 2, 2});
  make.input(output, "invert").intValue = 1;
  // (0.5, 0.9, 1.3) inverted, then scaled: the node is not neutral, so it
  // stays and its kernel runs.
  expectColor(evaluate(output), {0.5f, 0.1f, -0.6f, 1.0f});
  make.input(output, "output_clamp").intValue = 1;
  make.input(output, "alpha_from_intensity").intValue = 1;
  make.input(output, "mono_output").intValue = 1;
  // Clamping comes before averaging: -0.6 becomes 0 first and the mean is 0.2, where averaging the
  // raw values would give 0. Alpha takes the same mean.
  const float mean = (0.5f + 0.1f + 0.0f) / 3;
  expectColor(evaluate(output), {mean, mean, mean, mean});
}

TEST_F(ProceduralKernels, GradientRampInterpolatesBetweenSortedKeys) {
  ShadingNode& ramp = make.node("TexGradRamp", true);
  kldx::ShadingNodeInput& positions = make.input(ramp, "positions");
  // Keys are given out of order on purpose; colours and modes below use this same order and must
  // move with their positions when sorted.
  positions.listFloats = {0.8f, 0.2f, 0.5f};
  positions.count = 3;
  make.list(ramp, "colors", 3);
  const Color4 colors[] = {{0.8f, 0.1f, 0, 1}, {0.2f, 0.3f, 0, 1}, {0.5f, 0.9f, 1, 0.5f}};
  for (size_t i = 0; i < 3; ++i) make.input(ramp, "colors").items[i].source = graph->addConstantAColor(colors[i]);
  // Each mode travels with its key: after sorting 0.2 linear, 0.5 none,
  // 0.8 smooth.
  kldx::ShadingNodeInput& modes = make.input(ramp, "interpolation");
  modes.ints = {4, 1, 0};
  modes.count = 3;
  // Named by position after sorting: 0.2 has the second colour, 0.5 the third and 0.8 the first.
  const Color4 low = colors[1], middle = colors[2], high = colors[0];
  const auto mix = [](const Color4& a, const Color4& b, float t) {
    Color4 out;
    for (size_t i = 0; i < 4; ++i) out[i] = a[i] * (1 - t) + b[i] * t;
    return out;
  };
  struct Case {
    float u;
    Color4 expected;
  };
  // The key to the left decides how a segment is filled. At 0.35, halfway from 0.2 to 0.5, linear
  // mode mixes the two equally, while at 0.6 the middle key's mode holds its colour. Beyond the
  // outer keys the end colours continue.
  for (const Case& c : {Case{0.1f, low}, Case{0.35f, mix(low, middle, 0.5f)}, Case{0.6f, middle},
                        Case{0.95f, high}}) {
    point.uvw = {c.u, 0, 0};
    expectColor(evaluate(ramp), c.expected);
  }
}

TEST_F(ProceduralKernels, GradientRampReadsAConnectedPosition) {
  ShadingNode& position = make.node("TexFloatCorrect");
  // This node feeds the ramp 0.3 × 2 = 0.6. Gamma is 1 so that the value passes through unbent.
  scalar(position, "in_float", 0.3f);
  scalar(position, "gain", 2);
  scalar(position, "gamma", 1);
  ShadingNode& ramp = make.node("TexGradRamp", true);
  kldx::ShadingNodeInput& positions = make.input(ramp, "positions");
  positions.listFloats = {0, 1};
  positions.count = 2;
  make.list(ramp, "colors", 2);
  // Only the second colour gets a source. The first is left at its default, and the expected
  // result relies on that being 0 in all four channels, alpha included.
  make.input(ramp, "colors").items[1].source = graph->addConstantAColor({1, 1, 1, 1});
  make.connect(ramp, "gradient_position", position);
  // Set apart from 0.6, so a ramp that still read u would return 0.9.
  point.uvw = {0.9f, 0, 0};
  expectColor(evaluate(ramp), {0.6f, 0.6f, 0.6f, 0.6f});
}

TEST_F(ProceduralKernels, TilesLayMortarAlongGapsAndHoles) {
  struct Case {
    std::array<float, 2> uv;
    bool mortar;
  };
  const auto tilesNode = [&](int32_t holes) -> ShadingNode& {
    ShadingNode& node = fresh("TexTiles");
    make.input(node, "horizontal_count").floats[0] = 4;
    make.input(node, "vertical_count").floats[0] = 2;
    make.input(node, "horizontal_gap").floats[0] = 10;
    make.input(node, "vertical_gap").floats[0] = 10;
    make.input(node, "line_shift").floats[0] = 0.5f;
    make.input(node, "holes").intValue = holes;
    colorConstant(node, "color_mortar", {0.1f, 0.1f, 0.1f, 1});
    colorConstant(node, "color_tiles", {0.9f, 0.5f, 0.2f, 1});
    return node;
  };
  ShadingNode& plain = tilesNode(0);
  // Coordinates are multiplied by the tile counts and the fraction tells mortar from tile. 0.27 ×
  // 4 = 1.08 falls in the gap, 0.3 × 4 = 1.2 does not. The second row is shifted by half a tile:
  // 0.14 × 4 + 0.5 = 1.06 is mortar, 0.2 × 4 + 0.5 = 1.3 is tile.
  for (const Case& c : {Case{{0.3f, 0.3f}, false}, Case{{0.27f, 0.3f}, true}, Case{{0.3f, 0.52f}, true},
                        Case{{0.2f, 0.75f}, false}, Case{{0.14f, 0.75f}, true}}) {
    point.uvw = {c.uv[0], c.uv[1], 0};
    EXPECT_EQ(evaluate(plain)[0], c.mortar ? 0.1f : 0.9f) << c.uv[0] << " " << c.uv[1];
  }
  // With holes at 100 the very point that was tile above must come out as mortar.
  ShadingNode& holed = tilesNode(100);
  point.uvw = {0.3f, 0.3f, 0};
  EXPECT_EQ(evaluate(holed)[0], 0.1f);
}

TEST_F(ProceduralKernels, LayersBlendFromTheLastUp) {
  struct Case {
    int32_t topMode;
    Color4 expected;
  };
  // Half-opaque red lies over opaque blue. Mode 1 mixes them to (0.5, 0, 0.5), mode 4 adds half
  // the red to the full blue, mode 0 leaves the blue alone, and mode 9 halves it.
  for (const Case& c : {Case{1, {0.5f, 0, 0.5f, 1}}, Case{4, {0.5f, 0, 1, 1}}, Case{0, {0, 0, 1, 1}},
                        Case{9, {0, 0, 0.5f, 1}}}) {
    ShadingNode& node = fresh("TexLayered");
    kldx::ShadingNodeInput& textures = make.input(node, "textures");
    // The first entry is the top layer, and blend_modes follows the same order, so the bottom
    // layer keeps mode 1 throughout.
    textures.items = {{nullptr, node.graph->addConstantAColor({1, 0, 0, 0.5f}), true},
                      {nullptr, node.graph->addConstantAColor({0, 0, 1, 1}), true}};
    textures.count = 2;
    kldx::ShadingNodeInput& modes = make.input(node, "blend_modes");
    modes.ints = {c.topMode, 1};
    modes.count = 2;
    expectColor(evaluate(node), c.expected);
  }
  // A layer fed by a node reads its result.
  ShadingNode& checker = make.node("TexChecker");
  make.constant(checker, "white_color", {0.25f, 0.5f, 0.75f, 1});
  ShadingNode& node = make.node("TexLayered", true);
  kldx::ShadingNodeInput& textures = make.input(node, "textures");
  // The source of an item can be a node's index as well as that of a constant. At (0.1, 0.1) the
  // checker shows its white colour, and a single layer must return it unaltered.
  textures.items = {{nullptr, checker.index, true}};
  textures.count = 1;
  point.uvw = {0.1f, 0.1f, 0};
  expectColor(evaluate(node), {0.25f, 0.5f, 0.75f, 1});
}

// A checker read through a UVW generator that scales and offsets the uv:
// the generator's kernel hands the checker its coordinates.
TEST_F(ProceduralKernels, CheckerThroughAScalingChannel) {
  ShadingNode& channel = make.node("UVWGenChannel");
  kldx::ShadingNodeInput& transform = make.input(channel, "uvw_transform");
  // Twelve floats, the images of the three axes followed by the offset: u is doubled, v tripled,
  // and (0.5, 0.25, 0) is added.
  transform.floats = {2, 0, 0, 0, 3, 0, 0, 0, 1, 0.5f, 0.25f, 0};
  for (const char* wrap : {"wrap_u", "wrap_v"}) make.input(channel, wrap).intValue = 1;
  make.input(channel, "coverage").floats = {1, 1, 1};
  ShadingNode& checker = make.node("TexChecker", true);
  make.connect(checker, "uvwgen", channel);
  make.constant(checker, "white_color", {1, 1, 1, 1});
  make.constant(checker, "black_color", {0, 0, 0, 1});
  struct Case {
    std::array<float, 2> uv;
    float expected;
  };
  // (u, v) → (2u + 0.5, 3v + 0.25) wrapped: 0.1, 0.1 → 0.7, 0.55 (cells
  // 1 + 1, white); 0.1, 0.3 → 0.7, 0.15 (1 + 0, black); 0.6 wraps to 0.7;
  // 0.35 gives 0.2 (0 + 1, black).
  for (const Case& c : {Case{{0.1f, 0.1f}, 1.0f}, Case{{0.1f, 0.3f}, 0.0f}, Case{{0.6f, 0.3f}, 0.0f},
                        Case{{0.35f, 0.1f}, 0.0f}}) {
    point.uvw = {c.uv[0], c.uv[1], 0};
    EXPECT_EQ(evaluate(checker)[0], c.expected) << c.uv[0] << " " << c.uv[1];
  }
}

TEST_F(ProceduralKernels, PlacementSamplerAndUVWOutputs) {
  struct Case {
    const char* type;
    const char* output;
    std::function<void(ShadingNode&)> setup;
    Color4 expected;
    int32_t size;
  };
  // Returns a setup function that keeps its own copy of the placement, since it runs long after
  // this call has ended. It dereferences findInput unchecked, so it fits only node types that have
  // all five inputs.
  const auto placed = [](int32_t placement) {
    return [placement](ShadingNode& n) {
      n.findInput("placement_type")->intValue = placement;
      n.findInput("u")->floats[0] = 0.5f;
      n.findInput("v")->floats[0] = 0.25f;
      n.findInput("w")->floats[0] = 0.5f;
      n.findInput("h")->floats[0] = 0.25f;
    };
  };
  // Type 1 maps the point into the rectangle: 0.1 × 0.5 + 0.5 = 0.55 and 0.4 × 0.25 + 0.25 = 0.35.
  // Type 2 is its inverse: (0.1 - 0.5) / 0.5 = -0.8 and (0.4 - 0.25) / 0.25 = 0.6. Type 0 leaves
  // the coordinates as they are.
  const Case cases[] = {
      {"MappedTexture", "", placed(1), {0.55f, 0.35f, 0.5f, 1}, 4},
      {"MappedTexture", "", placed(2), {-0.8f, 0.6f, 0.5f, 1}, 4},
      {"MappedTexture", "", placed(0), {0.1f, 0.4f, 0.5f, 1}, 4},
      {"TexUVW", "", [](ShadingNode&) {}, {0.1f, 0.4f, 0.5f}, 3},
      {"TexSampler", "uvCoord", [](ShadingNode&) {}, {0.1f, 0.4f, 0.5f}, 3},
      {"TexSampler", "uvCoordTile", [](ShadingNode&) {}, {0, 0, 0}, 3},
      {"TexSampler", "frame_time", [](ShadingNode&) {}, {2.5f}, 1},
      {"TexSampler", "ray_time", [](ShadingNode&) {}, {2.5f}, 1},
  };
  point.uvw = {0.1f, 0.4f, 0.5f};
  point.time = 2.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.output);
    ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node(c.type, true, c.output);
    c.setup(node);
    const Color4 result = evaluate(node);
    // The output chosen by name decides the result size. Only that many channels are compared,
    // because the entries of shorter cases leave the rest at zero.
    ASSERT_EQ(node.resultSize, c.size);
    for (int32_t i = 0; i < c.size; ++i) {
      EXPECT_NEAR(result[static_cast<size_t>(i)], c.expected[static_cast<size_t>(i)], 1e-6f) << i;
    }
  }
}

TEST_F(ProceduralKernels, RampAlongItsTypesAxis) {
  ShadingNode& ramp = make.node("TexRamp", true);
  // Type 1 must follow u: v stays at 0.3 for all points, so a ramp along v would return one
  // constant value.
  make.input(ramp, "type").intValue = 1;
  make.input(ramp, "interpolation").intValue = 1;
  // Keys at 0.8 and 0.2: preparation sorts them with their colours.
  kldx::ShadingNodeInput& positions = make.input(ramp, "positions");
  positions.items = {{nullptr, graph->addConstantFloat(0.8f), true}, {nullptr, graph->addConstantFloat(0.2f), true}};
  positions.count = 2;
  kldx::ShadingNodeInput& colors = make.input(ramp, "colors");
  colors.items = {{nullptr, graph->addConstantAColor({1, 1, 1, 1}), true},
                  {nullptr, graph->addConstantAColor({0, 0, 0, 1}), true}};
  colors.count = 2;
  // Between the keys the value is (u - 0.2) / 0.6, so 0.5 gives 0.5 and 0.65 gives 0.75. Outside
  // them the nearest key's colour holds.
  const std::pair<float, float> cases[] = {{0.1f, 0.0f}, {0.5f, 0.5f}, {0.65f, 0.75f}, {0.9f, 1.0f}};
  for (const auto& [u, value] : cases) {
    point.uvw = {u, 0.3f, 0};
    EXPECT_NEAR(evaluate(ramp)[0], value, 1e-6f) << u;
  }
}

TEST_F(ProceduralKernels, LayersOfTheCompositeMapStackUp) {
  struct Case {
    int32_t topMode;
    float opacity;
    Color4 expected;
  };
  // A blue bottom layer, a half-transparent red one over it through a mask
  // of mean 0.5.
  for (const Case& c : {Case{0, 1, {0.25f, 0, 0.75f, 1}}, Case{2, 1, {0.25f, 0, 1, 1}}, Case{9, 0.5f, {0.125f, 0, 1, 1}},
                        Case{5, 1, {0, 0, 0.75f, 1}}}) {
    ShadingNode& node = fresh("TexLayeredMax");
    kldx::ShadingNodeInput& textures = make.input(node, "textures");
    // Here the first entry is the bottom layer, the reverse of TexLayered, and masks, modes and
    // opacities follow the same order.
    textures.items = {{nullptr, node.graph->addConstantAColor({0, 0, 1, 1}), true},
                      {nullptr, node.graph->addConstantAColor({1, 0, 0, 0.5f}), true}};
    textures.count = 2;
    kldx::ShadingNodeInput& masks = make.input(node, "masks");
    masks.items = {{nullptr, node.graph->addConstantAColor({1, 1, 1, 1}), true},
                   {nullptr, node.graph->addConstantAColor({0.5f, 0.5f, 0.5f, 1}), true}};
    masks.count = 2;
    kldx::ShadingNodeInput& modes = make.input(node, "blend_modes");
    modes.ints = {0, c.topMode};
    modes.count = 2;
    kldx::ShadingNodeInput& opacities = make.input(node, "opacities");
    opacities.listFloats = {1, c.opacity};
    opacities.count = 2;
    SCOPED_TRACE(c.topMode);
    expectColor(evaluate(node), c.expected);
  }
}

TEST_F(ProceduralKernels, PlusMinusAverageOverItsLists) {
  struct Case {
    int32_t operation;
    const char* output;
    Color4 expected;
  };
  // Operation 2 takes the later items from the first: 0.1 - 0.2 - 0.3 = -0.4. Operation 3 divides
  // the sum by the three items, and 0 returns the first alone. Alpha stays 1 whichever is used.
  for (const Case& c : {Case{1, "", {0.6f, 0.9f, 1.2f, 1}}, Case{2, "output3D", {-0.4f, -0.5f, -0.6f, 1}},
                        Case{3, "", {0.2f, 0.3f, 0.4f, 1}}, Case{0, "", {0.1f, 0.2f, 0.3f, 1}},
                        Case{1, "output1D", {5}}}) {
    SCOPED_TRACE(std::to_string(c.operation) + c.output);
    ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node("TexPlusMinusAverage", true, c.output);
    make.input(node, "operation").intValue = c.operation;
    kldx::ShadingNodeInput& input3D = make.input(node, "input3D");
    for (const Color4& item : {Color4{0.1f, 0.2f, 0.3f, 1}, Color4{0.2f, 0.3f, 0.4f, 1}, Color4{0.3f, 0.4f, 0.5f, 1}}) {
      input3D.items.push_back({nullptr, node.graph->addConstantAColor(item), true});
    }
    input3D.count = 3;
    kldx::ShadingNodeInput& input1D = make.input(node, "input1D");
    // Scalars are given as colours, of which only the first channel counts: output1D adds 2 and 3.
    // Both lists are filled in each case, so the output's name has to select the right one.
    input1D.items = {{nullptr, node.graph->addConstantAColor({2, 0, 0, 1}), true},
                     {nullptr, node.graph->addConstantAColor({3, 0, 0, 1}), true}};
    input1D.count = 2;
    const Color4 result = evaluate(node);
    // Runs to the size of the chosen output, which is a single channel for output1D, so the unset
    // entries of that case are not compared.
    for (int32_t i = 0; i < node.resultSize; ++i) {
      EXPECT_NEAR(result[static_cast<size_t>(i)], c.expected[static_cast<size_t>(i)], 1e-6f) << i;
    }
  }
}

}  // namespace
