#pragma once
// The log a bitmap load reports to: the host renderer's, through an
// adapter, or a recording one in tests. Lines are formatted here and handed
// over whole.

#include <atomic>
#include <cstdint>

namespace kelo {
class MessageLog;
}  // namespace kelo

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

// The bitmap log of the renderer core: every line goes to its message log
// as written; an abort is kept for the host to see.
class MessageLogBmpLog final : public BmpLog {
 public:
  explicit MessageLogBmpLog(kelo::MessageLog& log) : log_(log) {}

  bool isAborted() const override { return aborted_.load(std::memory_order_acquire); }
  void abort(int32_t code) override;
  void write(int32_t level, const char* text) override;

  // The code of the first abort, 0 while none was asked for.
  int32_t abortCode() const { return abortCode_.load(std::memory_order_acquire); }
  kelo::MessageLog& messageLog() const { return log_; }

 private:
  kelo::MessageLog& log_;
  std::atomic<bool> aborted_{false};
  std::atomic<int32_t> abortCode_{0};
};

}  // namespace KUtils
