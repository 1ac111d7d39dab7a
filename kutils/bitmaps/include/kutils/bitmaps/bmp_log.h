#pragma once
// The log a bitmap load reports to: the host renderer's, through an
// adapter (kutils/bitmgr/bmp_log.h), or a recording one in tests. Lines are
// formatted here and handed over whole.

#include <cstdint>

namespace KUtils {

class BmpLog {
 public:
  enum Level : int32_t { kError = 1, kWarning = 2, kInfo = 3, kDebug = 4 };

  // True while the render is being aborted.
  virtual bool isAborted() const = 0;
  virtual void abort(int32_t code) = 0;
  // One formatted line at `level`.
  virtual void write(int32_t level, const char* text) = 0;

  void logLevel(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  ~BmpLog() = default;
};

}  // namespace KUtils
