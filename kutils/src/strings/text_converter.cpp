#include "kutils/strings/text_converter.h"

#include <cstring>
#include <new>
#include <string_view>

#include "kutils/strings/text_convert.h"

namespace KUtils {
namespace {

// Converts `source` with `convert` into a new buffer the first time the
// other encoding is asked for; `target` then points at the copy.
template <class From, class To>
const To* convertOnce(const From* source, const To*& target, std::unique_ptr<To[]>& buffer,
                      int64_t& length, int (*convert)(const From*, To*, int)) {
  if (target || !source) return target;
  const int count = convert(source, nullptr, 0);
  buffer.reset(new (std::nothrow) To[count + 1]);
  if (!buffer) return nullptr;
  length = count + 1;
  convert(source, buffer.get(), count + 1);
  target = buffer.get();
  return target;
}

}  // namespace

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
  return convertOnce(m_narrow, m_wide, m_wideBuffer, m_wideLength, utf8ToWide);
}

const char* TextConverter::utf8() {
  return convertOnce(m_wide, m_narrow, m_narrowBuffer, m_narrowLength, wideToUtf8);
}

CharString TextConverter::utf8String() { return CharString(utf8()); }

}  // namespace KUtils
