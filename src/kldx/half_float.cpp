#include "kldx/half_float.h"

#include <bit>

namespace kldx {

float halfToFloat(uint16_t half) {
  const uint32_t h = uint32_t{half} << 16;
  const uint32_t sign = h & 0x80000000u;
  const uint32_t magnitude = h & 0x7FFF0000u;
  if ((magnitude & 0x7C000000u) == 0) return std::bit_cast<float>(sign);
  // Exponent and mantissa move to the float's positions; rebase the
  // exponent from 15 to 127.
  uint32_t bits = (magnitude >> 3) + 0x38000000u;
  if ((magnitude & 0x7C000000u) == 0x7C000000u) bits |= 0x7F800000u;
  return std::bit_cast<float>(sign | bits);
}

}  // namespace kldx
