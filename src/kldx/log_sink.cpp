/*
 * Formats each log call and hands it to the current callback under one mutex, which setCallback
 * also takes, so callback and user data change as a pair.
 */
#include "kldx/log_sink.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace kldx {

namespace {

// The one renderer log of the process.
struct Sink {
  std::mutex mutex;
  LogSink::Callback callback = nullptr;
  void* userData = nullptr;
};

Sink& sink() {
  static Sink instance;
  return instance;
}

void write(int level, const char* format, va_list args) {
  Sink& s = sink();
  // Held while the callback runs, so the callback must not log or call setCallback: std::mutex is
  // not recursive.
  std::lock_guard lock(s.mutex);
  if (!s.callback) return;
  char text[2048];
  // Longer lines are cut to 2047 characters plus the terminator.
  std::vsnprintf(text, sizeof(text), format, args);
  s.callback(s.userData, text, level);
}

}  // namespace

void LogSink::setCallback(Callback callback, void* userData) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.callback = callback;
  s.userData = userData;
}

#define KLDX_LOG_AT(name, level)              \
  void LogSink::name(const char* format, ...) { \
    va_list args;                             \
    va_start(args, format);                   \
    write(level, format, args);               \
    va_end(args);                             \
  }

KLDX_LOG_AT(logDebug, kDebug)
KLDX_LOG_AT(logInfo, kInfo)
KLDX_LOG_AT(logWarning, kWarning)
KLDX_LOG_AT(logError, kError)

}  // namespace kldx
