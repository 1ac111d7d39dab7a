#pragma once
// The sub-pixel offsets that spread a pixel's samples over successive frames.
#include <array>
#include <cstdint>

namespace kldx {

// Halton bases 2 and 3 over a 128-frame cycle: h − 0.5 for the camera, or
// 0.5 − h when `flipped` (the same sample position as the upscaler counts
// it). Frame 0 and every multiple of 128 sit on the pixel's corner.
std::array<float, 2> getHaltonJitter(int32_t frameIndex, bool flipped = false);

}  // namespace kldx
