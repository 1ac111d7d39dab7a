#pragma once
// A stopwatch for one scope that reports how long the scope took.

#include <string>

#include "kutils/precise_timer.h"

namespace kldx {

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
