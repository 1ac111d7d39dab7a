/*
 * Holds the server's render state and passes its messages on to the log sink.
 */
#include "kldx/livelink/render_server_log.h"

namespace kldx {

void RenderServerLog::setAbortCode(int code) {
  m_state.store(code);
  ProgressCallback::setAbortCode(code);
}

// The bounds are tested from the most severe up, so a level between two constants takes the higher
// one's, and one above kMessageSummary becomes LogDev.
void RenderServerLog::messageSink(int level, const char* format, va_list args) {
  // The server's levels: error, warning, info and debug.
  const int ours = level <= KUtils::kMessageError     ? LogError
                   : level <= KUtils::kMessageWarning ? LogWarning
                   : level <= KUtils::kMessageSummary ? LogInfo
                                                      : LogDev;
  LogSink::vprint(m_log, format, args, ours);
}

}  // namespace kldx
