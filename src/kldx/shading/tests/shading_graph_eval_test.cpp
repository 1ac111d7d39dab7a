/*
 * Evaluates small shading graphs in CPU memory and compares the colours with values worked out
 * beside them. The tests build nodes, set their inputs and hand the output node to the fixture's
 * evaluate, which returns its colour and leaves the worker's words in `locals`. The last test
 * takes those steps itself: finalize the graph, have the manager write its node stream, then let
 * the evaluator walk that stream. The order matters, since the walk reads the stream and not the
 * node objects.
 */
#include "gpu/graph/shading_graph_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "graph_eval_fixture.h"

namespace {

using Color4 = std::array<float, 4>;
using kldx::ShadingNode;

class ShadingGraphEval : public kldx_test::GraphEvalFixture {};

// Pairs an output name of the operation node with the formula expected for one colour channel.
struct OpCase {
  const char* output;
  // Takes the channel of color_a and that of color_b with mult_b already applied; formulas of one
  // operand ignore the second.
  std::function<float(float, float)> channel;
};

TEST_F(ShadingGraphEval, EveryOperationOutputFollowsItsFormula) {
  // Channels between 0 and 1 keep asin, acos, log and sqrt defined, and no channel of b is zero,
  // so division and fmod are defined too. For red, x = 0.2 and y = 0.25 * 2 = 0.5: division gives
  // 0.4 and difference -0.3.
  const Color4 a{0.2f, 0.4f, 0.6f, 0.8f};
  const Color4 b{0.25f, 0.5f, 1.5f, 1.0f};  // before mult_b = 2
  const OpCase cases[] = {
      {"result_a", [](float x, float) { return x; }},
      {"result_b", [](float, float y) { return y; }},
      {"product", [](float x, float y) { return x * y; }},
      {"division", [](float x, float y) { return x / y; }},
      {"minimum", [](float x, float y) { return std::min(x, y); }},
      {"maximum", [](float x, float y) { return std::max(x, y); }},
      {"sum", [](float x, float y) { return x + y; }},
      {"difference", [](float x, float y) { return x - y; }},
      {"absolute_difference", [](float x, float y) { return std::fabs(x - y); }},
      {"power", [](float x, float y) { return std::pow(x, y); }},
      {"sin", [](float x, float) { return std::sin(x); }},
      {"cos", [](float x, float) { return std::cos(x); }},
      {"asin", [](float x, float) { return std::asin(x); }},
      {"acos", [](float x, float) { return std::acos(x); }},
      {"atan", [](float x, float) { return std::atan(x); }},
      {"atan2", [](float x, float y) { return std::atan2(x, y); }},
      {"abs", [](float x, float) { return std::fabs(x); }},
      {"ceil", [](float x, float) { return std::ceil(x); }},
      {"exp", [](float x, float) { return std::exp(x); }},
      {"floor", [](float x, float) { return std::floor(x); }},
      {"log", [](float x, float) { return std::log(x); }},
      {"log10", [](float x, float) { return std::log10(x); }},
      {"sqrt", [](float x, float) { return std::sqrt(x); }},
      {"fmod", [](float x, float y) { return std::fmod(x, y); }},
      {"average", [](float x, float y) { return (x + y) / 2; }},
      {"tan", [](float x, float) { return std::tan(x); }},
  };
  for (const OpCase& c : cases) {
    // The output is chosen when the node is made, so each case gets a graph of its own.
    kldx_test::GraphBuilder build(*manager.createGraph());
    ShadingNode& op = build.node("TexAColorOp", true, c.output);
    build.constant(op, "color_a", a);
    build.constant(op, "color_b", b);
    scalar(op, "mult_a", 1.0f);
    scalar(op, "mult_b", 2.0f);
    // Alpha comes from this input and not from the formula: for the sum, the alphas would give 0.8
    // + 2 = 2.8, yet 0.5 is expected.
    scalar(op, "result_alpha", 0.5f);
    const Color4 result = evaluate(op, 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(result[i], c.channel(a[i], b[i] * 2)) << c.output << i;
    EXPECT_EQ(result[3], 0.5f) << c.output;
  }
}

TEST_F(ShadingGraphEval, ChannelOutputsAreSingleFloats) {
  // The intensity is the mean of the three colour channels, (0.2 + 0.4 + 0.6) / 3 = 0.4, with
  // alpha left out.
  const std::pair<const char*, float> cases[] = {
      {"red", 0.2f}, {"green", 0.4f}, {"blue", 0.6f}, {"alpha", 0.8f}, {"intensity", 0.4f}};
  for (const auto& [output, expected] : cases) {
    kldx_test::GraphBuilder build(*manager.createGraph());
    ShadingNode& op = build.node("TexAColorOp", true, output);
    build.constant(op, "color_a", {0.2f, 0.4f, 0.6f, 0.8f});
    scalar(op, "mult_a", 1.0f);
    EXPECT_EQ(op.resultSize, 1);
    // The worker's slice starts at word 4, behind four words that must keep their fill value of
    // -7.
    const Color4 result = evaluate(op, 4);
    EXPECT_FLOAT_EQ(result[0], expected) << output;
    // One word written: the slice ends after it, the words before it stay.
    EXPECT_EQ(locals.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(locals[i], -7.0f) << output;
  }
}

TEST_F(ShadingGraphEval, ConnectedInputsReadTheirSourcesResults) {
  // mix(invert(red of op) as colour, constant, 0.25) in a worker slice at 16.
  ShadingNode& op = make.node("TexAColorOp", false, "green");
  // Green is the channel op puts out: 0.3 becomes a gray, and the invert turns it into 1 - 0.3 =
  // 0.7.
  make.constant(op, "color_a", {0.1f, 0.3f, 0.5f, 1.0f});
  scalar(op, "mult_a", 1.0f);
  ShadingNode& gray = make.node("TexFloatToColor");
  make.connect(gray, "input", op);
  ShadingNode& inverted = make.node("TexInvert");
  make.connect(inverted, "texture", gray);
  ShadingNode& mix = make.node("TexMix", true);
  make.connect(mix, "color1", inverted);
  make.constant(mix, "color2", {1.0f, 0.0f, 0.0f, 1.0f});
  // The amount is the weight of color2, so red is 0.7 * 0.75 + 1 * 0.25 = 0.775 and green 0.7 *
  // 0.75 = 0.525.
  make.input(mix, "mix_amount").floats[0] = 0.25f;
  const Color4 result = evaluate(mix);
  // inverted = (0.7, 0.7, 0.7, 1)
  EXPECT_FLOAT_EQ(result[0], 0.7f * 0.75f + 0.25f);
  EXPECT_FLOAT_EQ(result[1], 0.7f * 0.75f);
  EXPECT_FLOAT_EQ(result[3], 1.0f);
  // The words before the worker's base are untouched.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(locals[i], -7.0f) << i;
}

TEST_F(ShadingGraphEval, ABlockWithoutKernelStopsTheWalk) {
  ShadingNode& bitmap = make.node("TexSnow", true);
  // Every type has a kernel: this walk goes without the snow's.
  kernels.at(static_cast<size_t>(bitmap.type->index)) = nullptr;
  graph->finalize("bitmap", false);
  bool changed = false;
  ASSERT_TRUE(manager.updateGPUData(false, &changed, false, 0.0f, nullptr, nullptr));
  // Eight words are more than the one colour needs, so the refusal below is not for lack of room.
  locals.assign(8, 0.0f);
  // Holds raw pointers into the stream and the locals, so it is made after both have their final
  // size.
  const gpu::shaders::ShadingEval eval{manager.nodeStream().data(), static_cast<size_t>(manager.nodeStream().count()),
                                       locals.data(), locals.size(), &point};
  EXPECT_FALSE(gpu::shaders::evaluateShadingGraph(eval, kernels, 0, 0));
  EXPECT_EQ(bitmap.resultSlot, 0);
  // A slot outside the worker's slice is refused too.
  const gpu::shaders::ShadingEval tiny{manager.nodeStream().data(), static_cast<size_t>(manager.nodeStream().count()),
                                       locals.data(), 0, &point};
  EXPECT_FALSE(gpu::shaders::evaluateShadingGraph(tiny, kernels, 0, 0));
}

}  // namespace
