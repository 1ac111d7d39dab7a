#pragma once
// The normal a refined or displaced vertex carries in its fourth float.
#include <bit>
#include <cmath>
#include <cstdint>

#include "gpu/shader_math.h"

namespace gpu::shaders {

// The lower half of the octahedron folded over the upper and back: the fold
// is its own inverse.
inline void foldOctahedron(float& x, float& y) {
  const float fx = (1.0f - std::fabs(y)) * (x < 0.0f ? -1.0f : 1.0f);
  const float fy = (1.0f - std::fabs(x)) * (y < 0.0f ? -1.0f : 1.0f);
  x = fx;
  y = fy;
}

// An octahedral normal in two 16-bit sign-magnitude halves.
inline uint32_t packNormal(const float3& n) {
  const float sum = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
  if (!(sum > 0.0f)) return 0;
  float x = n.x / sum;
  float y = n.y / sum;
  if (n.z < 0.0f) foldOctahedron(x, y);
  const auto half = [](float v) {
    const uint32_t magnitude = (std::bit_cast<uint32_t>((std::fabs(v) + 2.0f) * 0.5f) >> 8) & 0x7FFFu;
    return magnitude | (magnitude != 0 && v < 0.0f ? 0x8000u : 0u);
  };
  return half(x) | (half(y) << 16);
}

// The direction `packNormal` stored, of unit length (the word 0 of a zero
// normal reads as +z, the direction it shares that word with).
inline float3 unpackNormal(uint32_t word) {
  const auto half = [](uint32_t bits) {
    const float magnitude = static_cast<float>(bits & 0x7FFFu) / 16384.0f;
    return (bits & 0x8000u) != 0 ? -magnitude : magnitude;
  };
  float x = half(word & 0xFFFFu);
  float y = half(word >> 16);
  const float z = 1.0f - std::fabs(x) - std::fabs(y);
  if (z < 0.0f) foldOctahedron(x, y);
  const float3 n{x, y, z};
  return n / length(n);
}

}  // namespace gpu::shaders
