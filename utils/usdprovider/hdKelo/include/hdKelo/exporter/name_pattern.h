// Shell-style wildcard matching of plug-in paths.
#pragma once

// Whether `pattern` matches the whole of `subject`: "*" any run of characters
// ("/" included), "?" one character, bracket sets with "!" or "^" negation and
// ranges, backslash escapes. A null string or an unclosed bracket never
// matches; "[]" is an empty set.
bool matchNamePattern(const char* pattern, const char* subject, bool caseSensitive);
