#pragma once
// The normal a refined or displaced vertex carries in its fourth float.
#include <bit>
#include <cmath>
#include <cstdint>

#include "gpu/shader_math.h"

namespace gpu::shaders {

// An octahedral normal in two 16-bit sign-magnitude halves.
inline uint32_t packNormal(const float3& n) {
  const float sum = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
  if (!(sum > 0.0f)) return 0;
  float x = n.x / sum;
  float y = n.y / sum;
  if (n.z < 0.0f) {
    const float fx = (1.0f - std::fabs(y)) * (x < 0.0f ? -1.0f : 1.0f);
    const float fy = (1.0f - std::fabs(x)) * (y < 0.0f ? -1.0f : 1.0f);
    x = fx;
    y = fy;
  }
  const auto half = [](float v) {
    const uint32_t magnitude = (std::bit_cast<uint32_t>((std::fabs(v) + 2.0f) * 0.5f) >> 8) & 0x7FFFu;
    return magnitude | (magnitude != 0 && v < 0.0f ? 0x8000u : 0u);
  };
  return half(x) | (half(y) << 16);
}

}  // namespace gpu::shaders
