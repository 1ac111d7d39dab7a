#include "kldx/livelink/format_large_number.h"

#include <cinttypes>
#include <cstdarg>

#include "kutils/strings/format_text.h"

namespace kldx {

namespace {

// Appends at `length`; false once the buffer is full.
template <class... Args>
bool append(char* buffer, int size, int& length, const char* format, Args... args) {
  const int written = formatBounded(buffer + length, size - length, format, args...);
  if (written < 1) return false;
  length += written;
  return true;
}

void withSeparators(char* buffer, int size, int64_t value) {
  int length = 0;
  // A negative count is written as its magnitude behind the sign: its groups
  // would otherwise all be negative and only the lowest one shown.
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    if (!append(buffer, size, length, "%s", "-")) return;
    magnitude = 0 - magnitude;
  }
  int groups[7];
  for (int& group : groups) {
    group = static_cast<int>(magnitude % 1000);
    magnitude /= 1000;
  }
  int top = 6;
  while (top > 0 && groups[top] == 0) --top;
  for (int i = top; i >= 0; --i) {
    if (!append(buffer, size, length, i == top ? "%d%s" : "%03d%s", groups[i], i > 0 ? "," : "")) return;
  }
}

}  // namespace

int formatBounded(char* buffer, int size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = KUtils::vsnprintfSafe(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

void formatLargeNumber(char* buffer, int size, int64_t value, int mode) {
  if (!buffer || size < 1) return;
  buffer[0] = 0;
  if (mode == kThousandsSeparators) {
    withSeparators(buffer, size, value);
    return;
  }
  int length = 0;
  const bool decimal = mode == kDecimalWords;
  if (decimal && value < 1000) {
    append(buffer, size, length, "%" PRId64, value);
    return;
  }
  const double k = decimal ? 1e3 : 1024.0;
  const double m = decimal ? 1e6 : 1048576.0;
  const double g = decimal ? 1e9 : 1073741824.0;
  const auto v = static_cast<double>(value);
  if (v > g) {
    append(buffer, size, length, "%.2lf%s", v / g, decimal ? " billion" : " G");
  } else if (v >= m) {
    append(buffer, size, length, "%.2lf%s", v / m, decimal ? " million" : " M");
  } else {
    append(buffer, size, length, "%.2lf%s", v / k, decimal ? " thousand" : " K");
  }
}

}  // namespace kldx
