#pragma once
// The renderer core's time tracker: named begin (phase 0) and end (phase 1)
// events per render thread, kept in arrival order.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "kelo/memory.h"

namespace kelo {

class KELO_API TimeTracker {
 public:
  struct Event {
    std::string name;
    int32_t phase;
    int32_t threadIndex;
    std::chrono::steady_clock::time_point when;
  };

  virtual ~TimeTracker() = default;
  virtual void trackEvent(const char* name, int32_t phase, int32_t threadIndex);
  std::vector<Event> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace kelo
