#pragma once
// The adapter through which a bitmap load reports to the renderer core's
// message log.

#include <atomic>
#include <cstdint>

#include "kutils/bitmaps/bmp_log.h"

namespace kelo {
class MessageLog;
}  // namespace kelo

namespace KUtils {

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
