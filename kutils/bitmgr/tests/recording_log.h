/*
 * Stores each written line with its level under a mutex; count and has search a copy taken by
 * lines(), so no search runs with the lock held.
 */
#pragma once
// A bitmap log that keeps every line, safe to share between threads.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kutils/bitmgr/bmp_log.h"

namespace bmtest {

class RecordingLog final : public KUtils::BmpLog {
 public:
  bool isAborted() const override { return aborted; }
  void abort(int32_t code) override { abortCode = code; }
  void write(int32_t level, const char* text) override {
    const std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(level, text);
  }
  std::vector<std::pair<int32_t, std::string>> lines() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // Counts lines that contain the text at any level, and a line holding it twice counts once,
  // whereas has() needs the level and the whole line to match.
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& [level, line] : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool has(int32_t level, const std::string& text) const {
    for (const auto& [l, line] : lines()) {
      if (l == level && line == text) return true;
    }
    return false;
  }

  bool aborted = false;
  int32_t abortCode = 0;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<int32_t, std::string>> lines_;
};

}  // namespace bmtest
