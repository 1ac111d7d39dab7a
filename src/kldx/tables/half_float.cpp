/*
 * Converts between half and float by integer work on their bit patterns. The two directions are
 * not exact inverses: floatToHalf can produce subnormal halves, which halfToFloat reads back as
 * zero.
 */
#include "half_float.h"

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
  // Rebasing turns exponent 31 into only 143, so infinities and NaNs need all exponent bits forced
  // on.
  if ((magnitude & 0x7C000000u) == 0x7C000000u) bits |= 0x7F800000u;
  return std::bit_cast<float>(sign | bits);
}

uint16_t floatToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x7F800000u) {
    // Setting 0x200 keeps the mantissa nonzero, so a NaN whose payload is shifted out does not
    // become an infinity.
    return static_cast<uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u | ((magnitude >> 13) & 0x3FFu) : 0u));
  }
  // 65520 and above round to infinity.
  if (magnitude >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);
  if (magnitude < 0x38800000u) {
    // Subnormal half (or zero): add the implicit bit, shift with rounding.
    if (magnitude < 0x33000000u) return sign;
    const uint32_t exponent = magnitude >> 23;
    const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    const uint32_t shift = 126u - exponent;  // 14 .. 24
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = (magnitude - 0x38000000u) >> 13;
  const uint32_t rest = magnitude & 0x1FFFu;
  // A carry may run into the exponent, which is correct: 0x3F7FFFFF gives 0x3BFF, then rounds up
  // to 0x3C00, or 1.0.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<uint16_t>(sign | half);
}

}  // namespace kldx
