#include "kutils/strings/format_text.h"

#include <cstdio>

#include "win32/debug_output.h"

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
  OutputDebugStringA(text);
}

}  // namespace KUtils
