#include "pxml_text.h"

#include <algorithm>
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
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

std::string decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    const auto entity =
        rest.front() != '&' ? std::end(kEntities)
                            : std::find_if(std::begin(kEntities), std::end(kEntities),
                                           [&](const Entity& e) { return rest.starts_with(e.text); });
    if (entity != std::end(kEntities)) {
      decoded += entity->character;
      i += entity->text.size() - 1;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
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
  return name.find_first_of(kInvalidNameCharacters) == std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::unique_ptr<char[]> copy(std::string_view text) {
  auto result = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  std::memcpy(result.get(), text.data(), text.size());
  result[text.size()] = '\0';
  return result;
}

}  // namespace KUtils::XmlText
