#include "kldx/post/halton_jitter.h"

namespace kldx {

namespace {

constexpr int32_t kCycle = 128;

float radicalInverse(int32_t index, int32_t base) {
  float result = 0.0f;
  float digitWeight = 1.0f / static_cast<float>(base);
  for (; index > 0; index /= base, digitWeight /= static_cast<float>(base)) {
    result += static_cast<float>(index % base) * digitWeight;
  }
  return result;
}

}  // namespace

std::array<float, 2> getHaltonJitter(int32_t frameIndex) {
  // Index 0 of the sequence is the corner (0, 0); the cycle starts at 1.
  const int32_t i = ((frameIndex % kCycle) + kCycle) % kCycle + 1;
  return {radicalInverse(i, 2) - 0.5f, radicalInverse(i, 3) - 0.5f};
}

}  // namespace kldx
