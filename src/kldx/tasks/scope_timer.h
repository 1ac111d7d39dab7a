#pragma once
// A stopwatch for one scope that reports how long the scope took.

#include <chrono>
#include <cstdint>
#include <string>

#include "kutils/system/precise_timer.h"

namespace kldx {

// Seconds since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whole milliseconds since `start`.
inline int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Logs "<name> took <n> milliseconds to execute." at the developer level
// when the scope ends, if at least one millisecond passed.
class ScopeTimer {
 public:
  explicit ScopeTimer(std::string name) : name_(std::move(name)) {}
  ~ScopeTimer();
  ScopeTimer(const ScopeTimer&) = delete;
  ScopeTimer& operator=(const ScopeTimer&) = delete;

 private:
  std::string name_;
  KUtils::PreciseTimer timer_;
};

}  // namespace kldx
