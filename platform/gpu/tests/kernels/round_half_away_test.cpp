#include "round_half_away.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

int lroundAsInt(float v) { return static_cast<int>(std::lround(v)); }

// Halves both ways, the float just below a half, values past the inline
// range, infinities, NaN and zeros: each as the call gives it.
TEST(RoundHalfAway, GivesLroundsIntegers) {
  const float cases[] = {0.5f,        -0.5f,       1.5f,       -2.5f,        0.49999997f, -0.49999997f,
                         8388607.5f,  -8388607.5f, 8388608.0f, 1073741760.0f, 0x1p30f,     -0x1p30f,
                         3e9f,        -3e9f,       0.0f,       -0.0f,        1e-30f,      std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (const float v : cases) EXPECT_EQ(gpu::shaders::roundHalfAway(v), lroundAsInt(v)) << v;
  // Every 4099th bit pattern whose value lies inside the inline range.
  int wrong = 0;
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (!(std::fabs(v) < 0x1p30f)) continue;
    if (gpu::shaders::roundHalfAway(v) != lroundAsInt(v) && wrong++ < 10) ADD_FAILURE() << v;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
