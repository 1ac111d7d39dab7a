#pragma once
// Bounded printf-style formatting and debug output.

#include <cstdarg>

namespace KUtils {

// Formats with the C99 rules into `buffer` of `size` bytes and always
// terminates it. Returns the number of characters; 0 for a size of 0 or less
// (nothing written); -1 when formatting fails or the text does not fit whole
// with its terminator (the buffer then holds its first size - 1 characters).
int vsnprintfSafe(char* buffer, int size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Formats at most 4095 characters and hands them to the debugger's output
// channel (standard error while a debugger is attached, else nowhere).
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace KUtils
