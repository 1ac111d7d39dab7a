#pragma once
// The sub-pixel offsets that spread a pixel's samples over successive frames.
#include <array>
#include <cstdint>

namespace kldx {

// Halton bases 2 and 3 over a 128-frame cycle, centred on zero: each
// component lies in [-0.5, 0.5).
std::array<float, 2> getHaltonJitter(int32_t frameIndex);

}  // namespace kldx
