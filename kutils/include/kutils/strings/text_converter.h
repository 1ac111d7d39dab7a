#pragma once
// Holds one text in UTF-8 or UTF-16 and makes the other encoding on first
// request, keeping it. Used wherever a wide operating-system or GUI string
// becomes a CharString and back.

#include <cstdint>
#include <memory>

#include "kutils/strings/charstring.h"

namespace KUtils {

// The holder never copies the text it is made from: that text must outlive
// it. Converted copies belong to the holder.
class TextConverter {
 public:
  static TextConverter fromUtf8(const char* text);
  static TextConverter fromWide(const char16_t* text);

  // The UTF-16 text, converted on the first call; null when there is no text
  // or the copy could not be allocated.
  const char16_t* wide();
  // The UTF-8 text, converted on the first call; null likewise.
  const char* utf8();
  // utf8() as a new string, empty when null.
  CharString utf8String();

  // Code units including the terminator; 0 while unknown or without text.
  int64_t utf8Length() const { return m_narrowLength; }
  int64_t wideLength() const { return m_wideLength; }

 private:
  TextConverter() = default;

  const char* m_narrow = nullptr;
  std::unique_ptr<char[]> m_narrowBuffer;
  int64_t m_narrowLength = 0;
  const char16_t* m_wide = nullptr;
  std::unique_ptr<char16_t[]> m_wideBuffer;
  int64_t m_wideLength = 0;
};

}  // namespace KUtils
