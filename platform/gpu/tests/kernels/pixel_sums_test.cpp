// The path-tracing pass's running sums keep a pixel's mean unbiased over a
// long still.
#include <gtest/gtest.h>

#include <cstdint>

#include "post/pixel_sums.h"

namespace {

using gpu::shaders::float3;
using gpu::shaders::PixelSums;

// A pixel that mostly sees a dim wall and, one sample in 97, a small bright
// light: the mean of 4096 samples kept in the float sums against the mean
// of the same samples summed exactly.
TEST(PixelSums, MeanWithRareBrightSamplesStaysUnbiasedAt4096Samples) {
  constexpr int kSamples = 4096;
  PixelSums sums;
  double exact = 0, covered = 0;
  uint32_t state = 12345;
  for (int n = 0; n < kSamples; ++n) {
    state = state * 1664525u + 1013904223u;
    const bool bright = (state >> 8) % 97 == 0;
    // Dim values of many magnitudes, which a float sum rounds every time.
    const float dim = 0.01f + static_cast<float>((state >> 16) % 1000) * 1.3e-4f;
    const float value = bright ? 25000.0f : dim;
    const float coverage = bright || n % 3 != 0 ? 1.0f : 0.0f;
    sums = gpu::shaders::addSample(sums, n == 0, float3{value, dim, 0.5f}, coverage);
    exact += value;
    covered += coverage;
  }
  exact /= kSamples;
  const gpu::shaders::float4 mean = gpu::shaders::pixelMean(sums);
  EXPECT_EQ(sums.sums.w, static_cast<float>(kSamples));
  // Rare bright samples do happen, and the mean holds them.
  ASSERT_GT(exact, 100.0);
  EXPECT_NEAR(mean.x, exact, exact * 1e-5);
  EXPECT_NEAR(mean.z, 0.5, 1e-6);
  EXPECT_NEAR(mean.w, covered / kSamples, 1e-6);
}

TEST(PixelSums, SampleZeroStartsTheSumsAfresh) {
  PixelSums stale{{9, 9, 9, 40}, {81, 81, 81, 40}};
  const PixelSums sums = gpu::shaders::addSample(stale, true, float3{1, 2, 3}, 0.0f);
  const gpu::shaders::float4 mean = gpu::shaders::pixelMean(sums);
  EXPECT_EQ(mean.x, 1.0f);
  EXPECT_EQ(mean.y, 2.0f);
  EXPECT_EQ(mean.z, 3.0f);
  EXPECT_EQ(mean.w, 0.0f);
}

}  // namespace
