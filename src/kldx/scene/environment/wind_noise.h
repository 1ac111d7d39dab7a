#pragma once
// The wind's noise texture: four channels of gradient noise that tile
// across the texture's edges, each of a finer period than the one before
// (4, 8, 16 and 32 cells across), as 8-bit RGBA texels row by row. The
// wind pass reads its gusts from red and its flutter from green.
#include <cstdint>
#include <vector>

namespace kldx {

inline constexpr int kWindNoiseSide = 256;

// `side` × `side` texels (side at least 1), the same for every call.
std::vector<uint8_t> windNoiseTexels(int side = kWindNoiseSide);

}  // namespace kldx
