/*
 * Writes a buffer's class name, with its pixel format in angle brackets, into the caller's text of
 * limited size.
 */
#include "kutils/mipmap/format_names.h"

#include <cstdarg>

#include "kutils/strings/format_text.h"

namespace KUtils {

namespace {

int formatInto(char* text, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int formatInto(char* text, int32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintfSafe(text, size, format, arguments);
  va_end(arguments);
  return n;
}

}  // namespace

const char* writeClassName(char* text, int32_t size, MipMapClass kind, const char* formatText) {
  // Indexed by kind, so the order must match MipMapClass and a new enumerator needs its entry
  // here.
  static constexpr const char* kClassFormats[] = {"MipMapBmpBuf<%s>", "MipMapEXRBuf<%s>", "MipMapTIFBuf<%s>"};
  formatInto(text, size, kClassFormats[static_cast<int32_t>(kind)], formatText);
  return text;
}

}  // namespace KUtils
