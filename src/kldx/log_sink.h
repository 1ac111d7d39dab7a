#pragma once
// The renderer log: printf-style lines handed to one callback that the
// application sets, at level 1 (dev), 2 (info), 4 (warning) or 8 (error).
// Without a callback nothing is written.

namespace kldx {

class LogSink {
 public:
  using Callback = void (*)(void* userData, const char* text, int level);
  static constexpr int kDebug = 1;
  static constexpr int kInfo = 2;
  static constexpr int kWarning = 4;
  static constexpr int kError = 8;

  // Replaces the callback and its user data (null stops logging).
  static void setCallback(Callback callback, void* userData);

  static void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace kldx
