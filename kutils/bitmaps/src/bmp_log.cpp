/*
 * Turns printf-style calls into finished text and passes it with a level to the log's write; the
 * variadic methods share one formatter through a short-lived macro.
 */
#include "kutils/bitmaps/bmp_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace KUtils {

namespace {

void writeFormatted(BmpLog& log, int32_t level, const char* format, va_list args) {
  va_list copy;
  // A va_list is used up by one formatting pass, so the measuring pass runs on a copy and args
  // stays fresh for the real one.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string text(static_cast<size_t>(n), '\0');
  // The extra byte is for the terminating null, which n does not count.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  log.write(level, text.c_str());
}

}  // namespace

#define KUTILS_BMPLOG_WRITE(level)      \
  va_list args;                         \
  va_start(args, format);               \
  writeFormatted(*this, level, format, args); \
  va_end(args)

void BmpLog::logLevel(int32_t level, const char* format, ...) { KUTILS_BMPLOG_WRITE(level); }
void BmpLog::info(const char* format, ...) { KUTILS_BMPLOG_WRITE(kInfo); }
void BmpLog::warning(const char* format, ...) { KUTILS_BMPLOG_WRITE(kWarning); }
void BmpLog::error(const char* format, ...) { KUTILS_BMPLOG_WRITE(kError); }
void BmpLog::debug(const char* format, ...) { KUTILS_BMPLOG_WRITE(kDebug); }

#undef KUTILS_BMPLOG_WRITE

}  // namespace KUtils
