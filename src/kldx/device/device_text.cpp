/*
 * Formats and narrows text into the utility library's string, measuring or trimming it before the
 * copy.
 */
#include "kldx/device/device_text.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "kldx/d3d/com/wide_text.h"

KUtils::CharString kldx::printfText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up `arguments`, so the writing pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  KUtils::CharString text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), length);
  }
  va_end(again);
  return text;
}

KUtils::CharString kldx::narrowText(const wchar_t* text, size_t capacity) {
  std::string utf8 = utf8FromWide(text);
  if (capacity > 0 && utf8.size() >= capacity) {
    // With capacity 3, the bytes 61 C3 A9 are cut at 2, then at 1, leaving "a".
    size_t end = capacity - 1;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    utf8.resize(end);
  }
  return KUtils::CharString(utf8.c_str());
}
