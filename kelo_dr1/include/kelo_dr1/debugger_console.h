#pragma once
// The library's console: trace lines of the network layer go to the debug
// output while it is enabled. The network manager switches it off when it
// starts.

#include <atomic>

namespace KeloDR {

class PDebuggerConsole {
 public:
  // Formats at most 1023 characters; nothing is written while disabled.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> enabled_{true};
};

// The library's one console, alive while the library is loaded.
PDebuggerConsole& debuggerConsole();

}  // namespace KeloDR
