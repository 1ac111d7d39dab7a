/*
 * Evaluates single value nodes (colours, arithmetic, blends, vector and float operations) and
 * compares the results with ones worked out by hand. Small helpers attach constants or a connected
 * node to an input by storing an index into the node's own graph. Table rows pair a node type with
 * a setup function and an expected value, and the loop builds the node in a new graph, runs the
 * setup, evaluates and compares. Float operations have their own table, because there the output's
 * name and the mode input together choose the operation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "graph_eval_fixture.h"

namespace {

using kldx::ShadingNode;

class ValueKernels : public kldx_test::GraphEvalFixture {};

void colorOn(ShadingNode& node, const char* input, const std::array<float, 4>& value) {
  // The constant has to be added to the node's own graph because the source is an index into it.
  // The input must exist on the node, as the lookup's result is used directly.
  node.findInput(input)->source = node.graph->addConstantAColor(value);
}

void floatOn(ShadingNode& node, const char* input, float value) {
  node.findInput(input)->source = node.graph->addConstantFloat(value);
}

// Feeds the input from a constant-colour node, so that it reads as connected.
void feed(ShadingNode& node, const char* input, const std::array<float, 4>& value) {
  // The source node is built in the same graph for the same reason: the link is stored as an
  // index.
  ShadingNode& source = kldx_test::GraphBuilder(*node.graph).node("TexColorConstant");
  colorOn(source, "color", value);
  // The alpha has an input of its own on this node, so the fourth component must be given
  // separately.
  floatOn(source, "alpha", value[3]);
  node.findInput(input)->source = source.index;
}

TEST_F(ValueKernels, EachTypeComputesItsValue) {
  const Color4 color{0.2f, 0.6f, 1.0f, 0.5f};
  // The size is checked against the node's result size and also limits how many components are
  // compared, so a row may leave the rest of its expected value out. An empty output name selects
  // the default output.
  struct Case {
    const char* type;
    std::function<void(ShadingNode&)> setup;
    Color4 expected;
    int32_t size;
    const char* output = "";
  };
  const auto withColor = [&](const char* input) {
    // The input name and colour are captured by value because the returned function runs later,
    // from the table loop.
    return [input, color](ShadingNode& n) { colorOn(n, input, color); };
  };
  const auto withFloat = [](const char* input, float value) {
    return [input, value](ShadingNode& n) { floatOn(n, input, value); };
  };
  const Case cases[] = {
      {"TexAColor", withColor("texture"), color, 4},
      {"TexDirt", withColor("white_color"), color, 4},
      {"FloatToTex", withFloat("input", 0.25f), {0.25f, 0.25f, 0.25f, 1}, 4},
      {"TexFloat", withFloat("input", 0.75f), {0.75f}, 1},
      {"TexFloatConstant", withFloat("in_float", -2.0f), {-2.0f}, 1},
      {"TexColorConstant",
       [&](ShadingNode& n) {
         withColor("color")(n);
         // Set after the colour, whose own alpha is 0.5; the result must show this 0.125 instead.
         floatOn(n, "alpha", 0.125f);
       },
       {0.2f, 0.6f, 1.0f, 0.125f},
       4},
      {"TexEdges", withColor("bg_tex"), {0.6f}, 1},
      {"TexInvertFloat", withFloat("texture", 0.25f), {0.75f}, 1},
      {"TexClamp",
       [&](ShadingNode& n) {
         withColor("texture")(n);
         // Every channel, alpha included, has its own limits: 0.2 rises to 0.3, 0.6 falls to 0.5,
         // 1 falls to 0.9 and alpha 0.5 rises to 0.6.
         colorOn(n, "min_color", {0.3f, 0, 0, 0.6f});
         colorOn(n, "max_color", {1, 0.5f, 0.9f, 1});
       },
       {0.3f, 0.5f, 0.9f, 0.6f},
       4},
      {"TexLuminance", withColor("input"), {0.2126f * 0.2f + 0.7152f * 0.6f + 0.0722f}, 1},
      {"TexColorToFloat", withColor("input"), {0.6f}, 1},
      {"TexCondition",
       [&](ShadingNode& n) {
         // Equal operands separate the two condition rows: operation 3 holds for 0.5 and 0.5,
         // while operation 4 does not and takes the false result.
         floatOn(n, "operation", 3);
         floatOn(n, "op_a", 0.5f);
         floatOn(n, "op_b", 0.5f);
         withColor("result_true")(n);
       },
       color,
       4},
      {"TexCondition",
       [&](ShadingNode& n) {
         floatOn(n, "operation", 4);
         floatOn(n, "op_a", 0.5f);
         floatOn(n, "op_b", 0.5f);
         withColor("result_true")(n);
         colorOn(n, "result_false", {0.1f, 0.2f, 0.3f, 0.4f});
       },
       {0.1f, 0.2f, 0.3f, 0.4f},
       4},
      {"TexRGBMultiplyMax",
       [&](ShadingNode& n) {
         withColor("color_a")(n);
         // Multiplied by channel: 0.2 × 2 = 0.4, 0.6 × 0.5 = 0.3 and 1 × 0 = 0. Alpha mode 2
         // multiplies the alphas as well: 0.5 × 0.5 = 0.25.
         colorOn(n, "color_b", {2, 0.5f, 0, 0.5f});
         n.findInput("alpha_mode")->intValue = 2;
       },
       {0.4f, 0.3f, 0, 0.25f},
       4},
      {"TexVectorProduct",
       [&](ShadingNode& n) {
         // The expected +2 along z is input2 × input1; taking the operands the other way round
         // would give -2. The cross_product output of TexVectorOp further down uses a × b.
         n.findInput("operation")->intValue = 2;
         colorOn(n, "input1", {0, 1, 0, 0});
         colorOn(n, "input2", {2, 0, 0, 0});
       },
       {0, 0, 2},
       3},
      {"TexVectorProduct",
       [&](ShadingNode& n) {
         // The dot product 1 + 2 + 3 = 6 fills the three components, and normalising (6, 6, 6)
         // leaves 1 / sqrt(3) in each.
         n.findInput("operation")->intValue = 1;
         n.findInput("normalize")->intValue = 1;
         colorOn(n, "input1", {1, 2, 3, 0});
         colorOn(n, "input2", {1, 1, 1, 0});
       },
       {1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f)},
       3},
      {"TexVectorProduct",
       [&](ShadingNode& n) {
         n.findInput("operation")->intValue = 4;
         colorOn(n, "input1", {1, 2, 3, 0});
         // Columns (0, 1, 0), (-1, 0, 0), (0, 0, 2): a quarter turn about z,
         // z doubled; offset (1, 1, 1).
         std::array<float, 12>& t = n.findInput("transform")->floats;
         // (1, 2, 3) becomes 1 × (0, 1, 0) + 2 × (-1, 0, 0) + 3 × (0, 0, 2) = (-2, 1, 6), and the
         // offset makes it (-1, 2, 7).
         t = {0, 1, 0, -1, 0, 0, 0, 0, 2, 1, 1, 1};
       },
       {-1, 2, 7},
       3},
      {"CommonTexture",
       [&](ShadingNode& n) {
         withColor("input__")(n);
         // Inversion comes before the multiplier: (1 - 0.2) × 0.5 = 0.4. The other order would
         // give 1 - 0.1 = 0.9. Alpha is not inverted.
         n.findInput("invert")->intValue = 1;
         colorOn(n, "color_mult", {0.5f, 0.5f, 0.5f, 1});
       },
       {0.4f, 0.2f, 0, 0.5f},
       4},
      {"CommonTexture",
       [&](ShadingNode& n) {
         withColor("input__")(n);
         n.findInput("alpha_from_intensity")->intValue = 1;
       },
       {0.6f},
       1,
       "out_alpha"},
      {"CommonTexture", [&](ShadingNode& n) { withColor("input__")(n); }, {0.5f, 0.5f, 0.5f, 1}, 4,
       "out_transparency"},
      {"mtlx_signature", withColor("input"), color, 4},
      {"TexNormalMapFlip",
       [&](ShadingNode& n) {
         withColor("texmap")(n);
         // Red is flipped first, 1 - 0.2 = 0.8, and then trades places with green. Swapping first
         // would flip the 0.6 instead.
         n.findInput("flip_red")->intValue = 1;
         n.findInput("swap_redgreen")->intValue = 1;
       },
       {0.6f, 0.8f, 1.0f, 0.5f},
       4},
      {"TexBlend",
       [&](ShadingNode& n) {
         withColor("color_a")(n);
         colorOn(n, "color_b", {1, 1, 0, 1});
         // A quarter of the way from a to b, alpha included: 0.2 + 0.8 × 0.25 = 0.4 and 0.5 + 0.5
         // × 0.25 = 0.625.
         floatOn(n, "blend_amount", 0.25f);
       },
       {0.4f, 0.7f, 0.75f, 0.625f},
       4},
      {"TexCombineColor",
       [&](ShadingNode& n) {
         std::copy(color.begin(), color.begin() + 3, n.findInput("color")->floats.begin());
         // The result is not limited to 1: blue becomes 2.
         n.findInput("result_multiplier")->floats[0] = 2;
       },
       {0.4f, 1.2f, 2.0f, 1},
       4},
      {"TexCombineColor",
       [&](ShadingNode& n) {
         feed(n, "texture", {1, 0, 0, 0.5f});
         n.findInput("texture_multiplier")->floats[0] = 0.5f;
         n.findInput("result_multiplier")->floats[0] = 1;
         // Inversion works on the scaled texture: red is 1 - 1 × 0.5 = 0.5, and the empty channels
         // become 1.
         n.findInput("result_invert")->intValue = 1;
       },
       {0.5f, 1, 1, 0.5f},
       4},
      {"TexCombineFloat",
       [&](ShadingNode& n) {
         n.findInput("value")->floats[0] = 2;
         feed(n, "texture", {0.3f, 0.6f, 0.9f, 1});
         n.findInput("texture_multiplier")->floats[0] = 0.5f;
         // The value 2 is already above 1, so the clamp brings the total down to 1. The multiplier
         // comes after the clamp and gives 3.
         n.findInput("texture_clamp")->intValue = 1;
         n.findInput("result_multiplier")->floats[0] = 3;
       },
       {3.0f},
       1},
      {"ColorTextureToMono",
       [&](ShadingNode& n) {
         // Must not show in the result, because a connected texture takes the place of the value.
         n.findInput("value")->floats[0] = 0.7f;
         feed(n, "color_texture", {0.3f, 0.6f, 0.9f, 1});
       },
       {0.6f},
       1},
      {"TexVectorOp", [&](ShadingNode& n) {
         n.findInput("vector_a")->source = n.graph->addConstantVector({1, 2, 3});
         n.findInput("vector_b")->source = n.graph->addConstantVector({0, 1, -1});
         // The multipliers scale the vectors before the operation, so the TexVectorOp rows work on
         // (2, 4, 6) and (0, 1, -1). The dot product, for example, is 0 + 4 - 6 = -2.
         floatOn(n, "mult_a", 2);
         floatOn(n, "mult_b", 1);
       }, {0, 4, -6}, 3},
      {"TexVectorOp", [&](ShadingNode& n) {
         n.findInput("vector_a")->source = n.graph->addConstantVector({1, 2, 3});
         n.findInput("vector_b")->source = n.graph->addConstantVector({0, 1, -1});
         floatOn(n, "mult_a", 2);
         floatOn(n, "mult_b", 1);
       }, {-2}, 1, "dot_product"},
      {"TexVectorOp", [&](ShadingNode& n) {
         n.findInput("vector_a")->source = n.graph->addConstantVector({1, 2, 3});
         n.findInput("vector_b")->source = n.graph->addConstantVector({0, 1, -1});
         floatOn(n, "mult_a", 2);
         floatOn(n, "mult_b", 1);
       }, {-10, 2, 2}, 3, "cross_product"},
      {"TexVectorOp", [&](ShadingNode& n) {
         n.findInput("vector_a")->source = n.graph->addConstantVector({1, 2, 3});
         n.findInput("vector_b")->source = n.graph->addConstantVector({0, 1, -1});
         floatOn(n, "mult_a", 2);
         floatOn(n, "mult_b", 1);
       }, {2, 5, 5}, 3, "sum"},
      {"TexVectorOp", [&](ShadingNode& n) {
         n.findInput("vector_a")->source = n.graph->addConstantVector({1, 2, 3});
         n.findInput("vector_b")->source = n.graph->addConstantVector({0, 1, -1});
         floatOn(n, "mult_a", 2);
         floatOn(n, "mult_b", 1);
       }, {4}, 1, "y"},
      {"MayaMultiplyDivide",
       [&](ShadingNode& n) {
         withColor("color1")(n);
         // Dividing by the 0 in green yields 0 and not infinity; the others are 0.2 / 0.5 = 0.4
         // and 1 / 2 = 0.5.
         colorOn(n, "color2", {0.5f, 0, 2, 1});
         n.findInput("operation")->intValue = 2;
       },
       {0.4f, 0, 0.5f, 0.5f},
       4},
      {"MayaGamma",
       [&](ShadingNode& n) {
         colorOn(n, "input", {0.25f, 0.64f, 0.5f, 1});
         // The exponent is 1 / gamma, so 0.25 becomes 0.5 and 0.64 becomes 0.8. A gamma of 0
         // leaves its channel unchanged.
         colorOn(n, "gamma", {2, 2, 0, 1});
       },
       {0.5f, 0.8f, 0.5f, 1},
       4},
      {"TexAColorChannel",
       [&](ShadingNode& n) {
         withColor("color_a")(n);
         // The picked value is scaled, 0.6 × 2 = 1.2, and copied to the three colour channels,
         // while alpha becomes 1 whatever the input's alpha was.
         floatOn(n, "mult_a", 2);
         n.findInput("mode")->intValue = 1;
       },
       {1.2f, 1.2f, 1.2f, 1},
       4},
      {"TexAColorChannel",
       [&](ShadingNode& n) {
         withColor("color_a")(n);
         floatOn(n, "mult_a", 1);
         n.findInput("mode")->intValue = 4;
       },
       {0.6f, 0.6f, 0.6f, 1},
       4},
      {"TexColorAndAlpha",
       [&](ShadingNode& n) {
         withColor("color_input")(n);
         floatOn(n, "alpha_input", 0.9f);
       },
       {0.2f, 0.6f, 1.0f, 0.9f},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node(c.type, true, c.output);
    c.setup(node);
    const Color4 result = evaluate(node);
    // Read after the evaluation, so that it is compared with the size of the result just computed.
    EXPECT_EQ(node.resultSize, c.size);
    for (int32_t i = 0; i < c.size; ++i) {
      EXPECT_NEAR(result[static_cast<size_t>(i)], c.expected[static_cast<size_t>(i)], 1e-6f) << i;
    }
  }
}

TEST_F(ValueKernels, FloatOperationsByOutputAndMode) {
  const float a = 0.3f;
  const float b = 0.6f;
  const float schlick = a / ((1 / b - 2) * (1 - a) + 1);
  // This is the half of the gain curve for a below 0.5, so changing a to 0.5 or more would need
  // the other half here.
  const float perlinGain = std::pow(2 * a, std::log(1 - b) / std::log(0.5f)) / 2;
  struct Case {
    const char* output;
    int32_t mode;
    float expected;
  };
  // A named output decides the operation by itself: mode 7 with "product" still multiplies. The
  // mode counts for the default output, where 2 adds, 23 is the Schlick bias and the unknown 99
  // falls back to float_a.
  for (const Case& c : {Case{"product", 7, a * b}, Case{"ratio", 7, a / b}, Case{"difference", 7, a - b},
                        Case{"power", 7, std::pow(a, b)}, Case{"atan2", 7, std::atan2(a, b)}, Case{"max", 0, b},
                        Case{"floor", 0, 0}, Case{"sqrt", 0, std::sqrt(a)}, Case{"bias_schlick", 0, schlick},
                        Case{"gain_perlin", 0, perlinGain}, Case{"", 2, a + b}, Case{"", 7, a},
                        Case{"", 23, schlick}, Case{"", 99, a}}) {
    SCOPED_TRACE(std::string(c.output) + " " + std::to_string(c.mode));
    ShadingNode& node = kldx_test::GraphBuilder(*manager.createGraph()).node("TexFloatOp", true, c.output);
    floatOn(node, "float_a", a);
    floatOn(node, "float_b", b);
    node.findInput("mode")->intValue = c.mode;
    EXPECT_NEAR(evaluate(node)[0], c.expected, 1e-6f);
  }
}

}  // namespace
