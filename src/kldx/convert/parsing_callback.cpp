#include "kldx/convert/parsing_callback.h"

#include <algorithm>

#include "kldx/render_log.h"

namespace kldx {

void ParsingCB::setProgress(int value) {
  current_ = value;
  const int total = getSteps();
  // Bounded so that a position past the total cannot overflow the
  // conversion to an integer.
  const float share = total > 0 ? std::clamp(static_cast<float>(value) * 100.0f / static_cast<float>(total), 0.0f, 100.0f)
                                : 0.0f;
  const int percentage = static_cast<int>(share);
  if (percentage <= highestPercentage_) return;
  highestPercentage_ = percentage;
  callProgressFunction(function_, userData_, percentage, 100, "Parsing scene \"%s\" ...", path_.c_str());
}

void ParsingCB::messageSink(int level, const char* format, va_list args) {
  const int ours = level <= KUtils::kMessageError     ? LogError
                   : level <= KUtils::kMessageWarning ? LogWarning
                   : level <= KUtils::kMessageSummary ? LogInfo
                                                      : LogDev;
  LogSink::vprint(&globalLogSink, format, args, ours);
}

}  // namespace kldx
