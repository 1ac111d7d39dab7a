/*
 * Pure colour arithmetic with no state: finalChannel calls the single-value curves for each
 * channel, then gradedColour applies the steps that need the whole colour, and the contrast curve.
 * Results may leave [0, 1] between steps, since gradedColour clamps at its end.
 */
#include "post_grading.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gpu::shaders::grading {

float luminance(const Rgb& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

float highlightBurn(float v, float burn) {
  const float k = 1.0f - std::clamp(burn, 0.0f, 1.0f);
  // At full burn v returns untouched, even an infinite one, which the division would turn into
  // NaN. A burn of 0.5 takes 2 to 1.
  return k == 0.0f ? v : v / (1.0f + k * v);
}

float ampasCurve(float v) {
  const float x = 0.6f * v;
  return std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}

float tintedGreen(float g, float tint) { return g * (1.0f + 0.5f * tint); }

Rgb hslCorrected(const Rgb& c, const float (&hsl)[4]) {
  Rgb out = c;
  if (hsl[0] != 0.0f) {
    // Rodrigues' rotation about (1, 1, 1) / sqrt(3): greys stay, hues turn.
    const float angle = hsl[0] * std::numbers::pi_v<float> / 180.0f;
    const float cosine = std::cos(angle), sine = std::sin(angle);
    const float axisShare = (c[0] + c[1] + c[2]) / 3.0f * (1.0f - cosine);
    const float s = sine / std::numbers::sqrt3_v<float>;
    out = {c[0] * cosine + (c[2] - c[1]) * s + axisShare, c[1] * cosine + (c[0] - c[2]) * s + axisShare,
           c[2] * cosine + (c[1] - c[0]) * s + axisShare};
  }
  // Luminance is taken after the hue turn, which keeps the channels' sum but not their luminance.
  if (hsl[1] != 0.0f) {
    const float l = luminance(out);
    for (float& v : out) v = l + (v - l) * (1.0f + hsl[1]);
  }
  if (hsl[2] > 0.0f) {
    for (float& v : out) v += (1.0f - v) * hsl[2];
  } else if (hsl[2] < 0.0f) {
    for (float& v : out) v *= 1.0f + hsl[2];
  }
  return out;
}

Rgb colourBalanced(const Rgb& c, const FinalPassConstants& k) {
  const float l = std::clamp(luminance(c), 0.0f, 1.0f);
  // The three weights sum to 1: a luminance of 0.5 gives 0.25, 0.25 and 0.5.
  const float shadows = (1.0f - l) * (1.0f - l), highlights = l * l, midtones = 1.0f - shadows - highlights;
  Rgb out;
  for (size_t i = 0; i < 3; ++i) {
    const float shift = shadows * k.balanceShadows[i] + midtones * k.balanceMidtones[i] +
                        highlights * k.balanceHighlights[i] + k.balanceAll[i];
    out[i] = c[i] + 0.5f * shift;
  }
  return out;
}

float contrastCurve(float v, float bias) {
  if (bias == 0.0f) return v;
  const auto b = [bias](float u) { return u / (bias * (1.0f - u) + 1.0f); };
  const float x = std::clamp(v, 0.0f, 1.0f);
  // With bias 1, 0.25 becomes 1/6 and 0.75 becomes 5/6.
  return x < 0.5f ? 0.5f * b(2.0f * x) : 1.0f - 0.5f * b(2.0f - 2.0f * x);
}

}  // namespace gpu::shaders::grading
