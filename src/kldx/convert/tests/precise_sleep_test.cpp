#include "kldx/tasks/precise_sleep.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using std::chrono::nanoseconds;

// A timer whose waits take what `actual` makes of the requested time.
class FakeSleepClock final : public kldx::SleepClock {
 public:
  explicit FakeSleepClock(std::function<nanoseconds(nanoseconds)> actual) : actual_(std::move(actual)) {}

  nanoseconds now() const override { return now_; }
  void waitFor(nanoseconds duration) override {
    requests.push_back(duration);
    now_ += actual_(duration);
  }

  std::vector<nanoseconds> requests;

 private:
  std::function<nanoseconds(nanoseconds)> actual_;
  nanoseconds now_{1'000'000'000};
};

TEST(PreciseSleepTest, RequestsWithinTheInitialOvershootDoNotWait) {
  for (const double seconds : {0.0, -1.0, 0.0004, 0.0004 + 0.9e-7}) {
    FakeSleepClock clock([](nanoseconds d) { return d; });
    kldx::preciseSleep(seconds, clock);
    EXPECT_TRUE(clock.requests.empty()) << seconds;
  }
}

TEST(PreciseSleepTest, FirstWaitLeavesTheInitialOvershootInHundredNanosecondUnits) {
  FakeSleepClock exact([](nanoseconds d) { return d; });
  kldx::preciseSleep(0.01, exact);
  // 0.0096 s; a timer that keeps time leaves less than the learned margin.
  ASSERT_EQ(exact.requests.size(), 1u);
  EXPECT_EQ(exact.requests[0], nanoseconds(9'600'000));

  FakeSleepClock truncated([](nanoseconds d) { return d; });
  kldx::preciseSleep(0.00050009, truncated);
  ASSERT_EQ(truncated.requests.size(), 1u);
  EXPECT_EQ(truncated.requests[0], nanoseconds(100'000));  // not 100 090
}

TEST(PreciseSleepTest, EarlyWakeupsAreFollowedByShorterWaitsThatStopShortOfTheTarget) {
  // A timer that returns after half the time asked.
  FakeSleepClock clock([](nanoseconds d) { return d / 2; });
  const nanoseconds start = clock.now();
  kldx::preciseSleep(0.01, clock);

  ASSERT_GE(clock.requests.size(), 2u);
  EXPECT_EQ(clock.requests[0], nanoseconds(9'600'000));
  // The second wait is what remains less the learned overshoot (the mean of
  // -4.8 ms and the initial 0.4 ms) and its deviation: about 3.72 ms.
  EXPECT_NEAR(static_cast<double>(clock.requests[1].count()), 3.7232e6, 1e3);
  for (size_t i = 1; i < clock.requests.size(); ++i) EXPECT_LT(clock.requests[i], clock.requests[i - 1]);
  EXPECT_LE(clock.now() - start, nanoseconds(10'000'000));
}

TEST(PreciseSleepTest, SleepsAtLeastTheFirstWaitOnTheMonotonicClock) {
  const kldx::MonotonicSleepClock clock;
  const nanoseconds start = clock.now();
  kldx::preciseSleep(0.005);
  EXPECT_GE(clock.now() - start, nanoseconds(4'600'000));
}

}  // namespace
