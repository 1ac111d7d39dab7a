#pragma once
// A sleep more precise than a single timer wait: it waits in steps and learns,
// within the call, how much each wait overshoots, stopping short of the
// target by the learned overshoot plus its deviation. Nothing busy-waits, so
// the call may return up to that margin early.

#include <chrono>

namespace kldx {

// The clock and timer a sleep waits on.
class SleepClock {
 public:
  virtual ~SleepClock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
  // Waits at least `duration`.
  virtual void waitFor(std::chrono::nanoseconds duration) = 0;
};

// CLOCK_MONOTONIC, waited on with clock_nanosleep.
class MonotonicSleepClock final : public SleepClock {
 public:
  std::chrono::nanoseconds now() const override;
  void waitFor(std::chrono::nanoseconds duration) override;
};

void preciseSleep(double seconds, SleepClock& clock);
void preciseSleep(double seconds);

}  // namespace kldx
