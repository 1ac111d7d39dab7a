#pragma once
// 16-bit half floats of render-element read-backs and 16-bit image buffers.

#include <cstdint>

namespace kldx {

// The float of a half: zeros and subnormals become a zero of their sign;
// infinities and NaNs keep their kind (NaN payload bits shifted up).
float halfToFloat(uint16_t half);

}  // namespace kldx
