#include "kutils/system/precise_timer.h"

#include <cmath>
#include <ctime>

namespace KUtils {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// The counter in nanoseconds, or -1 when it cannot be read.
int64_t readCounter() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
  return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

PreciseTimer::PreciseTimer() : frequency_(kNanosecondsPerSecond), lapStart_(readCounter()), lastQuery_(lapStart_) {
  if (lapStart_ < 0) frequency_ = 0;
}

int64_t PreciseTimer::toUnit(int64_t counts, int unit) const {
  double unitsPerSecond;
  switch (unit) {
    case kMilliseconds: unitsPerSecond = 1e3; break;
    case kMicroseconds: unitsPerSecond = 1e6; break;
    case kNanoseconds: unitsPerSecond = 1e9; break;
    default: return 0;
  }
  if (frequency_ == 0) return 0;
  return std::llround(unitsPerSecond / static_cast<double>(frequency_) * static_cast<double>(counts));
}

int64_t PreciseTimer::lap(int unit) {
  const int64_t now = readCounter();
  const int64_t result = toUnit(now - lapStart_, unit);
  lapStart_ = now;
  lastQuery_ = now;
  return result;
}

int64_t PreciseTimer::sinceLastQuery(int unit) {
  const int64_t now = readCounter();
  const int64_t result = toUnit(now - lastQuery_, unit);
  lastQuery_ = now;
  return result;
}

int64_t PreciseTimer::elapsed(int unit) const { return toUnit(readCounter() - lapStart_, unit); }

PreciseTime getPreciseTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, now.tv_nsec - now.tv_nsec % 100};
}

}  // namespace KUtils
