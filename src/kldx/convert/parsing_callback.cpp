/*
 * Turns a parser's position into whole-percent progress calls and passes its messages on to the
 * global log and, if switched on, to standard error. The echo switch and the set of echoed lines
 * are shared by the whole process, the set under a lock. The progress figures belong to one
 * ParsingCB and have no lock.
 */
#include "kldx/convert/parsing_callback.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "kldx/render_log.h"

namespace kldx {

namespace {

std::atomic<bool> echoing{false};

// Prints `text` on standard error unless it was printed before; past the
// bound one line says the rest are left out.
void echoOnce(const std::string& text) {
  constexpr size_t kMostEchoedLines = 1024;
  static std::mutex lock;
  static std::set<std::string> echoed;
  const std::lock_guard guard(lock);
  // A size above the bound means the closing line has been printed.
  if (echoed.size() > kMostEchoedLines) return;
  if (echoed.size() == kMostEchoedLines) {
    echoed.insert(std::string());
    std::fputs("Warning: further warnings are left out (see the log)\n", stderr);
    return;
  }
  if (echoed.insert(text).second) std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

}  // namespace

void echoParseWarnings(bool on) { echoing.store(on, std::memory_order_relaxed); }

void ParsingCB::setProgress(int value) {
  current_ = value;
  const int total = getSteps();
  // Bounded so that a position past the total cannot overflow the
  // conversion to an integer.
  const float share = total > 0 ? std::clamp(static_cast<float>(value) * 100.0f / static_cast<float>(total), 0.0f, 100.0f)
                                : 0.0f;
  const int percentage = static_cast<int>(share);
  // The highest starts at 0, so 0 percent is not reported. With a total of 200, position 3 gives
  // 1.5 and reports 1; position 2 afterwards reports nothing.
  if (percentage <= highestPercentage_) return;
  highestPercentage_ = percentage;
  callProgressFunction(function_, userData_, percentage, 100, "Parsing scene \"%s\" ...", path_.c_str());
}

void ParsingCB::messageSink(int level, const char* format, va_list args) {
  const int ours = level <= KUtils::kMessageError     ? LogError
                   : level <= KUtils::kMessageWarning ? LogWarning
                   : level <= KUtils::kMessageSummary ? LogInfo
                                                      : LogDev;
  if (ours >= LogWarning && echoing.load(std::memory_order_relaxed)) {
    va_list copy;
    // vsnprintf uses up the list it reads, and `args` is still needed for the log below.
    va_copy(copy, args);
    char line[4096];
    // Cut to 4,095 characters; echoOnce compares the cut text.
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    echoOnce(line);
  }
  LogSink::vprint(&globalLogSink, format, args, ours);
}

}  // namespace kldx
