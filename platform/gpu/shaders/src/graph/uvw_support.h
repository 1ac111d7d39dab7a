#pragma once
// Reads the UVW generator kernels share: an incoming uvw and a transform
// of the block.
#include <array>
#include <cstdint>
#include <optional>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

// The uvw of the uvwgen input at `offset` when connected, else the point's.
inline std::array<float, 3> uvwInput(const Block& b, uint32_t offset, uint32_t flagWord, uint32_t bit) {
  if ((b.word(flagWord) & bit) == 0) return b.point().uvw;
  const Color4 c = b.texture(offset, flagWord, bit, 3);
  return {c[0], c[1], c[2]};
}

// The point's coordinates in the UV channel-list entry the block's integer
// at `offset` names; the point's uvw for -1 (the default channel) or an
// entry the point lacks.
inline std::array<float, 3> channelUVW(const Block& b, uint32_t offset) {
  const ShadingPoint& point = b.point();
  const int32_t entry = b.integer(offset);
  if (entry < 0 || entry >= point.channelCount) return point.uvw;
  const std::array<float, 2>& uv = point.channelUV[static_cast<size_t>(entry)];
  return {uv[0], uv[1], point.channelW[static_cast<size_t>(entry)]};
}

// Set by the host in the flag word of a block's uvwgen input when its
// source writes four words, the fourth its valid-uvw mark. The top bit:
// the word's other bits mark connected inputs.
inline constexpr uint32_t kUvwHasValidMark = 1u << 31;

// Whether the uvwgen input at `offset` gives a valid uvw: a generator's
// colour output is (u, v, w, 1), its fourth value 0 where it has none (a
// cropped texture off its square); an unconnected input or a source of
// three words has no such mark and is always valid.
inline bool uvwInputValid(const Block& b, uint32_t offset, uint32_t flagWord, uint32_t bit) {
  const uint32_t flags = b.word(flagWord);
  if ((flags & bit) == 0 || (flags & kUvwHasValidMark) == 0) return true;
  return b.texture(offset, flagWord, bit, 4)[3] != 0.0f;
}

// Where a texture's nouvw_color and uvwgen inputs lie, both connected
// through bits of one flag word; the defaults are the common texture
// block's.
struct TextureUvwWords {
  uint32_t flagWord = 3;
  uint32_t noUvwColor = 4;
  uint32_t noUvwBit = 1;
  uint32_t uvwgen = 8;
  uint32_t uvwgenBit = 2;
};

// The uvw a texture reads at its uvwgen input. Where the generator marks it
// not valid (cropped off its square) the texture's result is its
// nouvw_color, written here in `size` words, and nothing is answered.
inline std::optional<std::array<float, 3>> textureUvw(const Block& b, const TextureUvwWords& w = {}, int size = 4) {
  if (!uvwInputValid(b, w.uvwgen, w.flagWord, w.uvwgenBit)) {
    b.write(b.texture(w.noUvwColor, w.flagWord, w.noUvwBit, 4), size);
    return std::nullopt;
  }
  return uvwInput(b, w.uvwgen, w.flagWord, w.uvwgenBit);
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
