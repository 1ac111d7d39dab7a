#include "kldx/post/halton_jitter.h"

namespace kldx {

namespace {

constexpr int32_t kCycle = 128;

// Bit k of i contributes 2^-(k+1).
float radicalInverse2(int32_t i) {
  float result = 0.0f;
  float weight = 0.5f;
  for (; i > 0; i >>= 1, weight *= 0.5f) {
    if (i & 1) result += weight;
  }
  return result;
}

// Single precision throughout, dividing by multiplying with the rounded
// third, so that every frame lands where the upscaler expects it.
float radicalInverse3(int32_t i) {
  constexpr float kThird = 0.33333334f;
  float result = 0.0f;
  float weight = kThird;
  while (i > 0) {
    result += static_cast<float>(i % 3) * weight;
    weight *= kThird;
    i = static_cast<int32_t>(static_cast<float>(i) * kThird);
  }
  return result;
}

}  // namespace

std::array<float, 2> getHaltonJitter(int32_t frameIndex, bool flipped) {
  // The remainder keeps the frame index's sign: negative frames sit on the
  // corner like frame 0.
  const int32_t i = frameIndex % kCycle;
  if (i <= 0) return flipped ? std::array<float, 2>{0.5f, 0.5f} : std::array<float, 2>{-0.5f, -0.5f};
  const float hx = radicalInverse2(i);
  const float hy = radicalInverse3(i);
  return flipped ? std::array<float, 2>{0.5f - hx, 0.5f - hy} : std::array<float, 2>{hx - 0.5f, hy - 0.5f};
}

}  // namespace kldx
