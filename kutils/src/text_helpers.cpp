/*
 * Tests and trims text byte by byte. Character sets become 256-bit sets, so order and repeats do
 * not count, and a multi-byte UTF-8 character counts as its separate bytes.
 */
#include "kutils/text_helpers.h"

#include <fnmatch.h>

#include <bitset>
#include <cstring>

namespace KUtils {
namespace {

using ByteSet = std::bitset<256>;

ByteSet byteSetOf(const char* text) {
  ByteSet set;
  // Without the cast, a byte above 0x7F could turn negative where char is signed, and set would
  // throw for the huge index.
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
    // For text "aab" and set "abc" this is false, as c is missing, while kAllInSet is true.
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
  // The ranges may overlap, hence memmove. "  ab " has first 2 and last 4: two bytes move and 3,
  // the number removed, is returned.
  std::memmove(buffer, buffer + first, last - first);
  buffer[last - first] = '\0';
  return static_cast<int>(length - (last - first));
}

bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive) {
  if (pattern == nullptr || text == nullptr) return false;
  return fnmatch(pattern, text, caseSensitive ? 0 : FNM_CASEFOLD) == 0;
}

}  // namespace KUtils
