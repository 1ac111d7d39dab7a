#pragma once
// Texts of the start-up checks in the utility library's string: printf-style
// formatting, and the platform's wide names as bounded 8-bit text.
#include <cstddef>

#include "kutils/strings/charstring.h"

namespace kldx {
KUtils::CharString printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` as UTF-8 of at most `capacity - 1` bytes, cut before a character
// that would not fit whole.
KUtils::CharString narrowText(const wchar_t* text, size_t capacity);
// The string's text, "" when it is empty.
inline const char* textOf(const KUtils::CharString& text) { return text.length() ? text.ptr() : ""; }
}  // namespace kldx
