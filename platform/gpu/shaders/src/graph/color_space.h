#pragma once
// Conversions between RGB and (hue in degrees, saturation, value).
#include <algorithm>
#include <cmath>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

// (hue in degrees, saturation, value) as RGB; alpha kept.
inline Color4 hsvToRgb(const Color4& hsv) {
  float h = hsv[0] - 360.0f * std::floor(hsv[0] / 360.0f);
  // A hue that is not finite, or too large to wrap, reads as red.
  if (!(h >= 0.0f && h < 360.0f)) h = 0.0f;
  const float s = hsv[1], v = hsv[2];
  const float sector = h / 60.0f;
  const float f = sector - std::floor(sector);
  const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
  switch (std::min(static_cast<int>(sector), 5)) {
    case 0:
      return {v, t, p, hsv[3]};
    case 1:
      return {q, v, p, hsv[3]};
    case 2:
      return {p, v, t, hsv[3]};
    case 3:
      return {p, q, v, hsv[3]};
    case 4:
      return {t, p, v, hsv[3]};
    default:
      return {v, p, q, hsv[3]};
  }
}

inline Color4 rgbToHsv(const Color4& rgb) {
  const float r = rgb[0], g = rgb[1], b = rgb[2];
  const float high = std::max({r, g, b}), low = std::min({r, g, b});
  const float range = high - low;
  float h = 0.0f;
  if (range > 0.0f) {
    if (high == r) {
      h = 60.0f * (g - b) / range;
    } else if (high == g) {
      h = 60.0f * ((b - r) / range + 2.0f);
    } else {
      h = 60.0f * ((r - g) / range + 4.0f);
    }
    if (h < 0.0f) h += 360.0f;
  }
  return {h, high > 0.0f ? range / high : 0.0f, high, rgb[3]};
}

}  // namespace gpu::shaders::node_kernels
