#include "win32/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// -1 asks the process's status; 0 and 1 are a test's answer.
std::atomic<int> debuggerOverride{-1};

// Read into a buffer of its own, without allocating: debug lines are
// written from destructors and when memory has run out, where an
// allocation that throws would end the program.
bool tracerAttached() noexcept {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  constexpr std::string_view kTracerKey = "\nTracerPid:";
  const char* key = std::strstr(text, kTracerKey.data());
  return key && std::strtol(key + kTracerKey.size(), nullptr, 10) != 0;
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
