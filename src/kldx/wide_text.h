#pragma once
// Conversions between UTF-8 and the wide strings the Direct3D interfaces
// take (UTF-32 here); invalid input becomes U+FFFD.
#include <string>

namespace kldx {
std::string utf8FromWide(const wchar_t* text);
std::wstring wideFromUtf8(const char* text);
}  // namespace kldx
