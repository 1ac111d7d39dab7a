/*
 * Messages and the group and begin markers all go through record into one list, so their relative
 * order is kept; the markers carry the levels -1 to -3. One mutex guards the message, text and
 * progress lists, and the abort code and event count are atomics, so several threads may report at
 * once. The public lists are read without the mutex, so a test looks at them once reporting has
 * ended.
 */
#pragma once
// A progress callback for tests: records every message with its level and
// answers the abort query from a settable code.

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kutils/reporting/progress_callback.h"

class RecordingProgress : public KUtils::ProgressCallback {
 public:
  int start() override { return 1; }
  void setProgress(int value) override {
    std::lock_guard lock(mutex_);
    progressValues.push_back(value);
  }
  int getProgress() const override {
    std::lock_guard lock(mutex_);
    return progressValues.empty() ? 0 : progressValues.back();
  }
  void setText(const char* text, int a, int b) override {
    std::lock_guard lock(mutex_);
    texts.push_back(std::string(text) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  int getAbortCode() const override { return abortCode.load(); }
  int getAbortState() const override { return abortCode.load(); }
  // The base class gets the code too; storing straight into abortCode changes the answers here but
  // bypasses the base.
  void setAbortCode(int code) override {
    ProgressCallback::setAbortCode(code);
    abortCode = code;
  }
  int hasEvents() override { return wantsEvents; }
  void processEvents() override { eventRounds.fetch_add(1); }
  void groupStart() override { record(-1, "<group>"); }
  void groupEnd() override { record(-2, "</group>"); }
  void beginDone() override { record(-3, "<begun>"); }
  // Text beyond 1023 characters is cut, as the buffer also holds the terminator.
  void messageSink(int level, const char* format, va_list args) override {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    record(level, text);
  }

  std::vector<std::pair<int, std::string>> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> textsAt(int level) const {
    std::vector<std::string> result;
    // Loops over a copy made under the lock; holding mutex_ here would deadlock inside messages.
    for (const auto& [l, t] : messages()) {
      if (l == level) result.push_back(t);
    }
    return result;
  }

  std::atomic<int> abortCode{0};
  std::atomic<int> eventRounds{0};
  int wantsEvents = 0;
  std::vector<int> progressValues;
  std::vector<std::string> texts;

 private:
  void record(int level, std::string text) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(level, std::move(text));
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> messages_;
};
