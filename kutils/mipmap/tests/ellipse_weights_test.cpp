/*
 * Checks the Gaussian weight table behind the elliptical filter: its contents for two sharpness
 * values, when a buffer builds it, and its use from several threads. Set-up with the elliptical
 * filter selected builds the table, and a real change of sharpness marks it not ready until the
 * next request builds another. A replaced table stays readable, which lets a lookup keep its
 * reference.
 */
#include "kutils/mipmap/ellipse_weights.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "mip_test_support.h"

namespace {

TEST(EllipseWeights, TableForSharpness) {
  const auto soft = KUtils::buildEllipseWeights(2.0f);
  // exp(-2 r²) falls to 1e-4 at r = sqrt(ln(10000) / 2) = 2.145966, the radius expected here. For
  // sharpness 20 that would be 0.68, but the radius stays at 1, where exp(-20) = 2.1e-9.
  EXPECT_FLOAT_EQ(2.145966f, soft->radius);
  EXPECT_EQ(1.0f, soft->values[0]);
  EXPECT_NEAR(0.99693, soft->values[1], 1e-5);
  EXPECT_NEAR(1.0e-4, soft->values[2999], 1e-6);
  for (int32_t i = 1; i < KUtils::EllipseWeights::kCount; ++i) ASSERT_LT(soft->values[i], soft->values[i - 1]);
  const auto sharp = KUtils::buildEllipseWeights(20.0f);
  EXPECT_EQ(1.0f, sharp->radius);
  EXPECT_NEAR(2.1e-9, sharp->values[2999], 0.1e-9);
}

TEST(EllipseWeights, BuiltBySetUpForTheEllipticalFilterAndAfterSharpnessChanges) {
  std::vector<KUtils::MonoFPBmp> pixels(16, KUtils::MonoFPBmp{1.0f});
  KUtils::MipMapBmpBuf<KUtils::MonoFPBmp> box(nullptr, nullptr, 0);
  ASSERT_FALSE(box.loadFromMemory(pixels.data(), 4, 4, 0));
  box.prepareFiltering(1);
  EXPECT_FALSE(box.ellipseWeightsReady());

  KUtils::MipMapBmpBuf<KUtils::MonoFPBmp> buffer(nullptr, nullptr, 0);
  ASSERT_FALSE(buffer.loadFromMemory(pixels.data(), 4, 4, 0));
  // The filter has to be chosen before the set-up, which otherwise builds no table, as the box
  // buffer shows.
  buffer.setFootprintFilter(1);
  buffer.prepareFiltering(1);
  ASSERT_TRUE(buffer.ellipseWeightsReady());
  const KUtils::EllipseWeights& first = buffer.ellipseWeights();
  EXPECT_FLOAT_EQ(2.145966f, first.radius);
  KUtils::EWAParams params;
  buffer.setFilterParams(params);  // same sharpness
  EXPECT_TRUE(buffer.ellipseWeightsReady());
  params.alpha = NAN;
  buffer.setFilterParams(params);
  EXPECT_TRUE(buffer.ellipseWeightsReady());
  // Leaving a stored NaN counts as no change either.
  params.alpha = 2.0f;
  buffer.setFilterParams(params);
  EXPECT_TRUE(buffer.ellipseWeightsReady());
  params.alpha = 20.0f;
  buffer.setFilterParams(params);
  EXPECT_FALSE(buffer.ellipseWeightsReady());
  // Asking for the table is enough to build it for the new sharpness, without another set-up.
  EXPECT_EQ(1.0f, buffer.ellipseWeights().radius);
  // The replaced table is still there for a lookup that held it.
  EXPECT_FLOAT_EQ(2.145966f, first.radius);
  EXPECT_NEAR(1.0e-4, first.values[2999], 1e-6);
}

// Lookups reading the table while the sharpness keeps changing: each sees a
// whole table of one sharpness.
TEST(EllipseWeightsConcurrency, ReadersNeverSeeATableBeingWritten) {
  KUtils::MipMapBmpBuf<KUtils::MonoFPBmp> buffer(nullptr, nullptr, 0);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> torn{0};
  std::vector<std::thread> readers;
  for (int32_t t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const KUtils::EllipseWeights& w = buffer.ellipseWeights();
        // Sharpness 2 and 20 tables differ in both radius and tail.
        const bool soft = w.radius > 1.0f;
        // Soft pairs radius 2.15 with a tail of 1e-4, sharp pairs 1 with 2.1e-9; a crossed pairing
        // is a mix of two tables.
        if (soft != (w.values[2999] > 1e-6f)) torn.fetch_add(1);
      }
    });
  }
  KUtils::EWAParams params;
  for (int32_t i = 0; i < 200; ++i) {
    params.alpha = i % 2 ? 2.0f : 20.0f;
    buffer.setFilterParams(params);
  }
  // Must come before the joins, as the readers loop until it is set.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
