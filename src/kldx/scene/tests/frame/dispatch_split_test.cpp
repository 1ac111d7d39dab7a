/*
 * Checks the arithmetic that shares a frame's rows among devices by weight and cuts a large
 * dispatch into parts. The tables pair inputs with exact results, and each case is also tested for
 * covering its total.
 */
#include "kldx/scene/frame/dispatch_split.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kldx::testing {
namespace {

TEST(DistributeRows, InterleavesByWeightWithTheRemainderToTheDeviceReachingTheTotal) {
  // With weights {4, 0, 4} and 30 rows, three full rounds of 8 give 12 and 12; of the 6 left the
  // first device takes 4 and the third 2, hence {16, 0, 14}.
  struct Case {
    const char* name;
    std::vector<uint32_t> weights;
    int32_t total;
    std::vector<int32_t> rows;
  };
  for (const Case& c : {
           Case{"sixteenAndEight", {16, 8}, 100, {68, 32}},
           Case{"exactRounds", {16, 8}, 96, {64, 32}},
           Case{"secondDeviceTakesRemainder", {16, 8}, 20, {16, 4}},
           Case{"oneDevice", {5}, 17, {17}},
           Case{"zeroWeightDeviceRendersNothing", {4, 0, 4}, 30, {16, 0, 14}},
           Case{"allZeroSplitsEvenly", {0, 0}, 101, {51, 50}},
           Case{"noRows", {16, 8}, 0, {0, 0}},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> rows = distributeRows(c.weights, c.total);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(std::accumulate(rows.begin(), rows.end(), 0), c.total);
  }
}

TEST(EffectiveRowWeights, KeepsGivenWeightsAndReplacesAllZeroByOnes) {
  EXPECT_EQ(effectiveRowWeights({16, 8}), (std::vector<uint32_t>{16, 8}));
  // A single non-zero weight is enough to keep the zeros; ones replace them only when no device
  // would get rows.
  EXPECT_EQ(effectiveRowWeights({0, 3}), (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(effectiveRowWeights({0, 0, 0}), (std::vector<uint32_t>{1, 1, 1}));
}

TEST(ComputeDispatchSplit, ModesGiveShortPartsInThreadMultiples) {
  struct Case {
    const char* name;
    int mode;
    int64_t threads, total;
    double fps;
    int32_t count;
    int64_t perDispatch;
  };
  constexpr int64_t kFullHd = 1920 * 1080;
  for (const Case& c : {
           // 1920 * 1080 is 2073600 elements; at 131072 a part that is 15.8, so 16 parts. One
           // element beyond 128 full parts doubles the part size, giving 65 parts.
           Case{"sizedByElements", 2, 65536, kFullHd, 30, 16, 131072},
           Case{"growsByWholeStepsPast128Parts", 2, 512, 128 * 131072 + 1, 30, 65, 262144},
           Case{"exactly128Parts", 2, 512, 128 * 131072, 30, 128, 131072},
           Case{"slowFrames", 1, 65536, kFullHd, 10, 7, 327680},
           Case{"fastFramesOnePart", 1, 65536, kFullHd, 65, 1, kFullHd},
           Case{"stalledFramesClampRate", 1, 512, 64 * 1024, 0, 64, 1024},
       }) {
    SCOPED_TRACE(c.name);
    const DispatchSplit split = computeDispatchSplit(c.mode, c.threads, c.total, c.fps);
    EXPECT_EQ(split.count, c.count);
    EXPECT_EQ(split.perDispatch, c.perDispatch);
    // Together these two pin the count: the parts cover the total, and one part fewer would not.
    EXPECT_GE(split.perDispatch * split.count, c.total);
    EXPECT_LT(split.perDispatch * (split.count - 1), c.total);
  }
}

}  // namespace
}  // namespace kldx::testing
