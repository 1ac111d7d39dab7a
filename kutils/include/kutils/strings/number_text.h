#pragma once
// Number formatting into caller buffers and strict parsing of number texts.

#include <cstdint>

#include "kutils/strings/charstring.h"

namespace KUtils {

// Writes `value` in `base` (2 to 16, digits "0123456789ABCDEF") into `buffer`
// of `size` bytes: at most size - 1 characters, the high digits being lost
// when the buffer is too small. A '-' precedes a negative value only in base
// 10; other bases show the magnitude. Another base gives an empty buffer.
void formatInt64(int64_t value, char* buffer, int base, int size);
void formatUInt32(uint32_t value, char* buffer, int base, int size);

// Skips leading blanks (space, tab to carriage return), takes an optional
// sign and then requires decimal digits up to the end; anything else, or a
// null text, gives 0. Overflow wraps.
int32_t parseIntStrict(const char* text);

// A text that starts with a digit or sign and parses completely as a base-10
// number. Values beyond the 32-bit range saturate, as a 32-bit C `long` does.
bool parseInt32(int32_t& result, const char* text);

// A text that parses completely as an unsigned 32-bit number in `base`
// (0 to 36; 0 detects the base from the prefix). For bases up to 10 the text
// must start with a digit. Values beyond 32 bits are refused.
bool parseUInt32(uint32_t& result, const char* text, int base);

// C `strtod` in the "C" locale: '.' is always the decimal separator.
double strtodC(const char* text, char** end);

// Copies the number text with its first ',' or '.' replaced by the decimal
// point of the current C locale.
void localizeDecimalPoint(const char* text, CharString& output);

}  // namespace KUtils
