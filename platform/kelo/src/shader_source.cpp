#include "kelo/shader_source.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace kelo {

void appendFormatC(std::string& out, const char* format, va_list args) {
  if (!format) return;
  // The C locale for this thread only: other threads keep theirs.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const locale_t previous = cLocale ? uselocale(cLocale) : nullptr;
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, args);
    out.resize(start + static_cast<size_t>(length));
  }
  if (previous) uselocale(previous);
}

}  // namespace kelo
