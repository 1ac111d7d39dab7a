/*
 * Passes trace lines to one replaceable output and drops them while none is installed. The output
 * is called with the mutex held, so it must not call trace or setTraceOutput itself.
 */
#include "harnel/trace.h"

#include <cstdio>
#include <mutex>

namespace Harnel {

namespace {
std::mutex outputMutex;
TraceOutput& output() {
  static TraceOutput installed;
  return installed;
}
}  // namespace

void setTraceOutput(TraceOutput installed) {
  const std::lock_guard<std::mutex> lock(outputMutex);
  output() = std::move(installed);
}

void trace(const std::string& line) {
  const std::lock_guard<std::mutex> lock(outputMutex);
  if (output()) output()(line);
}

namespace Detail {
// Reports the scaled elapsed time when the object goes out of scope.
TraceElapsedTime::~TraceElapsedTime() {
  char value[64];
  std::snprintf(value, sizeof value, "%.3f", timer_.elapsedSeconds() * scale_);
  trace(path_ + ", " + function_ + (label_.empty() ? "" : ", " + label_) + ": " + value);
}
}  // namespace Detail

}  // namespace Harnel
