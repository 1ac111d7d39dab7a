#include "gpu/wide_text.h"

#include <cstdint>
#include <cwchar>

namespace gpu {

std::string narrow(const wchar_t* text) {
  std::string out;
  // Names are mostly ASCII: one growth for the common case.
  if (text) out.reserve(std::wcslen(text));
  for (; text && *text; ++text) {
    auto c = static_cast<uint32_t>(*text);
    // A wchar_t holds UTF-32 here: a surrogate or a value past Unicode's range
    // has no UTF-8 form, so it becomes the replacement character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace gpu
