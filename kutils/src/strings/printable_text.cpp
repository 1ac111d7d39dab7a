#include "kutils/strings/printable_text.h"

namespace KUtils {

namespace {

// The length of the UTF-8 sequence at `at` that a reader takes as a control
// or a line break: C1 controls (U+0080-U+009F, NEL among them) and the line
// and paragraph separators U+2028 and U+2029; 0 for any other bytes.
size_t breakingSequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) return 3;
  return 0;
}

}  // namespace

std::string printableText(std::string_view text, KeptBytes kept) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  size_t escaped = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (kept == KeptBytes::NonAscii && escaped <= at) escaped = at + breakingSequence(text, at);
    if ((byte >= 0x20 && byte < 0x7F) || (kept == KeptBytes::NonAscii && byte >= 0x80 && at >= escaped)) {
      out += text[at];
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace KUtils
