#pragma once
// Reads of the device's gradient-noise table: a permutation of 0-255, then
// 256 gradients as the bits of their x, y and z.
#include <array>
#include <bit>
#include <cstdint>

namespace gpu::shaders::node_kernels {

// The gradient index of lattice cell (i, j, k): P[(P[(P[i] + j) & 255] +
// k) & 255], indices taken & 255.
inline uint32_t noiseHash(const uint32_t* table, int64_t i, int64_t j, int64_t k) {
  const auto perm = [table](int64_t n) { return static_cast<int64_t>(table[n & 255]); };
  return static_cast<uint32_t>(perm(perm(perm(i) + j) + k));
}

inline std::array<float, 3> noiseGradient(const uint32_t* table, uint32_t hash) {
  const uint32_t* g = table + 256 + 3 * (hash & 255u);
  return {std::bit_cast<float>(g[0]), std::bit_cast<float>(g[1]), std::bit_cast<float>(g[2])};
}

}  // namespace gpu::shaders::node_kernels
