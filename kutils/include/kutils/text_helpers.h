#pragma once
// Character-set tests, trimming, wildcard matching, splitting and in-place
// replacement of texts.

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

}  // namespace KUtils
