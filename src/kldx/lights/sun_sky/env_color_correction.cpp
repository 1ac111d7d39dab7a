/*
 * Applies hue, saturation, tint, contrast and brightness changes to one colour at a time. The
 * constructor works out once whether there is anything to do and which hue to pull towards; apply
 * then only reads that state.
 */
#include "env_color_correction.h"

#include <algorithm>
#include <cmath>

#include "kutils/imgfiles/blend_modes.h"

namespace kldx {

EnvColorCorrection::EnvColorCorrection(const EnvironmentColorCorrection& values) : values_(values) {
  // hueTint is left out of the test because a tint strength of 0 gives it no effect.
  identity_ = values.tintStrength == 0 && values.hueShift == 0 && values.saturation == 0 &&
              values.brightness == 0 && values.contrast == 1;
  const KUtils::Color& r = values.hueTint;
  // A grey reference has no hue, so referenceHue_ stays at -1 and apply skips the tint.
  if (std::max({r.r, r.g, r.b}) != std::min({r.r, r.g, r.b})) {
    float h = 0, s = 0, l = 0;
    KUtils::rgbToHsl(r.r, r.g, r.b, h, s, l);
    referenceHue_ = h * 360;
  }
}

KUtils::Color EnvColorCorrection::apply(const KUtils::Color& colour) const {
  if (identity_) return colour;
  constexpr float kOffset = 1e-4f;
  // The conversions work in [0, 1]: brighter colours are scaled down first
  // and back up afterwards.
  const float largest = std::max({colour.r, colour.g, colour.b});
  // Dividing by 0.9999 leaves room for kOffset: a largest channel of 4 becomes 0.9999, and 1 after
  // the offset.
  const float scale = largest > 1 ? largest / 0.9999f : 1.0f;
  float h = 0, s = 0, l = 0;
  KUtils::rgbToHsl(colour.r / scale + kOffset, colour.g / scale + kOffset, colour.b / scale + kOffset, h, s, l);
  float hue = h * 360;
  if (s > 0) {
    hue = std::fmod(hue + values_.hueShift, 360.0f);
    if (hue < 0) hue += 360;
    s = std::clamp(s * (1 + values_.saturation), 0.0f, 1.0f);
  }
  if (referenceHue_ >= 0 && referenceHue_ <= 360) {
    // Along the shorter way round the colour circle.
    float towards = referenceHue_ - hue;
    if (towards > 180) towards -= 360;
    if (towards < -180) towards += 360;
    // From hue 10 towards 350 the way is -20, so strength 0.5 gives 0. Adding 360 keeps fmod's
    // operand from going negative.
    hue = std::fmod(hue + towards * values_.tintStrength + 360, 360.0f);
  }
  KUtils::Color out;
  KUtils::hslToRgb(hue / 360, s, l, out.r, out.g, out.b);
  const auto finish = [&](float c) {
    return ((c - kOffset) * scale - 0.5f) * values_.contrast + 0.5f + values_.brightness;
  };
  return {finish(out.r), finish(out.g), finish(out.b)};
}

}  // namespace kldx
