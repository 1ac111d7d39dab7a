#include "kldx/post/halton_jitter.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

TEST(HaltonJitter, FirstFramesFollowBasesTwoAndThreeAroundZero) {
  const struct {
    int32_t frame;
    float x, y;
  } cases[] = {
      {0, -0.5f, -0.5f},  // the cycle's first frame sits on the pixel's corner
      {1, 0.0f, 1.0f / 3 - 0.5f},
      {2, -0.25f, 2.0f / 3 - 0.5f},
      {3, 0.25f, 1.0f / 9 - 0.5f},
      {128, -0.5f, -0.5f},  // the cycle starts over
      {129, 0.0f, 1.0f / 3 - 0.5f},
      {-1, -0.5f, -0.5f},  // the remainder keeps the sign: a corner too
      {-128, -0.5f, -0.5f},
  };
  for (const auto& c : cases) {
    const auto j = kldx::getHaltonJitter(c.frame);
    EXPECT_NEAR(j[0], c.x, 1e-6f) << c.frame;
    EXPECT_NEAR(j[1], c.y, 1e-6f) << c.frame;
    // The flipped form names the same sample position from the other side.
    const auto flipped = kldx::getHaltonJitter(c.frame, true);
    EXPECT_NEAR(flipped[0], -c.x, 1e-6f) << c.frame;
    EXPECT_NEAR(flipped[1], -c.y, 1e-6f) << c.frame;
  }
}

TEST(HaltonJitter, OneCycleGivesDistinctOffsetsInsideThePixel) {
  std::set<std::pair<float, float>> seen;
  for (int32_t f = 0; f < 128; ++f) {
    const auto j = kldx::getHaltonJitter(f);
    EXPECT_GE(j[0], -0.5f);
    EXPECT_LT(j[0], 0.5f);
    EXPECT_GE(j[1], -0.5f);
    EXPECT_LT(j[1], 0.5f);
    seen.insert({j[0], j[1]});
  }
  EXPECT_EQ(seen.size(), 128u);
}

}  // namespace
