/*
 * Logic, condition, composite and mask nodes are evaluated on constants, with the operation chosen
 * by number. The cases pin what each tested number means and also the edges: nonzero values that
 * are not 1, division by zero and an operation number without a meaning. Colour nodes take alpha
 * as an input of its own in several cases, so colour and alpha are given different values to show
 * which one reaches the result.
 */
#include <gtest/gtest.h>

#include "node_case.h"

namespace {

class ConditionKernels : public kldx_test::NodeCaseFixture {};

// A nonzero operand counts as true, negative or fractional ones included, so 1 and -3 under the
// exclusive operation 2 give 0. Operation 3 gives the opposite of float_a, and the result for an
// input of 2 is 1, not 2. The colour node works per channel.
TEST_F(ConditionKernels, LogicGivesOneOrZero) {
  expectCases({
      {"TexFloatLogic", {{"float_a", {1}}, {"float_b", {0}}, {"operation", {0}}}, {0}, 1},
      {"TexFloatLogic", {{"float_a", {1}}, {"float_b", {0}, true}, {"operation", {1}}}, {1}, 1},
      {"TexFloatLogic", {{"float_a", {1}}, {"float_b", {-3}}, {"operation", {2}}}, {0}, 1},
      {"TexFloatLogic", {{"float_a", {1}}, {"float_b", {1}}, {"operation", {3}}}, {0}, 1},
      {"TexFloatLogic", {{"float_a", {0}}, {"float_b", {1}}, {"operation", {3}}}, {1}, 1},
      {"TexFloatLogic", {{"float_a", {2}}, {"float_b", {0}}, {"operation", {9}}}, {1}, 1},
      {"TexColorLogic", {{"color_a", {1, 0, 0.5f, 1}}, {"color_b", {1, 1, 0, 0}, true}, {"operation", {2}}},
       {0, 1, 1, 1}},
  });
}

TEST_F(ConditionKernels, ConditionsPickTheirBranch) {
  const std::array<float, 4> a{0.2f, 0.4f, 0.6f, 1};
  const std::array<float, 4> b{0.1f, 0.2f, 0.3f, 1};
  expectCases({
      {"TexFloatCondition", {{"float_a", {0.25f}}, {"float_b", {0.75f}}, {"condition", {1}, true}}, {0.25f}, 1},
      {"TexFloatCondition", {{"float_a", {0.25f}}, {"float_b", {0.75f}}, {"condition", {0}}}, {0.75f}, 1},
      {"TexColorCondition",
       {{"color_a", a}, {"alpha_a", {0.9f}}, {"color_b", b, true}, {"alpha_b", {0.4f}}, {"condition", {0}}},
       {0.1f, 0.2f, 0.3f, 0.4f}},
      {"TexColorCondition",
       {{"color_a", a}, {"alpha_a", {0.9f}, true}, {"color_b", b}, {"alpha_b", {0.4f}}, {"condition", {-1}}},
       {0.2f, 0.4f, 0.6f, 0.9f}},
      {"TexCondition2",
       {{"operation", {2}}, {"first_term", {0.7f}}, {"second_term", {0.5f}}, {"color_if_true", a},
        {"color_if_false", b}},
       a},
      {"TexCondition2",
       {{"operation", {0}}, {"first_term", {0.7f}, true}, {"second_term", {0.5f}}, {"color_if_true", a},
        {"color_if_false", b}},
       b},
      {"TexCondition2",
       {{"operation", {5}}, {"first_term", {0.5f}}, {"second_term", {0.5f}}, {"color_if_true", a, true},
        {"color_if_false", b}},
       a},
  });
}

TEST_F(ConditionKernels, CompositesByOperation) {
  const auto composite = [](int op, float a, float b, float factor, float expected) {
    return kldx_test::NodeCase{
        "TexFloatComposite", {{"float_a", {a}}, {"float_b", {b}}, {"operation", {float(op)}}, {"factor", {factor}}},
        {expected}, 1};
  };
  // Dividing by zero gives 0, and the unknown operation 42 returns float_a. Operation 6 is the
  // absolute difference, so its order of operands does not matter; 7 mixes by the factor: 0.6 *
  // 0.75 + 0.2 * 0.25 = 0.5. Added alphas are not clamped and reach 1.5.
  expectCases({
      composite(0, 0.6f, 0.2f, 0, 0.8f),
      composite(1, 0.6f, 0.2f, 0, 0.4f),
      composite(3, 0.6f, 0.2f, 0, 3.0f),
      composite(3, 0.6f, 0.0f, 0, 0.0f),
      composite(6, 0.2f, 0.6f, 0, 0.4f),
      composite(7, 0.6f, 0.2f, 0.25f, 0.5f),
      composite(42, 0.6f, 0.2f, 0.25f, 0.6f),
      {"TexComposite",
       {{"color_a", {0.2f, 0.4f, 0.6f, 1}},
        {"alpha_a", {0.5f}},
        {"color_b", {0.5f, 0.5f, 0.5f, 1}, true},
        {"alpha_b", {1}},
        {"operation", {2}}},
       {0.1f, 0.2f, 0.3f, 0.5f}},
      {"TexComposite",
       {{"color_a", {0.2f, 0.4f, 0.6f, 1}},
        {"alpha_a", {0.5f}},
        {"color_b", {0.5f, 0.5f, 0.5f, 1}},
        {"alpha_b", {1}},
        {"operation", {5}}},
       {0.5f, 0.5f, 0.6f, 1}},
      {"TexCompMax", {{"sourceA", {0.2f, 0.4f, 0.6f, 1}}, {"sourceB", {0.1f, 0.1f, 0.1f, 0.5f}}, {"operator", {0}}},
       {0.3f, 0.5f, 0.7f, 1.5f}},
      {"TexCompMax",
       {{"sourceA", {0.2f, 0.4f, 0.6f, 1}, true},
        {"sourceB", {0.1f, 0.1f, 0.1f, 0.5f}},
        {"operator", {7}},
        {"mix_amount", {0.5f}}},
       {0.15f, 0.25f, 0.35f, 0.75f}},
  });
}

TEST_F(ConditionKernels, MasksScaleByTheirAmount) {
  const std::array<float, 4> in{0.4f, 0.8f, 1, 1};
  // The luminance weight of green: a pure green mask has exactly this luminance.
  const float green = 0.7152f;
  // The first node scales colour and alpha by the mask's amount, or alpha alone when the colour is
  // preserved. The second takes the mean of the mask's colour, (0.2 + 0.4 + 0.6) / 3 = 0.4, and
  // ignores the mask's alpha of 0; inverted, the amount is 0.6.
  expectCases({
      {"TexColorMask", {{"in_color", in}, {"in_alpha", {0.5f}}, {"mask_alpha", {0.5f}}}, {0.2f, 0.4f, 0.5f, 0.25f}},
      {"TexColorMask",
       {{"in_color", in}, {"in_alpha", {0.5f}}, {"mask", {0, 1, 0, 1}, true}, {"mask_alpha_is_luminance", {1}}},
       {0.4f * green, 0.8f * green, green, 0.5f * green}},
      {"TexColorMask", {{"in_color", in}, {"in_alpha", {0.5f}}, {"preserve_color", {1}}, {"mask_alpha", {0.5f}}},
       {0.4f, 0.8f, 1, 0.25f}},
      {"TexMaskMax", {{"texture", in}, {"mask", {0.2f, 0.4f, 0.6f, 0}, true}}, {0.16f, 0.32f, 0.4f, 0.4f}},
      {"TexMaskMax", {{"texture", in}, {"mask", {0.2f, 0.4f, 0.6f, 0}}, {"invert_mask", {1}}},
       {0.24f, 0.48f, 0.6f, 0.6f}},
  });
}

}  // namespace
