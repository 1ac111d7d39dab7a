// The wind's noise texture: the same on every call, tiling across its
// edges, spread over the range and different in each channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kldx/scene/environment/wind_noise.h"

namespace {

constexpr int kSide = kldx::kWindNoiseSide;

int texel(const std::vector<uint8_t>& t, int x, int y, int c) {
  return t[(static_cast<size_t>(y) * kSide + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)];
}

TEST(WindNoise, TilesAcrossItsEdgesInEveryChannel) {
  const std::vector<uint8_t> texels = kldx::windNoiseTexels(kSide);
  ASSERT_EQ(texels.size(), static_cast<size_t>(kSide * kSide * 4));
  EXPECT_EQ(texels, kldx::windNoiseTexels(kSide));
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // Neighbours across an edge differ about as much as neighbours inside:
    // the mean steps, along rows and along columns.
    double inside = 0.0, across = 0.0;
    for (int i = 0; i < kSide; ++i) {
      for (int k = 0; k + 1 < kSide; ++k)
        inside += std::abs(texel(texels, k + 1, i, c) - texel(texels, k, i, c)) +
                  std::abs(texel(texels, i, k + 1, c) - texel(texels, i, k, c));
      across += std::abs(texel(texels, kSide - 1, i, c) - texel(texels, 0, i, c)) +
                std::abs(texel(texels, i, kSide - 1, c) - texel(texels, i, 0, c));
    }
    inside /= 2.0 * kSide * (kSide - 1);
    across /= 2.0 * kSide;
    EXPECT_LT(across, 2.0 * inside + 1.0);
    int least = 255, most = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        least = std::min(least, texel(texels, x, y, c));
        most = std::max(most, texel(texels, x, y, c));
      }
    EXPECT_LT(least, 80);
    EXPECT_GT(most, 175);
  }
  int differing = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) differing += std::abs(texel(texels, x, y, 0) - texel(texels, x, y, 1)) > 20;
  EXPECT_GT(differing, kSide * kSide / 4);
}

}  // namespace
