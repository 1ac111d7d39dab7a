#pragma once
// A pixel's running sums (u3 and u66, 32-bit floats, kept on each device
// across frames; not double-buffered like the outputs): red, green and blue
// and the sample count; their squares and the coverage. Each frame's output
// is their mean.

#include <algorithm>

#include "gpu/shader_math.h"

namespace gpu::shaders {

struct PixelSums {
  float4 sums;
  float4 squares;
};

// The sums with one more sample of colour `rgb` and coverage 0 or 1; sample
// 0 starts them afresh.
inline PixelSums addSample(const PixelSums& previous, bool first, const float3& rgb, float coverage) {
  PixelSums sums{{rgb.x, rgb.y, rgb.z, 1.0f}, {rgb.x * rgb.x, rgb.y * rgb.y, rgb.z * rgb.z, coverage}};
  if (!first) {
    sums.sums += previous.sums;
    sums.squares += previous.squares;
  }
  return sums;
}

// The mean colour and, in w, the mean coverage.
inline float4 pixelMean(const PixelSums& s) {
  const float count = std::max(s.sums.w, 1.0f), scale = 1.0f / count;
  return {s.sums.x * scale, s.sums.y * scale, s.sums.z * scale, s.squares.w / count};
}

}  // namespace gpu::shaders
