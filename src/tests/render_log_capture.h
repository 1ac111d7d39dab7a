#pragma once
// Installs a callback on the renderer's global log sink for one test and
// keeps every delivered line with its level. Lines may come from several
// threads at once; read them once those threads are done.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kldx/render_log.h"

namespace kldx_test {

struct LogLine {
  std::string text;
  int level;
};

// Puts `sink` in place of the renderer's global log sink for its lifetime.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(kldx::LogSink sink) : previous_(std::exchange(kldx::globalLogSink, sink)) {}
  ~ScopedLogSink() { kldx::globalLogSink = previous_; }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  kldx::LogSink previous_;
};

class LogCapture {
 public:
  LogCapture() = default;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
  }
  bool contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (l.text == text) return true;
    }
    return false;
  }
  std::vector<LogLine> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  static void deliver(void* self, const char* text, int level, int) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard lock(capture->mutex_);
    capture->lines_.push_back({text, level});
  }
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  // Last: lines may arrive as soon as it is in place, and none after it goes.
  const ScopedLogSink installed_{kldx::LogSink{&LogCapture::deliver, this}};
};

}  // namespace kldx_test
