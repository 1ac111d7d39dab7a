/*
 * Logs the steps of a session start and then its outcome, as the client reports it.
 */
#include "kldx/livelink/session_start_log.h"

#include <string>

#include "kldx/render_log.h"

namespace kldx {

void SessionStartLog::setText(const char* text) {
  // A step text also marks the attempt as running again.
  finished_ = false;
  logInfo("Review session: %s", text ? text : "");
}

void SessionStartLog::finish() {
  std::string text;
  const int32_t state = client_.sessionState(&text);
  if (state == DalmoHosting || state == DalmoJoined)
    logInfo("Review session started: %s", text.c_str());
  else
    logError("Review session not started: %s", text.empty() ? "no answer" : text.c_str());
  // Set last, so whoever sees finished() return true knows the outcome is already logged.
  finished_ = true;
}

}  // namespace kldx
