#pragma once
// Pixel formats of the image writers and viewers, and the conversion of a
// run of channel values (with an optional alpha run) into packed pixels of
// such a format. The conversions hold no state and allocate nothing, so any
// number of threads may convert at once.

#include <cstdint>

#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"
#include "kutils/maths/vector2.h"

namespace KUtils {

// Grey, RGB or RGBA pixels. Components are stored R, G, B(, A), or B, G, R(, A)
// when blue and red are exchanged; alpha is always last; multi-byte
// components are little-endian. The two-byte formats have no conversion:
// converting into them writes nothing.
enum class PixelFormat : int32_t {
  Grey8 = 100,
  Grey16 = 101,
  GreyInt32 = 102,
  GreyTwoByte = 103,
  GreyFloat = 104,
  Rgb8 = 200,
  Rgb16 = 201,
  RgbTwoByte = 202,
  RgbFloat = 203,
  Rgba8 = 300,
  Rgba16 = 301,
  RgbaTwoByte = 302,
  RgbaFloat = 303,
};

// Bytes of one pixel; 0 for a code that is no format.
int32_t bytesPerPixel(PixelFormat format);

// The display forms of vectors: the same memory as Vector and Vector2, each
// component shown mapped from -1..1 to 0..1 (c * 0.5 + 0.5).
struct DisplayVector {
  float x, y, z;
};
struct DisplayVector2 {
  float x, y;
};

// An ordered-dither table, filled by its owner. Entry (y mod 128) * 128 +
// (x mod 128) holds the offsets added to R, G, B and A of pixel (x, y)
// before 8-bit colour components are truncated.
struct DitherTable {
  static constexpr int32_t kSize = 128;
  const float (*offsets)[4];
};

// Writes `count` pixels of `format` into `destination`, the first at pixel
// index `destinationIndex`, from values[0 .. count) and, when `alphas` is not
// null, the alpha run alphas[0 .. count) (a pixel's alpha is the mean of the
// three components; without a run alpha is 1). `exchange` stores blue before
// red. `dither`, used for 8-bit colour only, is read at column x + n and row
// y for pixel n. T is one of the channel value types: int32_t (ids), float,
// Color, Vector, Vector2, DisplayVector and DisplayVector2.
template <class T>
void convertRow(const T* values, const Color* alphas, void* destination, PixelFormat format,
                int32_t destinationIndex, int32_t count, bool exchange, const DitherTable* dither, int32_t x,
                int32_t y);

}  // namespace KUtils
