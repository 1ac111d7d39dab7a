/*
 * Checks the mip levels that an in-memory buffer derives from its level 0: tap weights, averaged
 * and re-encoded values, and the moment a level gets its memory. Most tests fill a buffer with
 * makeBuffer and then read a pixel of a coarser level; that read builds the level together with
 * any unbuilt ones before it. Pixel values are compared exactly, so the expected numbers have to
 * follow the float arithmetic of the build. The allocator's byte counters and failure switch are
 * reached through free functions, not through a buffer, so the threaded test compares differences
 * from a starting count.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kelo/valloc.h"
#include "mip_test_support.h"

namespace {

using KUtils::AColor;
using miptest::makeBuffer;

TEST(AreaTaps, RowsAndWeights) {
  struct Case {
    int32_t i, source, dest;
    KUtils::AreaTaps expected;
  };
  // A destination row spans source / dest source rows, and a weight is the covered part divided by
  // that span. For 5 to 3 the span is 5/3: row 0 takes all of source row 0 (1 / (5/3) = 0.6) and
  // two thirds of row 1 (0.4). Row 1 runs from 1.667 to 3.333, so it touches three source rows
  // with 0.2, 0.6 and 0.2.
  const Case cases[] = {
      {0, 5, 3, {{0, 1, 1}, {0.6, 0.4, 0.0}}},  {1, 5, 3, {{1, 2, 3}, {0.2, 0.6, 0.2}}},
      {2, 5, 3, {{3, 4, 4}, {0.4, 0.6, 0.0}}},  {1, 8, 4, {{2, 3, 4}, {0.5, 0.5, 0.0}}},
      {0, 1, 1, {{0, 1, 1}, {1.0, 0.0, 0.0}}},
  };
  for (const Case& c : cases) {
    const KUtils::AreaTaps got = KUtils::areaTaps(c.i, c.source, c.dest);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c.expected.weight[k], got.weight[k], 1e-12) << c.i << "/" << c.source << " tap " << k;
      // An index past the source only comes with weight 0.
      if (got.weight[k] > 0.0) {
        EXPECT_EQ(c.expected.index[k], got.index[k]);
        EXPECT_LT(got.index[k], c.source);
      }
    }
  }
}

TEST(LevelBuilding, ExactBoxAndAreaBox) {
  auto square = makeBuffer<KUtils::MonoFPBmp>({{1.0f}, {2.0f}, {3.0f}, {4.0f}}, 2, 2);
  ASSERT_TRUE(square);
  ASSERT_EQ(2, square->getNumLevels());
  EXPECT_EQ(2.5f, square->getLevelPixel(0, 0, 1).color.r);

  // One pixel wide, five high: level 1 is 1 × 3 with weights 0.6/0.4,
  // 0.2/0.6/0.2 and 0.4/0.6.
  auto column = makeBuffer<KUtils::MonoFPBmp>({{1.0f}, {2.0f}, {3.0f}, {4.0f}, {5.0f}}, 1, 5);
  ASSERT_TRUE(column);
  // Odd sizes are halved upwards: the heights run 5, 3, 2, 1, which makes four levels.
  ASSERT_EQ(4, column->getNumLevels());
  EXPECT_EQ(1, column->getLevelWidths()[1]);
  EXPECT_EQ(3, column->getLevelHeights()[1]);
  // The literal is the float one step above the one nearest to 1.4, and 4.600000381469727f below
  // is likewise one above 4.6f. They pin the rounding of the weighted sum, so writing 1.4f or 4.6f
  // would fail.
  EXPECT_EQ(1.4000000953674316f, column->getLevelPixel(0, 0, 1).color.r);
  EXPECT_EQ(3.0f, column->getLevelPixel(0, 1, 1).color.r);
  EXPECT_EQ(4.600000381469727f, column->getLevelPixel(0, 2, 1).color.r);
}

TEST(LevelBuilding, IntegerFormatsRoundTrip) {
  // The third member is read back as red. The mean of 10, 20, 30 and 41 is 25.25, and encoding
  // drops the fraction, so 25 is stored.
  auto rgb = makeBuffer<KUtils::RGB24Bmp>({{0, 0, 10}, {0, 0, 20}, {0, 0, 30}, {0, 0, 41}}, 2, 2);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(25.0f * KUtils::pixel::kInv255, rgb->getLevelPixel(0, 0, 1).color.r);

  // A uniform 8-bit area keeps its value at every level.
  auto grey = makeBuffer<KUtils::RGB24Bmp>(std::vector<KUtils::RGB24Bmp>(64, KUtils::RGB24Bmp{128, 128, 128}), 8, 8);
  ASSERT_TRUE(grey);
  for (int32_t level = 1; level < grey->getNumLevels(); ++level) {
    EXPECT_EQ(128.0f * KUtils::pixel::kInv255, grey->getLevelPixel(0, 0, level).color.g) << level;
  }
  // The 16-bit values 65408 to 65534 move up one at each re-encoding and
  // the signed -1 down one (decoding by 65535 or 127, encoding by 65536 or
  // 128); loading from memory re-encodes once already.
  auto wide = makeBuffer<KUtils::RGB48Bmp>(std::vector<KUtils::RGB48Bmp>(16, KUtils::RGB48Bmp{1000, 65535, 65408}), 4, 4);
  ASSERT_TRUE(wide);
  // 1000 / 65535 × 65536 is about 1000.02 and is cut to 1000, while 65535 would become 65536 and
  // is held at the maximum.
  const AColor w1 = wide->getLevelPixel(0, 0, 1);
  EXPECT_EQ(1000.0f * KUtils::pixel::kInv65535, w1.color.r);
  EXPECT_EQ(65535.0f * KUtils::pixel::kInv65535, w1.color.g);
  EXPECT_EQ(65409.0f * KUtils::pixel::kInv65535, wide->getLevelPixel(0, 0, 0).color.b);
  EXPECT_EQ(65410.0f * KUtils::pixel::kInv65535, w1.color.b);
  auto signedGrey = makeBuffer<KUtils::MonoS8Bmp>(std::vector<KUtils::MonoS8Bmp>(16, KUtils::MonoS8Bmp{{-1}}), 4, 4);
  ASSERT_TRUE(signedGrey);
  // Negative values round downwards: -1 / 127 × 128 is about -1.008 and becomes -2 on loading. The
  // same step then gives -3 at level 1 and -4 at level 2.
  EXPECT_EQ(-2.0f * KUtils::pixel::kInv127, signedGrey->getLevelPixel(0, 0, 0).color.r);
  EXPECT_EQ(-3.0f * KUtils::pixel::kInv127, signedGrey->getLevelPixel(0, 0, 1).color.r);
  EXPECT_EQ(-4.0f * KUtils::pixel::kInv127, signedGrey->getLevelPixel(0, 0, 2).color.r);

  // A 1 × 1 image has a 1 × 1 level 1 that holds the same pixel.
  auto single = makeBuffer<KUtils::RGB24Bmp>({{7, 99, 250}}, 1, 1);
  ASSERT_TRUE(single);
  ASSERT_EQ(2, single->getNumLevels());
  EXPECT_EQ(single->getLevelPixel(0, 0, 0), single->getLevelPixel(0, 0, 1));
}

TEST(LevelBuilding, AveragesInLinearLight) {
  KUtils::TransferFunction srgb({KUtils::TransferFunction::kSRGB, 1.0f}, 1);
  const std::vector<KUtils::RGB24Bmp> pixels = {{0, 0, 10}, {0, 0, 200}, {0, 0, 30}, {0, 0, 255}};
  auto buffer = makeBuffer<KUtils::RGB24Bmp>(pixels, 2, 2, &srgb);
  ASSERT_TRUE(buffer);
  const float* lut = srgb.getIntegerLUT(1)->values.get();
  // The additions keep the pixel order and the factor comes last, because float sums depend on
  // their order and the result must match the built level. The inverse transfer then takes the
  // linear mean back to the stored scale.
  AColor mean{{(((lut[10] + lut[200]) + lut[30]) + lut[255]) * 0.25f, 0.0f, 0.0f}, 1.0f};
  srgb.getInverse()->applyOne(mean);
  // Mirrors the 8-bit encoding: scale by 256, clamp to 255, cut the fraction. The linear mean is
  // about 0.4, which lands near 170 after the inverse curve, whereas the plain mean of the stored
  // values is 123.
  const int32_t stored = static_cast<int32_t>(std::min(std::max(mean.color.r * 256.0f, 0.0f), 255.0f));
  EXPECT_EQ(lut[stored], buffer->getLevelPixel(0, 0, 1).color.r);
  // A plain mean of the stored values would give a darker pixel.
  EXPECT_GT(stored, (10 + 200 + 30 + 255) / 4 + 20);
}

TEST(LevelBuilding, BuildsOnlyUpToTheAskedLevelFromTheLevelAbove) {
  std::vector<KUtils::MonoFPBmp> pixels(64);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i].v = static_cast<float>(i);
  auto buffer = makeBuffer<KUtils::MonoFPBmp>(pixels, 8, 8);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(4, buffer->getNumLevels());
  buffer->getLevelPixel(0, 0, 1);
  EXPECT_TRUE(buffer->isLevelBuilt(1));
  EXPECT_FALSE(buffer->isLevelBuilt(2));
  const int64_t twoLevels = buffer->getMemoryUsage();
  // Level 0 has 64 pixels and level 1 has 16, at 4 bytes each. Levels that are not built yet add
  // nothing.
  EXPECT_EQ(int64_t{(64 + 16) * 4}, twoLevels);
  // Level 3 builds level 2 on the way.
  const AColor coarsest = buffer->getLevelPixel(0, 0, 3);
  EXPECT_TRUE(buffer->isLevelBuilt(2));
  EXPECT_EQ(31.5f, coarsest.color.r);
  EXPECT_EQ(buffer->getThreadManager(), buffer->threadManager());
}

// A level whose memory cannot be had stays unbuilt: readers answer as for
// missing data, the levels finished before it stay, and the next read
// builds it.
TEST(LevelBuilding, AllocationFailureAtLevelTwoIsRetried) {
  // A uniform image whose channels are exact in binary averages to itself, so the colour read
  // after the retry can be compared without tolerance.
  std::vector<KUtils::AColorBmp> pixels(16 * 16, KUtils::AColorBmp{{0.5f, 0.25f, 1.0f, 1.0f}});
  auto buffer = makeBuffer<KUtils::AColorBmp>(pixels, 16, 16);
  ASSERT_TRUE(buffer);
  buffer->getLevelPixel(0, 0, 1);
  ASSERT_TRUE(buffer->isLevelBuilt(1));
  kelo::vallocFailAllocation(1);
  const KUtils::Vector2 uv{0.5f, 0.5f};
  // Level 4 is the 1 × 1 level of a 16 × 16 image. Level 1 is already there, so the first
  // allocation this read needs is the one for level 2, and levels 3 and 4 are not reached.
  EXPECT_EQ(KUtils::kNoDataColor, buffer->getLevelColor(uv, 4, 0));
  kelo::vallocFailAllocation(0);
  EXPECT_TRUE(buffer->isLevelBuilt(1));
  EXPECT_FALSE(buffer->isLevelBuilt(2));
  EXPECT_FALSE(buffer->isLevelBuilt(4));
  kelo::vallocFailAllocation(1);
  // A second failed attempt shows that the first left nothing half done. getLevelPixel answers a
  // default AColor here, unlike getLevelColor, which answers kNoDataColor.
  EXPECT_EQ(AColor{}, buffer->getLevelPixel(0, 0, 2));
  kelo::vallocFailAllocation(0);
  EXPECT_EQ(miptest::rgba(0.5f, 0.25f, 1.0f, 1.0f), buffer->getLevelColor(uv, 4, 0));
  EXPECT_TRUE(buffer->isLevelBuilt(2));
  EXPECT_TRUE(buffer->isLevelBuilt(4));
}

TEST(LevelBuilding, FreedBufferAnswersNoData) {
  auto buffer = makeBuffer<KUtils::AColorBmp>(std::vector<KUtils::AColorBmp>(4, KUtils::AColorBmp{{1, 1, 1, 1}}), 2, 2);
  ASSERT_TRUE(buffer);
  buffer->freeMem();
  const KUtils::Vector2 uv{0.5f, 0.5f};
  // The filtered lookups and the direct pixel read have different answers for missing data, and
  // callers can see the difference: kNoDataColor from the lookups, a default AColor from
  // getLevelPixel.
  EXPECT_EQ(KUtils::kNoDataColor, buffer->lookupNearest(uv, 0));
  EXPECT_EQ(KUtils::kNoDataColor, buffer->lookupBilinear(uv, 0));
  EXPECT_EQ(KUtils::kNoDataColor, buffer->lookupBox(uv, KUtils::Vector2{0.1f, 0.1f}, 0));
  EXPECT_EQ(AColor{}, buffer->getLevelPixel(0, 0, 0));
  EXPECT_EQ(0, buffer->getMemoryUsage());
}

// Many render threads first touching a coarse level: each level is built
// once, and every thread reads the finished pyramid.
TEST(MipBuildConcurrency, SixteenThreadsFirstTouchingLevelFive) {
  std::vector<KUtils::RGB32Bmp> pixels(64 * 64);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = KUtils::RGB32Bmp{{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 4), static_cast<uint8_t>(i * 7), 255}};
  }
  auto reference = makeBuffer<KUtils::RGB32Bmp>(pixels, 64, 64);
  auto shared = makeBuffer<KUtils::RGB32Bmp>(pixels, 64, 64);
  ASSERT_TRUE(reference && shared);
  // Taken after both buffers are loaded, so the difference covers only what building the coarser
  // levels adds.
  const int64_t before = kelo::vallocTagBytes(1);
  const AColor expected = reference->getLevelPixel(1, 1, 5);
  const int64_t pyramidBytes = kelo::vallocTagBytes(1) - before;
  const int64_t pyramid = reference->getMemoryUsage();
  // Sized before the threads start: each thread writes only its own element, so the results need
  // no lock, and join makes them visible here. The index is captured by value because the loop
  // goes on changing t.
  std::vector<AColor> seen(16);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] { seen[t] = shared->getLevelPixel(1, 1, 5); });
  }
  for (std::thread& t : threads) t.join();
  for (const AColor& c : seen) EXPECT_EQ(expected, c);
  EXPECT_EQ(pyramid, shared->getMemoryUsage());
  // Tag 1 grew by exactly one more pyramid: no level was built twice.
  EXPECT_GT(pyramidBytes, 0);
  EXPECT_EQ(2 * pyramidBytes, kelo::vallocTagBytes(1) - before);
  for (int32_t level = 0; level <= 5; ++level) {
    for (int32_t y = 0; y < shared->getLevelHeights()[level]; ++y) {
      for (int32_t x = 0; x < shared->getLevelWidths()[level]; ++x) {
        ASSERT_EQ(reference->getLevelPixel(x, y, level), shared->getLevelPixel(x, y, level));
      }
    }
  }
}

}  // namespace
