#pragma once
// Character-set tests, trimming, wildcard matching, splitting and in-place
// replacement of texts.

#include <string_view>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

namespace KUtils {

// How matchCharSet compares the characters of a text with a set.
enum CharSetMode : int {
  kAnyInSet = 0,      // at least one character of the text is in the set
  kAllOfSetInText = 1,  // every character of the set occurs in the text
  kNoneInSet = 2,     // no character of the text is in the set
  kAllInSet = 3,      // every character of the text is in the set
};

// Compares the byte values of `text` with those of `set` by `mode`. With an
// empty or null text or set, kNoneInSet and kAllInSet hold and the other
// modes do not; an unknown mode is false.
bool matchCharSet(const char* text, const char* set, int mode);

// Removes space, tab, newline, carriage return, vertical tab and form feed
// from both ends of `buffer`, in place. Returns the number removed.
int trimWhitespace(char* buffer);

// POSIX fnmatch rules with no flags ("*", "?", bracket sets with '!' or '^'
// negation, backslash escapes); letter case is ignored unless `caseSensitive`.
// False when either text is null.
bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive);

// Replaces every occurrence of `pattern`, left to right and without overlap,
// by `replacement` (by nothing when it is null), in place.
void replaceAll(CharString& text, const char* pattern, const char* replacement);

// `text` with every character outside 0-9, A-Z and a-z replaced by '_'.
void makeIdentifier(const char* text, CharString& output);
// The same, as a value: names from outside made safe for file and folder names.
inline CharString sanitizeName(const char* name) {
  CharString out;
  makeIdentifier(name, out);
  return out;
}

// True when `text` holds at least one character of `set`; false for a null
// or empty text.
inline bool containsAnyChar(const char* text, const char* set) { return matchCharSet(text, set, kAnyInSet); }

// Flags of splitString and splitByCharSet.
enum SplitFlags : int {
  kSplitAppend = 1,      // append to the table instead of emptying it first
  kSplitKeepEmpty = 2,   // keep empty tokens, as empty (null) strings
  kSplitEmptyAsText = 4,  // with kSplitKeepEmpty: empty tokens are "" instead
};

namespace detail {
// The tokens of `text` cut at every character of `delimiters`, empty ones
// kept or dropped by `flags`.
std::vector<CharString> splitTokens(const char* text, std::string_view delimiters, int flags);
// The strings of a list of NUL-terminated strings ended by an empty one.
std::vector<CharString> splitList(const char* text);

template <int Step>
int addTokens(Table<CharString, Step>& tokens, std::vector<CharString> found, int flags) {
  if (!(flags & kSplitAppend)) tokens.setCount(0);
  for (CharString& token : found) tokens.append(std::move(token));
  return static_cast<int>(found.size());
}
}  // namespace detail

// Splits `text` at every `delimiter` into `tokens` (emptied first unless
// kSplitAppend is set); with delimiter 0 the text is a list of NUL-terminated
// strings ended by an empty one. Returns the number of tokens added; a null
// or empty text adds none and leaves the table alone.
template <int Step>
int splitString(const char* text, char delimiter, Table<CharString, Step>& tokens, int flags) {
  if (text == nullptr || *text == '\0') return 0;
  return detail::addTokens(tokens,
                           delimiter == '\0' ? detail::splitList(text)
                                             : detail::splitTokens(text, std::string_view(&delimiter, 1), flags),
                           flags);
}

// The same, splitting at every character of `delimiters`; a null or empty
// text or delimiter text adds none.
template <int Step>
int splitByCharSet(const char* text, const char* delimiters, Table<CharString, Step>& tokens, int flags) {
  if (text == nullptr || *text == '\0' || delimiters == nullptr || *delimiters == '\0') return 0;
  return detail::addTokens(tokens, detail::splitTokens(text, delimiters, flags), flags);
}

}  // namespace KUtils
