#include "kutils/bitmaps/half.h"

#include <bit>

uint16_t Half::fromFloat(float value) {
  uint32_t x = std::bit_cast<uint32_t>(value);
  // Round to nearest, ties away from zero, on the magnitude; a carry into the
  // sign bit would only come from a NaN payload and is not taken.
  if (x & 0x1000u) {
    const uint32_t m = (x & 0x7FFFF000u) + 0x1000u;
    if (m < 0x80000000u) x = (x & 0x80000000u) | m;
  }
  const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
  const uint32_t e = (x >> 23) & 0xFFu;
  const uint16_t mantissa = static_cast<uint16_t>((x >> 13) & 0x3FFu);
  if (e < 113) return sign;
  if (e <= 142) return static_cast<uint16_t>(sign | ((e - 112) << 10) | mantissa);
  if (e <= 254) return static_cast<uint16_t>(sign | 0x7C00u);
  // Infinity or NaN: a NaN whose payload sits below the kept bits stays a NaN.
  const uint16_t low = (x & 0x1FFFu) ? 1 : 0;
  return static_cast<uint16_t>(sign | 0x7C00u | mantissa | low);
}

float Half::toFloat(uint16_t bits) {
  const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
  const uint32_t e = (bits >> 10) & 0x1Fu;
  const uint32_t mantissa = static_cast<uint32_t>(bits & 0x3FFu) << 13;
  if (e == 0) return std::bit_cast<float>(sign);
  if (e == 31) return std::bit_cast<float>(sign | 0x7F800000u | mantissa);
  return std::bit_cast<float>(sign | ((e + 112) << 23) | mantissa);
}

namespace KUtils {

AColor halfToAColor(const Half rgb[3], Half alpha) {
  return AColor{{rgb[0].toFloat(), rgb[1].toFloat(), rgb[2].toFloat()}, alpha.toFloat()};
}

}  // namespace KUtils
