/*
 * Holds a text in UTF-8 or UTF-16 and converts it to the other form on first request, keeping the
 * result for later calls. The source pointer is stored, not copied, so the source text must stay
 * alive while the converter is used. Stored lengths count the terminator: "ab" gives 3, null gives
 * 0.
 */
#include "kutils/text_converter.h"

#include <cstring>
#include <new>
#include <string_view>

#include "kutils/text_convert.h"

namespace KUtils {

TextConverter TextConverter::fromUtf8(const char* text) {
  TextConverter t;
  t.m_narrow = text;
  t.m_narrowLength = text ? static_cast<int64_t>(std::strlen(text)) + 1 : 0;
  return t;
}

TextConverter TextConverter::fromWide(const char16_t* text) {
  TextConverter t;
  t.m_wide = text;
  t.m_wideLength = text ? static_cast<int64_t>(std::u16string_view(text).size()) + 1 : 0;
  return t;
}

const char16_t* TextConverter::wide() {
  if (m_wide || !m_narrow) return m_wide;
  // This first call only measures; the second fills the buffer, with one extra unit for the
  // terminator.
  const int count = utf8ToWide(m_narrow, nullptr, 0);
  m_wideBuffer.reset(new (std::nothrow) char16_t[count + 1]);
  if (!m_wideBuffer) return nullptr;
  m_wideLength = count + 1;
  utf8ToWide(m_narrow, m_wideBuffer.get(), count + 1);
  m_wide = m_wideBuffer.get();
  return m_wide;
}

const char* TextConverter::utf8() {
  if (m_narrow || !m_wide) return m_narrow;
  const int count = wideToUtf8(m_wide, nullptr, 0);
  m_narrowBuffer.reset(new (std::nothrow) char[count + 1]);
  // m_narrow is still null here, so a later call tries again.
  if (!m_narrowBuffer) return nullptr;
  m_narrowLength = count + 1;
  wideToUtf8(m_wide, m_narrowBuffer.get(), count + 1);
  m_narrow = m_narrowBuffer.get();
  return m_narrow;
}

CharString TextConverter::utf8String() { return CharString(utf8()); }

}  // namespace KUtils
