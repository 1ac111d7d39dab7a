#pragma once
// The text of a string for expectations, "(null)" for the empty string, so
// that null and "" results can be told apart.

#include <string>

#include "kutils/charstring.h"

inline std::string text(const KUtils::CharString& s) { return s.ptr() != nullptr ? s.ptr() : "(null)"; }
