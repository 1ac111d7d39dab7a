#pragma once
// A counter of outstanding work with an event that is set when the count
// reaches 0: armed with a count, counted down by each finishing piece of work,
// waited on by whoever needs all of it done. The count changes atomically;
// arming, counting and reading also take the latch's own critical section, so
// that the count and the event change together.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "kutils/system/locks.h"
#include <win32/event.h>

namespace kldx {

class CountdownEvent {
 public:
  CountdownEvent() = default;
  CountdownEvent(const CountdownEvent&) = delete;
  CountdownEvent& operator=(const CountdownEvent&) = delete;

  // Sets the count to `n` and resets the event, unless work is still
  // outstanding: then nothing changes and 0 is returned. Returns `n` when
  // armed.
  int32_t arm(int32_t n);
  // Adds one to a positive count.
  void countUp();
  // Subtracts one; the caller whose decrement reaches 0 sets the event.
  void countDown();
  // The current count.
  int32_t read();
  // True when the event was set within the time-out.
  bool waitFor(std::chrono::milliseconds timeout) { return event_.waitFor(timeout); }

 private:
  std::atomic<int32_t> count_{0};
  win32::Event event_{win32::Event::Reset::Manual};
  KUtils::CriticalSection lock_{KUtils::kCriticalSectionSpin};
};

}  // namespace kldx
