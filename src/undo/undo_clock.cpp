/*
 * Supplies undo timing from std::chrono::steady_clock, truncated to whole microseconds, through
 * one function-local static object created on first use.
 */
#include "undo/undo_clock.h"

#include <chrono>

namespace {

class SteadyClock final : public UndoClock {
 public:
  int64_t microseconds() const override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  }
};

}  // namespace

const UndoClock& UndoClock::monotonic() {
  static const SteadyClock clock;
  return clock;
}
