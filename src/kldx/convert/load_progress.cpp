#include "kldx/convert/load_progress.h"

#include <cstdio>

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

}  // namespace kldx
