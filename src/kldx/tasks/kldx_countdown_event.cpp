/*
 * Supports repeated rounds: arm, count down to zero, then arm again.
 */
#include "kldx_countdown_event.h"

namespace kldx {

int32_t CountdownEvent::arm(int32_t n) {
  KUtils::CriticalSectionGuard guard(lock_);
  if (count_.load() > 0) return 0;
  count_.exchange(n);
  event_.reset();
  return n;
}

void CountdownEvent::countUp() {
  KUtils::CriticalSectionGuard guard(lock_);
  count_.fetch_add(1);
}

void CountdownEvent::countDown() {
  KUtils::CriticalSectionGuard guard(lock_);
  // fetch_sub returns the value before the decrement, so 1 means the count is now 0.
  if (count_.fetch_sub(1) == 1) event_.set();
}

int32_t CountdownEvent::read() {
  KUtils::CriticalSectionGuard guard(lock_);
  return count_.load();
}

}  // namespace kldx
