#include "gpu/wide_text.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace gpu {

namespace {

// Writes the UTF-8 of one wide character at `out` (room for four bytes) and
// returns how many bytes it took.
size_t encode(wchar_t w, char* out) {
  auto c = static_cast<uint32_t>(w);
  // A wchar_t holds UTF-32 here: a surrogate or a value past Unicode's range
  // has no UTF-8 form, so it becomes the replacement character.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

std::string narrow(const wchar_t* text) {
  std::string out;
  // Names are mostly ASCII: one growth for the common case.
  if (text) out.reserve(std::wcslen(text));
  char bytes[4];
  for (; text && *text; ++text) out.append(bytes, encode(*text, bytes));
  return out;
}

std::shared_ptr<const char[]> narrowShared(const wchar_t* text) {
  char bytes[4];
  size_t size = 0;
  for (const wchar_t* c = text; c && *c; ++c) size += encode(*c, bytes);
  // Zeroed, so the terminator is in place.
  auto out = std::make_shared<char[]>(size + 1);
  char* at = out.get();
  for (const wchar_t* c = text; c && *c; ++c) at += encode(*c, at);
  return out;
}

}  // namespace gpu
