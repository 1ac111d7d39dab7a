/*
 * Logs a scope's elapsed time from the destructor, staying silent when it reads zero.
 */
#include "scope_timer.h"

#include "kldx/render_log.h"

namespace kldx {

ScopeTimer::~ScopeTimer() {
  const auto ms = timer_.elapsed(KUtils::PreciseTimer::kMilliseconds);
  if (ms > 0) logDev("%s took %d milliseconds to execute.", name_.c_str(), static_cast<int>(ms));
}

}  // namespace kldx
