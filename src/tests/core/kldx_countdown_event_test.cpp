/*
 * Checks a counting latch, first on one thread and then with six: arming from zero sets the count
 * and clears the event, and the count-down that reaches zero sets it.
 */
#include "kldx/tasks/kldx_countdown_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kldx {
namespace {

using namespace std::chrono_literals;

TEST(CountdownEvent, ArmsOnlyWhenNothingIsOutstanding) {
  CountdownEvent latch;
  EXPECT_EQ(latch.arm(2), 2);
  EXPECT_EQ(latch.read(), 2);
  // Still positive: arming changes nothing.
  EXPECT_EQ(latch.arm(5), 0);
  EXPECT_EQ(latch.read(), 2);
  latch.countUp();
  EXPECT_EQ(latch.read(), 3);
  latch.countDown();
  latch.countDown();
  // The count has gone 2, 3, 2, 1, so one count-down is still owed and a zero-length wait fails.
  EXPECT_FALSE(latch.waitFor(0ms));
  latch.countDown();
  EXPECT_EQ(latch.read(), 0);
  EXPECT_TRUE(latch.waitFor(0ms));
  // Arming again clears the event.
  EXPECT_EQ(latch.arm(1), 1);
  EXPECT_FALSE(latch.waitFor(0ms));
}

TEST(CountdownEventConcurrency, LastOfManyCountDownsSetsTheEvent) {
  CountdownEvent latch;
  constexpr int kThreads = 6;
  ASSERT_EQ(latch.arm(kThreads), kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&] { latch.countDown(); });
  EXPECT_TRUE(latch.waitFor(2000ms));
  // The lambdas hold the latch by reference, so the threads must be joined before it goes out of
  // scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(latch.read(), 0);
}

}  // namespace
}  // namespace kldx
