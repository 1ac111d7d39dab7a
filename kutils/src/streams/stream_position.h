#pragma once
// Position arithmetic shared by the memory streams.

#include <cstdint>
#include <limits>

namespace KUtils::StreamPosition {

// position + distance, saturated at the limits of int64, so that a relative
// seek far out of range fails the stream's range check instead of overflowing.
inline int64_t offset(int64_t position, int64_t distance) {
  int64_t target = 0;
  if (__builtin_add_overflow(position, distance, &target)) {
    return distance < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return target;
}

// position - distance, saturated like offset.
inline int64_t back(int64_t position, int64_t distance) {
  int64_t target = 0;
  if (__builtin_sub_overflow(position, distance, &target)) {
    return distance > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return target;
}

}  // namespace KUtils::StreamPosition
