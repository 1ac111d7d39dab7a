#pragma once
// Reads the UVW generator kernels share: an incoming uvw and a transform
// of the block.
#include <array>
#include <cstdint>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

// The uvw of the uvwgen input at `offset` when connected, else the point's.
inline std::array<float, 3> uvwInput(const Block& b, uint32_t offset, uint32_t flagWord, uint32_t bit) {
  if ((b.word(flagWord) & bit) == 0) return b.point().uvw;
  const Color4 c = b.texture(offset, flagWord, bit, 3);
  return {c[0], c[1], c[2]};
}

// The transform at `offset` (its matrix row after row, then its offset)
// applied to p.
inline std::array<float, 3> uvwTransform(const Block& b, uint32_t offset, const std::array<float, 3>& p) {
  std::array<float, 3> out{};
  for (uint32_t r = 0; r < 3; ++r) {
    out[r] = b.number(offset + 3 * r) * p[0] + b.number(offset + 3 * r + 1) * p[1] +
             b.number(offset + 3 * r + 2) * p[2] + b.number(offset + 9 + r);
  }
  return out;
}

}  // namespace gpu::shaders::node_kernels
