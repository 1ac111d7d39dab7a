/*
 * Checks colour correction against literal colours. Reset values must act as an exact identity, a
 * table of cases exercises the settings with a tolerance, and a grey tint reference must leave the
 * input alone.
 */
#include <gtest/gtest.h>

#include "kldx/lights/sun_sky/env_color_correction.h"

namespace {

using kldx::EnvColorCorrection;
using kldx::EnvironmentColorCorrection;
using KUtils::Color;

// The tolerance is absolute for each channel, and the label tells which case failed.
void expectCorrectedColor(const Color& actual, const Color& expected, const char* label) {
  EXPECT_NEAR(actual.r, expected.r, 2e-3) << label;
  EXPECT_NEAR(actual.g, expected.g, 2e-3) << label;
  EXPECT_NEAR(actual.b, expected.b, 2e-3) << label;
}

TEST(EnvColorCorrection, ResetValuesPassColoursUnchanged) {
  const EnvColorCorrection none{EnvironmentColorCorrection{}};
  // Exact equality also covers channels above 1 and below 0, so reset values must not clamp.
  for (const Color c : {Color{0.3f, 0.6f, 0.1f}, Color{5, 0, -1}, Color{}}) EXPECT_EQ(none.apply(c), c);
}

TEST(EnvColorCorrection, CorrectionsActInHueSaturationAndLightness) {
  struct CorrectionCase {
    const char* label;
    EnvironmentColorCorrection values;
    Color input, expected;
  };
  EnvironmentColorCorrection shift;
  shift.hueShift = 120;
  EnvironmentColorCorrection back;
  back.hueShift = -120;
  EnvironmentColorCorrection grey;
  // Full desaturation lands on the lightness, (0.8 + 0.2) / 2 = 0.5, not on the channel mean of
  // 0.4.
  grey.saturation = -1;
  EnvironmentColorCorrection tint;
  tint.hueTint = {0, 0, 1};
  tint.tintStrength = 1;
  EnvironmentColorCorrection halfTint = tint;
  halfTint.tintStrength = 0.5f;
  EnvironmentColorCorrection contrast;
  // The expected values follow (c - 0.5) * 2 + 0.5 + 0.1: 0.25 becomes 0.1, and 0.75 becomes 1.1
  // without being clamped.
  contrast.contrast = 2;
  contrast.brightness = 0.1f;
  const CorrectionCase cases[] = {
      {"hue shift", shift, {0.8f, 0.2f, 0.2f}, {0.2f, 0.8f, 0.2f}},
      {"hue shift back", back, {0.8f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.8f}},
      {"bright colours keep their scale", shift, {4, 1, 1}, {1, 4, 1}},
      {"no saturation", grey, {0.8f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}},
      {"full tint", tint, {0.8f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.8f}},
      // Red to blue the short way round passes magenta.
      {"half tint", halfTint, {0.8f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.8f}},
      {"contrast and brightness", contrast, {0.25f, 0.5f, 0.75f}, {0.1f, 0.6f, 1.1f}},
  };
  for (const CorrectionCase& c : cases) {
    expectCorrectedColor(EnvColorCorrection(c.values).apply(c.input), c.expected, c.label);
  }
}

TEST(EnvColorCorrection, GreyReferenceLeavesTheHue) {
  EnvironmentColorCorrection values;
  // Equal channels define no hue, so even a tint at full strength has nothing to turn towards.
  values.hueTint = {0.5f, 0.5f, 0.5f};
  values.tintStrength = 1;
  expectCorrectedColor(EnvColorCorrection(values).apply({0.8f, 0.2f, 0.2f}), {0.8f, 0.2f, 0.2f}, "grey tint");
}

}  // namespace
