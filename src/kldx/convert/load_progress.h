#pragma once
// Progress reports of a scene load: a text formatted printf-style into a
// 1024-byte buffer and handed with the current and total values to the
// loader's progress function.

#include <cstdarg>
#include <cstdint>
#include <utility>

namespace kldx {

// A load's progress report: the caller's data, the text, current and total.
using LoadProgressFunction = void (*)(void* userData, const char* text, int32_t current, int32_t total);

// Nothing without a function; texts are cut at 1022 characters.
void callProgressFunction(LoadProgressFunction function, void* userData, int32_t current, int32_t total,
                          const char* format, ...) __attribute__((format(printf, 5, 6)));
void callProgressFunctionV(LoadProgressFunction function, void* userData, int32_t current, int32_t total,
                           const char* format, va_list arguments) __attribute__((format(printf, 5, 0)));

// A current and total counted in 64 bits as the 32-bit pair a report takes:
// both divided alike when the total passes the 32-bit range, so the
// proportion stays.
std::pair<int32_t, int32_t> reportedProgress(int64_t current, int64_t total);

}  // namespace kldx
