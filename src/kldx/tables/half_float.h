#pragma once
// 16-bit half floats of render-element read-backs, 16-bit image buffers and
// vertex velocities.

#include <cstdint>

namespace kldx {

// The float of a half: zeros and subnormals become a zero of their sign;
// infinities and NaNs keep their kind (NaN payload bits shifted up).
float halfToFloat(uint16_t half);
// The nearest half, ties to even; too large values become infinities and
// NaNs stay NaNs.
uint16_t floatToHalf(float value);

}  // namespace kldx
