/*
 * Forwards bitmap messages to the renderer core's log and records an abort, keeping the first
 * non-zero code.
 */
#include "kutils/bitmgr/bmp_log.h"

#include "kelo/message_log.h"

namespace KUtils {

void MessageLogBmpLog::abort(int32_t code) {
  int32_t none = 0;
  // Stored before the flag, so a reader that acquires the flag sees the code too.
  abortCode_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
  aborted_.store(true, std::memory_order_release);
}

void MessageLogBmpLog::write(int32_t, const char* text) { log_.info("%s", text); }

}  // namespace KUtils
