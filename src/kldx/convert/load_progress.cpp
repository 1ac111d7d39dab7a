/*
 * Formats a progress message and passes it to a callback with its counts, and scales 64-bit counts
 * down to the 32-bit range such a callback takes.
 */
#include "kldx/convert/load_progress.h"

#include <cstdio>
#include <limits>

namespace kldx {

void callProgressFunction(LoadProgressFunction function, void* userData, int32_t current, int32_t total,
                          const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  callProgressFunctionV(function, userData, current, total, format, arguments);
  va_end(arguments);
}

void callProgressFunctionV(LoadProgressFunction function, void* userData, int32_t current, int32_t total,
                           const char* format, va_list arguments) {
  if (!function) return;
  char text[1024];
  // 1023 bytes leave 1022 characters and the terminator.
  std::vsnprintf(text, 1023, format, arguments);
  function(userData, text, current, total);
}

std::pair<int32_t, int32_t> reportedProgress(int64_t current, int64_t total) {
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  // The added 1 makes the scaled total fit: 3,000,000,000 gives a divisor of 2 and a total of
  // 1,500,000,000. Current is divided by the same number, which keeps the ratio.
  const int64_t divisor = total > kLargest ? total / kLargest + 1 : 1;
  return {static_cast<int32_t>(current / divisor), static_cast<int32_t>(total / divisor)};
}

}  // namespace kldx
