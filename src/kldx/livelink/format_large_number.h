#pragma once
// Counts as text: with thousands separators, or in binary or decimal units.

#include <cstdint>

namespace kldx {

enum LargeNumberMode : int {
  kBinaryUnits = 0,   // "1.00 M" for 1048576; small values in K
  kDecimalWords = 1,  // "1.50 thousand", "2.50 million"; below 1000 plain
  kThousandsSeparators = 2,  // "1,234,567"
};

// printf-style into `size` bytes, always terminated: the number of characters,
// or below 1 when nothing or not all of it fit (vsnprintfSafe).
int formatBounded(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Writes a zero-terminated text of at most `size` bytes into `buffer`.
void formatLargeNumber(char* buffer, int size, int64_t value, int mode);

}  // namespace kldx
