#include "kldx/tasks/precise_sleep.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace kldx {

namespace {

timespec toTimespec(std::chrono::nanoseconds value) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(value);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((value - seconds).count())};
}

// The overshoot a wait is expected to have before any was measured.
constexpr double kInitialOvershoot = 0.0004;
// Waits shorter than this are not worth a timer.
constexpr double kShortestWait = 1e-7;

}  // namespace

std::chrono::nanoseconds MonotonicSleepClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void MonotonicSleepClock::waitFor(std::chrono::nanoseconds duration) {
  // An absolute deadline, so that a signal's interruption resumes the same wait.
  const timespec deadline = toTimespec(now() + duration);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void preciseSleep(double seconds, SleepClock& clock) {
  // Welford's running mean and squared deviations of the overshoot.
  double mean = kInitialOvershoot;
  double squares = 0.0;
  int64_t count = 1;
  double remaining = seconds;
  double wait = seconds - kInitialOvershoot;
  while (wait > kShortestWait) {
    // The timer counts in 100-nanosecond units.
    const auto ticks = static_cast<int64_t>(wait * 1e7);
    const std::chrono::nanoseconds start = clock.now();
    clock.waitFor(std::chrono::nanoseconds(ticks * 100));
    const double elapsed = std::chrono::duration<double>(clock.now() - start).count();

    remaining -= elapsed;
    ++count;
    const double overshoot = elapsed - wait;
    const double nextMean = mean + (overshoot - mean) / static_cast<double>(count);
    squares += (overshoot - nextMean) * (overshoot - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(count - 1));
    wait = remaining - (nextMean + deviation);
    mean = nextMean;
  }
}

void preciseSleep(double seconds) {
  MonotonicSleepClock clock;
  preciseSleep(seconds, clock);
}

}  // namespace kldx
