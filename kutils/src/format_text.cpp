#include "kutils/format_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace KUtils {

int vsnprintfSafe(char* buffer, int size, const char* format, va_list arguments) {
  if (size <= 0) return 0;
  const int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, arguments);
  buffer[size - 1] = '\0';
  return n < 0 || n >= size ? -1 : n;
}

void debugPrintf(const char* format, ...) {
  char text[4096] = {};
  va_list arguments;
  va_start(arguments, format);
  vsnprintfSafe(text, sizeof text, format, arguments);
  va_end(arguments);
  // One write call, so that lines of concurrent callers do not interleave;
  // a failed write has nowhere to be reported.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

}  // namespace KUtils
