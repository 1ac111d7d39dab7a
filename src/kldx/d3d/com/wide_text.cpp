/*
 * Converts text between UTF-8 and wide strings; the decoder classifies a lead byte, gathers its
 * continuation bytes and writes U+FFFD in place of malformed input.
 */
#include "wide_text.h"

#include <cstring>
#include <string>

#include "gpu/wide_text.h"

namespace kldx {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

std::string utf8FromWide(const wchar_t* text) { return gpu::narrow(text); }

std::wstring wideFromUtf8(const char* text) {
  std::wstring out;
  if (!text) return out;
  // No more characters than bytes: one allocation.
  out.resize(std::strlen(text));
  // Shrinks to the characters decoded; the terminator written at the end stays within the string's
  // own.
  out.resize(wideFromUtf8(text, out.data()));
  return out;
}

size_t wideFromUtf8(const char* text, wchar_t* out) {
  if (!text) {
    *out = L'\0';
    return 0;
  }
  size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned char lead = *p;
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      out[n++] = static_cast<wchar_t>(kReplacement);
      ++p;
      continue;
    }
    ++p;
    bool valid = true;
    for (int i = 0; i < extra; ++i) {
      // A byte that breaks the sequence is not consumed: C3 41 gives U+FFFD and then 'A'.
      if ((*p & 0xC0) != 0x80) {  // also stops at the terminator
        valid = false;
        break;
      }
      // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
      c = (c << 6) | (*p++ & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    out[n++] = static_cast<wchar_t>(c);
  }
  out[n] = L'\0';
  return n;
}

}  // namespace kldx
