#include "kutils/bitmgr/bmp_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "kelo/message_log.h"

namespace KUtils {

namespace {

void writeFormatted(BmpLog& log, int32_t level, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string text(static_cast<size_t>(n), '\0');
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

void MessageLogBmpLog::abort(int32_t code) {
  int32_t none = 0;
  abortCode_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
  aborted_.store(true, std::memory_order_release);
}

void MessageLogBmpLog::write(int32_t, const char* text) { log_.info("%s", text); }

}  // namespace KUtils
