/*
 * Checks how work is split among GPUs from their measured frame times. `record` collects the times
 * of one frame, and `update` turns a full window of them into new shares and returns whether the
 * split changed. Shares start at 8 units per GPU, and redistribution keeps that total. A split
 * forced by the constructor argument or the environment replaces the measuring altogether. With a
 * single GPU there is nothing to split and the balancer reports no GPUs.
 */
#include "kldx/convert/gpu_load_balancer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using kldx::GPULoadBalancer;

// Empty for a single GPU, since `gpuCount` is 0 then.
std::vector<int> sharesOf(const GPULoadBalancer& balancer) {
  std::vector<int> shares;
  for (int i = 0; i < balancer.gpuCount(); ++i) shares.push_back(balancer.share(i));
  return shares;
}

// Records a full window of the same frame times.
void fillWindow(GPULoadBalancer& balancer, const std::vector<uint64_t>& times, uint64_t extra = 0,
                uint64_t reserve = 0) {
  // Fills the window without calling `update`, so the decision is left to the test.
  for (int frame = 0; frame < GPULoadBalancer::kWindow; ++frame) balancer.record(times, extra, reserve);
}

TEST(GPULoadBalancerTest, ForcedSplitIsTakenWhenItNamesEveryGpu) {
  struct Case {
    int gpus;
    const char* split;
    bool forced;
    std::vector<int> shares;
  };
  // Too few or too many entries drop the forced split and leave 8 units each. With the right
  // number of entries each one is read by its leading digits, so "x" counts as 0 and "7tail" as 7.
  // The sum is not adjusted: 10 + 0 + 7 = 17 stands, where three GPUs would otherwise share 24.
  const Case cases[] = {
      {2, "12;4", true, {12, 4}},
      {2, "16", false, {8, 8}},
      {2, "1;2;3", false, {8, 8}},
      {3, "10;x;7tail", true, {10, 0, 7}},
      {2, nullptr, false, {8, 8}},
      {1, "8", false, {}},
  };
  for (const Case& c : cases) {
    GPULoadBalancer balancer(c.gpus, c.split);
    EXPECT_EQ(balancer.forced(), c.forced) << (c.split ? c.split : "null");
    EXPECT_EQ(sharesOf(balancer), c.shares) << (c.split ? c.split : "null");
  }
}

TEST(GPULoadBalancerTest, ForcedSplitNeverChanges) {
  GPULoadBalancer balancer(2, "12;4");
  // Without a forced split, times this far apart would move the shares.
  fillWindow(balancer, {1000, 1});
  EXPECT_FALSE(balancer.update());
  EXPECT_EQ(sharesOf(balancer), (std::vector<int>{12, 4}));
}

TEST(GPULoadBalancerTest, ConstructorReadsTheForcedSplitFromTheEnvironment) {
  ASSERT_EQ(setenv("KLDX_FORCE_LOAD_BALANCE", "5;11", 1), 0);
  const GPULoadBalancer balancer(2);
  // Unset straight after construction, which is when the variable is read, so that it cannot force
  // a split in the tests that follow.
  unsetenv("KLDX_FORCE_LOAD_BALANCE");
  EXPECT_TRUE(balancer.forced());
  EXPECT_EQ(sharesOf(balancer), (std::vector<int>{5, 11}));
}

TEST(GPULoadBalancerTest, SplitFollowsMeasuredSpeeds) {
  struct Case {
    const char* name;
    std::vector<uint64_t> times;
    uint64_t extra;
    uint64_t reserve;
    bool changed;
    std::vector<int> shares;
  };
  // Speed is share over time. From 8 units each, times of 3000 and 1000 give speeds of 1 to 3, so
  // 16 units split into 4 and 12. For the reserve row, 8 of 16 units means a weight of 2 beside 3;
  // over the new sum of 5 that is 6.4, taken as 6.
  const Case cases[] = {
      {"equal times", {2000, 2000}, 0, 0, false, {8, 8}},
      {"second three times as fast", {3000, 1000}, 0, 0, true, {4, 12}},
      // GPU 0's extra time counts as its own.
      {"extra time slows the first", {1000, 3000}, 2000, 0, false, {8, 8}},
      {"far slower first keeps 2", {1'000'000, 1}, 0, 0, true, {2, 14}},
      {"far slower last keeps 2", {1, 1'000'000}, 0, 0, true, {14, 2}},
      // A reserve as long as GPU 0's frame asks for its 8 units; the raised
      // weight also grows the sum, so it gets 6 rather than the 4 of its speed.
      {"reserve raises the first", {3000, 1000}, 0, 3000, true, {6, 10}},
      // Lowering the second-to-last alone would leave it below 2.
      {"three GPUs, two far slower", {1, 1'000'000'000, 1'000'000'000}, 0, 0, true, {20, 2, 2}},
  };
  for (const Case& c : cases) {
    GPULoadBalancer balancer(static_cast<int>(c.times.size()), nullptr);
    fillWindow(balancer, c.times, c.extra, c.reserve);
    EXPECT_EQ(balancer.update(), c.changed) << c.name;
    EXPECT_EQ(sharesOf(balancer), c.shares) << c.name;
  }
}

TEST(GPULoadBalancerTest, WaitsForAFullWindowAndStartsANewOneAfterAChange) {
  GPULoadBalancer balancer(2, nullptr);
  const std::vector<uint64_t> fasterSecond{3000, 1000};
  for (int frame = 0; frame < GPULoadBalancer::kWindow - 1; ++frame) {
    balancer.record(fasterSecond, 0, 0);
    EXPECT_FALSE(balancer.update());
  }
  balancer.record(fasterSecond, 0, 0);
  ASSERT_TRUE(balancer.update());
  EXPECT_EQ(sharesOf(balancer), (std::vector<int>{4, 12}));

  // The old window is gone: four frames in which GPU 1 takes thrice as long
  // change nothing yet; the fifth evens the split.
  const std::vector<uint64_t> slowerSecond{1000, 3000};
  for (int frame = 0; frame < GPULoadBalancer::kWindow - 1; ++frame) balancer.record(slowerSecond, 0, 0);
  EXPECT_FALSE(balancer.update());
  balancer.record(slowerSecond, 0, 0);
  ASSERT_TRUE(balancer.update());
  // Times are judged against the shares held. 4 units in 1000 and 12 units in 3000 are the same
  // speed, so the split returns to 8 and 8.
  EXPECT_EQ(sharesOf(balancer), (std::vector<int>{8, 8}));
}

TEST(GPULoadBalancerTest, NoSplitWithoutTimesOrRecords) {
  GPULoadBalancer zero(2, nullptr);
  // A time of 0 allows no speed to be worked out, so the split stays as it is.
  fillWindow(zero, {0, 1000});
  EXPECT_FALSE(zero.update());
  EXPECT_EQ(sharesOf(zero), (std::vector<int>{8, 8}));

  GPULoadBalancer single(1, nullptr);
  fillWindow(single, {1000});
  EXPECT_FALSE(single.update());
  EXPECT_EQ(single.gpuCount(), 0);
}

}  // namespace
