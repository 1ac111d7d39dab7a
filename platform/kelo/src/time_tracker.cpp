#include "kelo/time_tracker.h"

namespace kelo {

void TimeTracker::trackEvent(const char* name, int32_t phase, int32_t threadIndex) {
  Event event{name ? name : "", phase, threadIndex, std::chrono::steady_clock::now()};
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<TimeTracker::Event> TimeTracker::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace kelo
