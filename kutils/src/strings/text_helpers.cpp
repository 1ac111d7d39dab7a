#include "kutils/strings/text_helpers.h"

#include <fnmatch.h>

#include <bitset>
#include <cstring>
#include <string>

namespace KUtils {
namespace {

using ByteSet = std::bitset<256>;

ByteSet byteSetOf(const char* text) {
  ByteSet set;
  for (const char* p = text; *p != '\0'; ++p) set.set(static_cast<unsigned char>(*p));
  return set;
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool matchCharSet(const char* text, const char* set, int mode) {
  if (text == nullptr || *text == '\0' || set == nullptr || *set == '\0') {
    return mode == kNoneInSet || mode == kAllInSet;
  }
  const ByteSet inText = byteSetOf(text);
  const ByteSet inSet = byteSetOf(set);
  switch (mode) {
    case kAnyInSet: return (inText & inSet).any();
    case kAllOfSetInText: return (inSet & ~inText).none();
    case kNoneInSet: return (inText & inSet).none();
    case kAllInSet: return (inText & ~inSet).none();
    default: return false;
  }
}

int trimWhitespace(char* buffer) {
  const size_t length = std::strlen(buffer);
  size_t first = 0;
  while (first < length && isTrimmed(buffer[first])) ++first;
  size_t last = length;
  while (last > first && isTrimmed(buffer[last - 1])) --last;
  std::memmove(buffer, buffer + first, last - first);
  buffer[last - first] = '\0';
  return static_cast<int>(length - (last - first));
}

bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive) {
  if (pattern == nullptr || text == nullptr) return false;
  return fnmatch(pattern, text, caseSensitive ? 0 : FNM_CASEFOLD) == 0;
}

void replaceAll(CharString& text, const char* pattern, const char* replacement) {
  if (text.ptr() == nullptr || pattern == nullptr || *pattern == '\0') return;
  const std::string_view current(text.ptr());
  const std::string_view from(pattern);
  size_t at = current.find(from);
  if (at == std::string_view::npos) return;
  const std::string_view to(replacement != nullptr ? replacement : "");
  std::string result;
  size_t done = 0;
  for (; at != std::string_view::npos; at = current.find(from, done)) {
    result.append(current.substr(done, at - done)).append(to);
    done = at + from.size();
  }
  result.append(current.substr(done));
  text.assign(result.c_str());
}

void makeIdentifier(const char* text, CharString& output) {
  output.assign(text);
  char* p = output.detach();
  for (; p != nullptr && *p != '\0'; ++p) {
    const char c = *p;
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!keep) *p = '_';
  }
}

namespace detail {

std::vector<CharString> splitTokens(const char* text, std::string_view delimiters, int flags) {
  std::vector<CharString> tokens;
  const std::string_view all(text);
  for (size_t from = 0;;) {
    const size_t at = all.find_first_of(delimiters, from);
    const std::string token(all.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (!token.empty()) {
      tokens.emplace_back(token.c_str());
    } else if (flags & kSplitKeepEmpty) {
      tokens.emplace_back((flags & kSplitEmptyAsText) ? "" : nullptr);
    }
    if (at == std::string_view::npos) return tokens;
    from = at + 1;
  }
}

std::vector<CharString> splitList(const char* text) {
  std::vector<CharString> strings;
  for (const char* p = text; *p != '\0'; p += std::strlen(p) + 1) strings.emplace_back(p);
  return strings;
}

}  // namespace detail
}  // namespace KUtils
