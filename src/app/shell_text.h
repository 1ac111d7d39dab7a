#pragma once
// Texts between the window's strings (UTF-16) and the program's CharStrings
// (UTF-8), through the utility library's text holder.
#include <QString>

#include "kutils/strings/charstring.h"
#include "kutils/strings/text_converter.h"

// The UTF-8 of `text` up to its first NUL.
inline KUtils::CharString charStringOf(const QString& text) {
  return KUtils::TextConverter::fromWide(reinterpret_cast<const char16_t*>(text.utf16())).utf8String();
}

// `text` as a window string; empty for a null text.
inline QString qStringOf(const KUtils::CharString& text) {
  KUtils::TextConverter converter = KUtils::TextConverter::fromUtf8(text.ptr());
  const char16_t* wide = converter.wide();
  return wide ? QString::fromUtf16(wide, static_cast<qsizetype>(converter.wideLength() - 1)) : QString();
}
