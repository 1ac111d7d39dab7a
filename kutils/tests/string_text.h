#pragma once
// The text of a string for expectations, "(null)" for the empty string, so
// that null and "" results can be told apart.

#include <string>

#include "kutils/strings/charstring.h"

inline std::string text(const KUtils::CharString& s) { return s.ptr() != nullptr ? s.ptr() : "(null)"; }

// The text of a string, "<empty>" when it has no block (the string tests tell
// a missing block from an empty text).
inline std::string blockText(const KUtils::CharString& s) { return s.data() ? std::string(s.ptr()) : "<empty>"; }
