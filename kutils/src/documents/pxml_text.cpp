/*
 * Trims, decodes, escapes and compares XML text and checks names, without any state between calls.
 * Decoding and escaping search the same entity table, so text written by escape is read back
 * unchanged by decodeInto. Only escape allocates; decodeInto writes to the caller's buffer, and
 * trim returns a view into its argument, which must outlive the result.
 */
#include "pxml_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace KUtils::XmlText {
namespace {

struct Entity {
  std::string_view text;
  char character;
};

// In the order they are tried.
constexpr Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&gt;", '>'}};

// Printable ASCII punctuation, less hyphen, full stop, colon and underscore.
constexpr std::string_view kInvalidNameCharacters = "!\"#$%&'()*+,/;<=>?@[\\]^`{|}~";
constexpr std::string_view kInvalidFirstCharacters = "-.0123456789";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhitespace);
  // Empty or all-whitespace text has no first character to keep; without this return, substr would
  // be given npos and throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

size_t decodeInto(std::string_view text, char* out) {
  char* const start = out;
  for (;;) {
    // Each round copies the text up to the next ampersand and then resolves that one. The search
    // goes on behind it, so a decoded ampersand is not decoded again: "&amp;lt;" gives "&lt;", not
    // "<".
    const size_t amp = text.find('&');
    const size_t plain = amp == std::string_view::npos ? text.size() : amp;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (plain > 0) std::memcpy(out, text.data(), plain);
    out += plain;
    if (amp == std::string_view::npos) return static_cast<size_t>(out - start);
    const std::string_view rest = text.substr(amp);
    const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const Entity& e) { return rest.starts_with(e.text); });
    if (entity != std::end(kEntities)) {
      *out++ = entity->character;
      text = rest.substr(entity->text.size());
    } else {
      *out++ = '&';
      text = rest.substr(1);
    }
  }
}

std::string escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const Entity& e) { return e.character == c; });
    if (entity != std::end(kEntities)) {
      escaped += entity->text;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool isValidName(std::string_view name) {
  if (!name.empty() && kInvalidFirstCharacters.find(name.front()) != std::string_view::npos) return false;
  // One table look-up per character instead of a search of the set.
  static constexpr auto kInvalid = [] {
    std::array<bool, 256> table{};
    // The cast keeps bytes above 127 from becoming negative indexes. Their entries stay false, so
    // UTF-8 letters are accepted in names.
    for (const char c : kInvalidNameCharacters) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  return std::none_of(name.begin(), name.end(), [](char c) { return kInvalid[static_cast<unsigned char>(c)]; });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // With both ends given, texts of different length compare unequal instead of being read past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace KUtils::XmlText
