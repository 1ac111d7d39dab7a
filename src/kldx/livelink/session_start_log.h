#pragma once
// The progress display of a review-session start that no dialog shows (a
// join asked for on the command line): its steps go to the renderer log,
// and the session client's state when it finishes.

#include <atomic>

#include "kldx/livelink/dalmo/dalmo_session_request.h"
#include "kldx/livelink/dalmo/dalmo_session_control.h"

namespace kldx {

class SessionStartLog final : public SessionProgress {
 public:
  // `client` names the state that the end logs; it outlives the log.
  explicit SessionStartLog(const IDalmoSessionControl& client) : client_(client) {}

  void setTotal(int) override {}
  void setStep(int) override {}
  void setText(const char* text) override;
  bool finished() const override { return finished_.load(); }
  // A new attempt begins: not finished until it ends.
  void restart() { finished_ = false; }
  // Logs the state the attempt ended in: the session's address when hosting
  // or joined, else what went wrong (an error).
  void finish() override;

 private:
  const IDalmoSessionControl& client_;
  std::atomic<bool> finished_{false};
};

}  // namespace kldx
