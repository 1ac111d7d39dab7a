#pragma once
// Conversions between UTF-8 and the wide strings the Direct3D interfaces
// take (UTF-32 here); invalid input becomes U+FFFD.
#include <cstddef>
#include <string>

namespace kldx {
std::string utf8FromWide(const wchar_t* text);
std::wstring wideFromUtf8(const char* text);
// Writes the wide text of `text` and its terminator to `out`, which holds
// at least strlen(text) + 1 characters (a character never takes less than
// a byte); the characters written before the terminator. A null text is
// the empty one.
size_t wideFromUtf8(const char* text, wchar_t* out);
}  // namespace kldx
