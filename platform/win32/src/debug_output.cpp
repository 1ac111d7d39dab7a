#include "win32/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// -1 asks the process's status; 0 and 1 are a test's answer.
std::atomic<int> debuggerOverride{-1};

bool tracerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  constexpr std::string_view kTracerKey = "TracerPid:";
  while (std::getline(status, line)) {
    if (line.starts_with(kTracerKey)) return std::strtol(line.c_str() + kTracerKey.size(), nullptr, 10) != 0;
  }
  return false;
}

}  // namespace

BOOL IsDebuggerPresent() {
  const int answer = debuggerOverride.load();
  return answer >= 0 ? answer : tracerAttached();
}

void OutputDebugStringA(const char* text) {
  if (!text || !IsDebuggerPresent()) return;
  // One write call, so that lines of concurrent callers do not interleave;
  // a failed write has nowhere to be reported.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

void win32::testing::setDebuggerPresent(std::optional<bool> present) {
  debuggerOverride = present ? (*present ? 1 : 0) : -1;
}
