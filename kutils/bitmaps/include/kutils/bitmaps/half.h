#pragma once
// The image library's own 16-bit float: rounding ties away from zero and
// flushing what would be a subnormal half to a signed zero. OpenEXR's half
// rounds to even and keeps subnormals, so the two are not interchangeable:
// this one decides the stored bits of every half pixel format.

#include <cstdint>

#include "kutils/colour/color.h"

class Half {
 public:
  Half() = default;
  explicit Half(float value) : bits(fromFloat(value)) {}

  float toFloat() const { return toFloat(bits); }

  static uint16_t fromFloat(float value);
  static float toFloat(uint16_t bits);

  uint16_t bits = 0;
};

static_assert(sizeof(Half) == 2);

namespace KUtils {

// (r, g, b) from three halves and alpha from a fourth.
AColor halfToAColor(const Half rgb[3], Half alpha);

}  // namespace KUtils
