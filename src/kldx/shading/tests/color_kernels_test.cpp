/*
 * Colour nodes are evaluated on constant inputs and compared with results worked out by hand. The
 * tests run from single conversions and range mappings to three multi-stage correction nodes,
 * where the numbers are picked so that a changed order of stages changes the result. Small lambdas
 * put neutral settings in front of a case's own, so a case lists just the stages it exercises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "node_case.h"

namespace {

class ColorKernels : public kldx_test::NodeCaseFixture {};

// Hue is in degrees and wraps: -60 reads as 300 (magenta) and 420 as 60 (yellow). Value 0.8 at
// saturation 0.5 puts the lowest channel at 0.8 * (1 - 0.5) = 0.4. Greys and black have no hue,
// and black would divide by a zero maximum, so hue and saturation are expected as 0 there. Alpha
// passes through.
TEST_F(ColorKernels, HueSaturationValueConversions) {
  expectCases({
      {"TexHSVToRGB", {{"inHsv", {0, 1, 1, 0.5f}}}, {1, 0, 0, 0.5f}},
      {"TexHSVToRGB", {{"inHsv", {120, 1, 1, 1}, true}}, {0, 1, 0, 1}, 4, "color"},
      {"TexHSVToRGB", {{"inHsv", {240, 0.5f, 0.8f, 1}}}, {0.4f, 0.4f, 0.8f, 1}},
      {"TexHSVToRGB", {{"inHsv", {-60, 1, 1, 1}}}, {1, 0, 1, 1}},
      {"TexHSVToRGB", {{"inHsv", {420, 1, 1, 1}}}, {1, 1, 0, 1}},
      {"TexRGBToHSV", {{"inRgb", {0.4f, 0.4f, 0.8f, 1}}}, {240, 0.5f, 0.8f, 1}},
      {"TexRGBToHSV", {{"inRgb", {1, 0, 1, 1}, true}}, {300, 1, 1, 1}, 4, "color"},
      {"TexRGBToHSV", {{"inRgb", {0.5f, 0.5f, 0.5f, 0.3f}}}, {0, 0, 0.5f, 0.3f}},
      {"TexRGBToHSV", {{"inRgb", {0, 0, 0, 1}}}, {0, 0, 0, 1}},
  });
}

// An old range of no width, as in alpha of the first case, gives the new minimum 0.7 instead of a
// division by zero.
TEST_F(ColorKernels, RangesContrastAndGains) {
  // Contrast is a power curve on each side of the bias: 0.25 gives 0.5 * (0.25 / 0.5)^2 = 0.125,
  // and 0.75 mirrors it to 0.875. At a bias of 0 or 1 the value is just clamped, so 0.3 stays 0.3.
  // The gamma node multiplies before it raises to the power: (0.25 * 2)^2 = 0.25, with alpha
  // untouched. A texture on the combine node replaces the colour and supplies the alpha, which the
  // multiplier does not scale.
  expectCases({
      {"TexSetRange",
       {{"value", {0.5f, 0.25f, 2, 1}, true},
        {"oldMin", {0, 0, 0, 0}},
        {"oldMax", {1, 1, 4, 0}},
        {"newMin", {0, 0, 0, 0.7f}},
        {"newMax", {360, 1, 1, 2}}},
       {180, 0.25f, 0.5f, 0.7f}},
      {"TexMayaContrast", {{"value", {0.25f, 0.75f, 0.5f, 1}}, {"contrast", {2, 2, 2, 1}}, {"bias", {0.5f, 0.5f, 0.5f, 1}}},
       {0.125f, 0.875f, 0.5f, 1}},
      {"TexMayaContrast", {{"value", {1.5f, -1, 0.3f, 0.2f}}, {"contrast", {2, 2, 2, 1}}, {"bias", {0, 1, 0, 0}}},
       {1, 0, 0.3f, 0.2f}},
      {"TexMayaConversion", {{"input", {0.5f}}, {"conversion_factor", {4}}}, {2, 2, 2, 1}},
      {"TexMayaConversion", {{"input", {0.5f}, true}, {"conversion_factor", {4}}}, {2}, 1, "output"},
      {"TexMaxGamma", {{"input", {0.25f, 0.5f, 1, 0.5f}}, {"multiplier", {2}}, {"color_space", {1}}, {"gamma", {2}}},
       {0.25f, 1, 4, 0.5f}},
      {"TexMaxGamma", {{"input", {0.25f, 0.5f, 1, 0.5f}}, {"multiplier", {2}}, {"color_space", {0}}, {"gamma", {2}}},
       {0.5f, 1, 2, 0.5f}},
      {"TexCombineColorLightMtl", {{"color", {0.2f, 0.4f, 0.6f}}, {"result_multiplier", {2}}}, {0.4f, 0.8f, 1.2f, 1}},
      {"TexCombineColorLightMtl",
       {{"color", {0.2f, 0.4f, 0.6f}}, {"texture", {0.1f, 0.2f, 0.3f, 0.5f}, true}, {"result_multiplier", {2}}},
       {0.2f, 0.4f, 0.6f, 0.5f}},
      {"TexUserColor", {{"default_color", {0.1f, 0.2f, 0.3f, 0.4f}}}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"TexUserColor", {{"default_color", {0.1f, 0.2f, 0.3f, 0.4f}, true}}, {0.1f, 0.2f, 0.3f, 0.4f}, 4, "color"},
  });
}

TEST_F(ColorKernels, ColorCorrectAppliesItsStepsInOrder) {
  // Neutral values for every step a case leaves alone.
  const std::vector<kldx_test::NodeSetting> neutral = {
      {"sat_gain", {1}},          {"val_gain", {1}},   {"col_gain", {1, 1, 1, 1}}, {"col_gamma", {1, 1, 1, 1}},
      {"col_clamp_max", {1, 1, 1, 1}}, {"alpha_gain", {1}}, {"alpha_gamma", {1}},      {"alpha_clamp_max", {1}}};
  // The neutral settings go in front so that a case's own value for the same input, such as
  // col_gamma, is applied later and wins. Gains and gammas need 1 to leave a colour unchanged.
  const auto with = [&](std::vector<kldx_test::NodeSetting> settings) {
    settings.insert(settings.begin(), neutral.begin(), neutral.end());
    return settings;
  };
  // Gamma acts as the exponent 1 / gamma, so the unpremultiplied red 0.5 at gamma 2 becomes √0.5.
  // Premultiplying then uses the corrected alpha 0.75, not the incoming 0.5.
  const float root = std::sqrt(0.5f);
  // The hue shift here is a fraction of a turn, unlike the degrees of the other correction nodes.
  // In the last case gain comes before offset: 0.2 * 2 + 0.1 = 0.5.
  expectCases({
      // Unpremultiplied to (0.5, 1, 2), red gamma 2, clamped to 1, alpha
      // 0.5 + 0.25, premultiplied.
      {"TexColorCorrect",
       with({{"in_color", {0.25f, 0.5f, 1, 1}, true},
             {"in_alpha", {0.5f}},
             {"unpremultiply_input", {1}},
             {"col_gamma", {2, 1, 1, 1}},
             {"col_clamp", {1}},
             {"alpha_offset", {0.25f}},
             {"premultiply_result", {1}}}),
       {root * 0.75f, 0.75f, 0.75f, 0.75f}},
      // Red turned a third of a turn to green, half saturated, half as
      // bright; alpha doubled and clamped to 1.5.
      {"TexColorCorrect",
       with({{"in_color", {1, 0, 0, 1}},
             {"in_alpha", {1}},
             {"hue_shift", {1.0f / 3.0f}},
             {"sat_gain", {0.5f}},
             {"val_gain", {0.5f}},
             {"alpha_gain", {2}, true},
             {"alpha_clamp", {1}},
             {"alpha_clamp_max", {1.5f}}}),
       {0.25f, 0.5f, 0.25f, 1.5f}},
      {"TexColorCorrect",
       with({{"in_color", {0.2f, 0.3f, 0.4f, 1}},
             {"in_alpha", {1}},
             {"col_gain", {2, 2, 2, 1}},
             {"col_offset", {0.1f, 0.1f, 0.1f, 0}}}),
       {0.5f, 0.7f, 0.9f, 1}},
  });
}

}  // namespace

namespace {

class CorrectionKernels : public kldx_test::NodeCaseFixture {};

TEST_F(CorrectionKernels, ColorCorrectStages) {
  // Contrast and gamma start at 1 so that switching the stage on changes nothing by itself; a
  // case's own pre_contrast follows and replaces the 1.
  const auto pre = [](std::vector<kldx_test::NodeSetting> settings) {
    settings.insert(settings.begin(), {{"preprocess", {1}}, {"pre_contrast", {1}}, {"pre_gamma", {1}}});
    return settings;
  };
  // In the first case red goes 0.2 / 0.5 = 0.4, contrast about 0.5 gives 0.3, and brightness gives
  // 0.4; green reaches 1.2 and is clamped. Mono is the plain mean 0.4, not a weighted luminance,
  // and inverts to 0.6. In the channel case 3 picks blue and 4 picks alpha, and the new alpha 0.5
  // scales the results: (0.4 * 2 + 0.1) * 0.5 = 0.45. The normalizing clamp stretches 0.2..1 to
  // 0..1, so 0.5 gives 0.3 / 0.8 = 0.375.
  expectCases({
      {"ColorCorrect",
       pre({{"source_color", {0.2f, 0.4f, 0.6f, 0.5f}},
            {"pre_unmult_alpha", {1}},
            {"pre_contrast", {2}},
            {"pre_brightness", {0.1f}},
            {"pre_clamp", {1}},
            {"pre_clamp_max", {1}}}),
       {0.4f, 1, 1, 0.5f}},
      {"ColorCorrect", pre({{"source_color", {0.2f, 0.4f, 0.6f, 1}}, {"pre_mono", {1}}, {"pre_invert", {1}}}),
       {0.6f, 0.6f, 0.6f, 1}},
      {"ColorCorrect",
       {{"source_color", {1, 0, 0, 1}},
        {"hsv_on", {1}},
        {"hsv_hue_offset", {120}},
        {"hsv_saturation_gain", {1}},
        {"hsv_value_gain", {0.5f}, true}},
       {0, 0.5f, 0, 1}},
      {"ColorCorrect",
       {{"source_color", {1, 0, 0, 1}},
        {"hsl_on", {1}},
        {"hsl_saturation_gain", {1}},
        {"hsl_lightness_gain", {1}},
        {"hsl_lightness_offset", {0.25f}}},
       {1, 0.5f, 0.5f, 1}},
      {"ColorCorrect",
       {{"texture_map", {0.2f, 0.4f, 0.6f, 0.5f}, true},
        {"rgba_on", {1}},
        {"red_channel", {3}},
        {"red_gain", {1}},
        {"green_gain", {2}},
        {"green_offset", {0.1f}},
        {"blue_channel", {4}},
        {"blue_gain", {1}},
        {"alpha_gain", {1}},
        {"premultiply_new_alpha", {1}}},
       {0.3f, 0.45f, 0.25f, 0.5f}},
      {"ColorCorrect",
       {{"source_color", {0.2f, 0.5f, 1.5f, 1}},
        {"postprocess", {1}},
        {"post_clamp", {1}},
        {"post_clamp_min", {0.2f}},
        {"post_clamp_max", {1}},
        {"post_clamp_normalize", {1}}},
       {0, 0.375f, 1, 1}},
  });
}

TEST_F(CorrectionKernels, ColorCorrectionRewiresAndExposes) {
  // Channels 0 to 3 wired to themselves form the identity; a case's own rewire entries come later
  // and override it.
  const auto with = [](std::vector<kldx_test::NodeSetting> settings) {
    settings.insert(settings.begin(), {{"rewire_red", {0}},
                                       {"rewire_green", {1}},
                                       {"rewire_blue", {2}},
                                       {"rewire_alpha", {3}},
                                       {"contrast", {1}},
                                       {"adv_rgb_contrast", {1, 1, 1}},
                                       {"adv_rgb_base", {1, 1, 1}}});
    return settings;
  };
  // The advanced contrast is a power curve about its base: green 0.5 * 2 = 1 becomes 0.5 * (1 /
  // 0.5)^(1/2) = √0.5 before the offset is added.
  const float root = std::sqrt(0.5f);
  // Source 4 is inverted red (1 - 0.2), 8 the mean of the colour (0.4) and 9 the constant 1.
  // Simple contrast pivots on 0.5 before brightness: (0.2 - 0.5) * 2 + 0.5 + 0.1 = 0. The tint
  // moves the hue number halfway from 0 to 240, giving green at 120, not the shorter way round
  // through magenta. Blue with its own exposure takes neither the shared contrast nor the shared
  // offset: 0.125 * 4 = 0.5.
  expectCases({
      {"ColorCorrection",
       with({{"source_color", {0.2f, 0.4f, 0.6f, 0.8f}},
             {"rewire_red", {2}},
             {"rewire_green", {4}},
             {"rewire_blue", {8}},
             {"rewire_alpha", {9}}}),
       {0.6f, 0.8f, 0.4f, 1}},
      {"ColorCorrection", with({{"texture_map", {0.2f, 0.4f, 0.6f, 1}, true}, {"contrast", {2}}, {"brightness", {0.1f}}}),
       {0, 0.4f, 0.8f, 1}},
      {"ColorCorrection", with({{"source_color", {1, 0, 0, 1}}, {"hue_shift", {120}}}), {0, 1, 0, 1}},
      {"ColorCorrection", with({{"source_color", {1, 0, 0, 1}}, {"hue_tint", {0, 0, 1, 1}}, {"tint_strength", {0.5f}}}),
       {0, 1, 0, 1}},
      // Exposure 2^1, contrast 2 about the pivot 0.5, offset 0.1; blue by
      // its own exposure 2^2 with no contrast.
      {"ColorCorrection",
       with({{"source_color", {0.25f, 0.5f, 0.125f, 1}},
             {"lightness_mode", {1}},
             {"adv_exposure_mode", {1}},
             {"adv_brightness", {1}},
             {"adv_contrast", {2}},
             {"adv_base", {0.5f}},
             {"adv_offset", {0.1f}},
             {"adv_use_blue", {1}},
             {"adv_rgb_brightness", {0, 0, 2}}}),
       {0.6f, root + 0.1f, 0.5f, 1}},
  });
}

}  // namespace
