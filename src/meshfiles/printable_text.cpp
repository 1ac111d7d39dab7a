/*
 * Copies text byte by byte, replacing unwanted bytes with a four-character hex escape.
 */
#include "meshfiles/printable_text.h"

namespace KUtils {

std::string printableText(std::string_view text, KeptBytes kept) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline (0x0A) becomes "\x0A", and 0x7F is escaped too; NonAscii lets bytes from 0x80 up
    // through.
    if ((byte >= 0x20 && byte < 0x7F) || (kept == KeptBytes::NonAscii && byte >= 0x80)) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace KUtils
