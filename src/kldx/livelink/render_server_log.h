#pragma once
// The progress callback live link 1's render server reports through: its
// lines go to the program's log at their levels (sessions, refusals and
// their reasons reach the Debug Log), and the render state it keeps in the
// abort code is held here for the server to read back.

#include <atomic>

#include "kldx/render_log.h"
#include "kutils/reporting/progress_callback.h"

namespace kldx {

class RenderServerLog final : public KUtils::ProgressCallback {
 public:
  explicit RenderServerLog(const LogSink* log) : m_log(log) {}

  int start() override { return 1; }
  void setProgress(int) override {}
  int getProgress() const override { return 0; }
  void setText(const char*, int, int) override {}
  int getAbortCode() const override { return m_state.load(); }
  int getAbortState() const override { return m_state.load(); }
  void setAbortCode(int code) override;
  int hasEvents() override { return 0; }
  void processEvents() override {}
  void groupStart() override {}
  void groupEnd() override {}
  void messageSink(int level, const char* format, va_list args) override;

 private:
  const LogSink* m_log;
  std::atomic<int> m_state{0};
};

}  // namespace kldx
