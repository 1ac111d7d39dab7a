#pragma once
// GPU time stamps as time.

#include <cstdint>

namespace kldx {

// Microseconds from time stamp `from` to `to` at `frequency` ticks a
// second; 0 without a frequency or when the stamps run backwards. Taken in
// floating point: ticks times a million would overflow after hours.
constexpr uint64_t ticksToMicroseconds(uint64_t from, uint64_t to, uint64_t frequency) {
  if (frequency == 0 || to < from) return 0;
  return static_cast<uint64_t>(static_cast<double>(to - from) * 1e6 / static_cast<double>(frequency));
}

}  // namespace kldx
