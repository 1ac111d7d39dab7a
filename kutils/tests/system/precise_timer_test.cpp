#include "kutils/system/precise_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using KUtils::PreciseTimer;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(PreciseTimer, MeasuresInEachUnit) {
  PreciseTimer timer;
  sleepMs(30);
  const int64_t ms = timer.elapsed(PreciseTimer::kMilliseconds);
  const int64_t us = timer.elapsed(PreciseTimer::kMicroseconds);
  const int64_t ns = timer.elapsed(PreciseTimer::kNanoseconds);
  EXPECT_GE(ms, 30);
  EXPECT_LT(ms, 5000);
  EXPECT_GE(us, ms * 1000 - 500);  // rounding of ms
  EXPECT_GE(ns, us * 1000 - 500);  // rounding of us
  EXPECT_LE(ns, (us + 1000000) * 1000);
}

TEST(PreciseTimer, UnknownUnitGivesZero) {
  PreciseTimer timer;
  sleepMs(2);
  for (const int unit : {0, 4, 7, -1}) {
    EXPECT_EQ(timer.elapsed(unit), 0) << unit;
    EXPECT_EQ(timer.sinceLastQuery(unit), 0) << unit;
    EXPECT_EQ(timer.lap(unit), 0) << unit;
  }
}

TEST(PreciseTimer, LapAndQueryMarks) {
  // The time since a moment on the same monotonic clock bounds what the
  // timer may report, however long the test is held up in between; the timer
  // rounds to the nearest microsecond, so the bound is rounded up.
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::ceil<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  };
  PreciseTimer timer;
  sleepMs(30);
  const auto lapped = std::chrono::steady_clock::now();
  EXPECT_GE(timer.lap(PreciseTimer::kMicroseconds), 30000);
  // The lap restarted the measurement.
  const int64_t afterLap = timer.elapsed(PreciseTimer::kMicroseconds);
  EXPECT_LE(afterLap, since(lapped));

  sleepMs(20);
  const auto queried = std::chrono::steady_clock::now();
  EXPECT_GE(timer.sinceLastQuery(PreciseTimer::kMicroseconds), 20000);
  const int64_t afterQuery = timer.sinceLastQuery(PreciseTimer::kMicroseconds);
  EXPECT_LE(afterQuery, since(queried));
  // Queries leave the lap start alone.
  EXPECT_GE(timer.elapsed(PreciseTimer::kMicroseconds), 20000);
}

TEST(GetPreciseTime, WallClockIn100NanosecondSteps) {
  // Bounded by the precise wall clock: std::time reads a coarse clock that
  // can trail it by a tick across a second's turn.
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = seconds();
  const KUtils::PreciseTime now = KUtils::getPreciseTime();
  const int64_t after = seconds();
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, after);
  EXPECT_GE(now.nanoseconds, 0);
  EXPECT_LT(now.nanoseconds, 1000000000);
  EXPECT_EQ(now.nanoseconds % 100, 0);
}

}  // namespace
