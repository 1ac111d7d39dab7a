#pragma once
// The message log of a bitmap load request: printf-style informational
// lines, kept in order and echoed to the standard error stream when asked.

#include <mutex>
#include <string>
#include <vector>

#include "kelo/memory.h"

namespace kelo {

class KELO_API MessageLog {
 public:
  explicit MessageLog(bool echo = false) : echo_(echo) {}
  virtual ~MessageLog() = default;
  virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::vector<std::string> lines() const;

 private:
  const bool echo_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kelo
