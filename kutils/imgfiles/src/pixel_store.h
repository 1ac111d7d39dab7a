#pragma once
// Helpers the readers share for putting pixels into an image container.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/colour/color.h"

namespace KUtils::imgfiles {

inline AColor makeColor(float r, float g, float b, float a) { return AColor{{r, g, b}, a}; }

inline uint32_t packARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The colour range of the rows a reader copies straight into a container.
class RowRange {
 public:
  void add(float r, float g, float b, float a) { widenRange(min_, max_, makeColor(r, g, b, a)); }
  void mergeInto(ImgBuffer& buffer) const { buffer.mergeRange(min_, max_); }

 private:
  AColor min_ = kEmptyRangeMin;
  AColor max_ = kEmptyRangeMax;
};

// A half float widened: a zero exponent gives a signed zero (subnormals
// vanish), exponent 31 infinity or NaN with the mantissa kept.
inline float halfBitsToFloat(uint32_t h) {
  const uint32_t exponent = (h >> 10) & 31, mantissa = h & 0x3FF;
  uint32_t f = ((h >> 15) & 1) << 31;
  if (exponent == 31)
    f |= 0x7F800000u | (mantissa << 13);
  else if (exponent != 0)
    f |= ((exponent + 112) << 23) | (mantissa << 13);
  float out;
  std::memcpy(&out, &f, 4);
  return out;
}

// Bytes of a file opened for reading; -1 when it cannot be told. The position
// is kept.
inline int64_t remainingFileBytes(FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end < here ? -1 : end - here;
}

// Whether `pixels` of decoded data can come out of `inputBytes` of a codec
// whose largest expansion is `maxExpansion` output bytes per input byte.
inline bool fitsExpansion(int64_t pixels, int64_t bytesPerPixel, int64_t inputBytes, int64_t maxExpansion) {
  if (pixels <= 0 || inputBytes < 0) return false;
  const int64_t limit = inputBytes > INT64_MAX / maxExpansion ? INT64_MAX : inputBytes * maxExpansion;
  return pixels <= limit / std::max<int64_t>(bytesPerPixel, 1);
}

}  // namespace KUtils::imgfiles
