#pragma once
// Rounding to the nearest integer with halves away from zero, as
// std::lround does, inline: filters round a reprojected position a pixel,
// and the C library's call is a tenth of a pass's time there.

#include <cmath>

namespace gpu::shaders {

// static_cast<int>(std::lround(v)): inline where |v| < 2^30 (v less its
// truncation is exact there), the call itself elsewhere and for NaN.
inline int roundHalfAway(float v) {
  if (!(std::fabs(v) < 0x1p30f)) return static_cast<int>(std::lround(v));
  const int truncated = static_cast<int>(v);
  const float fraction = v - static_cast<float>(truncated);
  return fraction >= 0.5f ? truncated + 1 : fraction <= -0.5f ? truncated - 1 : truncated;
}

}  // namespace gpu::shaders
