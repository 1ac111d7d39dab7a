#pragma once
// Interval measurement on the monotonic high-resolution counter, and the
// precise wall-clock time.

#include <cstdint>

namespace KUtils {

class PreciseTimer {
 public:
  // Units of the results; any other unit gives 0.
  static constexpr int kMilliseconds = 1;
  static constexpr int kMicroseconds = 2;
  static constexpr int kNanoseconds = 3;

  // Starts the first lap now.
  PreciseTimer();

  // Time since the lap start, rounded to the unit; starts a new lap and
  // marks a query.
  int64_t lap(int unit);
  // Time since the last query or lap start; marks a query.
  int64_t sinceLastQuery(int unit);
  // Time since the lap start, changing nothing.
  int64_t elapsed(int unit) const;

 private:
  int64_t toUnit(int64_t counts, int unit) const;

  int64_t frequency_;  // counts per second; 0 for a timer that cannot measure
  int64_t lapStart_;
  int64_t lastQuery_;
};

struct PreciseTime {
  int64_t seconds;      // since 1970-01-01 UTC
  int64_t nanoseconds;  // 0 to 999999900, in steps of 100
};

PreciseTime getPreciseTime();

}  // namespace KUtils
