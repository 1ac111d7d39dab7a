/*
 * Repacks a GPU image with padded rows into tight rows, either copying half-float pixels whole or
 * producing four bytes per pixel. Byte colours from half floats go through the shared sRGB curve
 * and then a clamped scale.
 */
#include "final_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/tables/half_float.h"
#include "element_channels.h"

namespace kldx {
namespace {

// 0.5 gives 128, while 1.0 gives 256 and is clamped to 255. The clamp must precede the cast,
// because converting an out-of-range float to a byte is undefined.
uint8_t scaledByte(float value) { return static_cast<uint8_t>(std::clamp(value * 256.0f, 0.0f, 255.0f)); }

uint16_t halfAt(const uint8_t* pixel, int channel) {
  uint16_t half = 0;
  std::memcpy(&half, pixel + 2 * channel, sizeof half);
  return half;
}

}  // namespace

// 400 bytes become 512; 7680 is already 30 × 256 and stays as it is.
uint64_t copyRowPitch(uint64_t rowBytes) { return (rowBytes + 255) / 256 * 256; }

uint8_t srgbByte(float linear) {
  return scaledByte(srgbEncode(linear));
}

void convertFinalImage(std::span<const uint8_t> source, uint64_t pitch, std::span<uint8_t> destination,
                       uint32_t width, uint32_t height, FinalImageConversion conversion, bool swapRedBlue,
                       bool keepAlpha) {
  const uint32_t sourcePixel = conversion == FinalImageConversion::Bytes ? 4 : 8;
  const uint32_t destinationPixel = conversion == FinalImageConversion::HalfFloat ? 8 : 4;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = source.data() + y * pitch;
    uint8_t* out = destination.data() + static_cast<uint64_t>(y) * width * destinationPixel;
    // Whole rows are copied here, so swapRedBlue and keepAlpha have no effect on half-float
    // output.
    if (conversion == FinalImageConversion::HalfFloat) {
      std::memcpy(out, row, static_cast<size_t>(width) * 8);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const uint8_t* pixel = row + static_cast<uint64_t>(x) * sourcePixel;
      if (conversion == FinalImageConversion::Bytes) {
        std::memcpy(out, pixel, 4);
        if (!keepAlpha) out[3] = 255;
      } else {
        for (int c = 0; c < 3; ++c) out[c] = srgbByte(halfToFloat(halfAt(pixel, c)));
        // Alpha is scaled but not sRGB-encoded, since it is coverage and not a colour. The
        // substitute 1.0 ends up as 255.
        out[3] = scaledByte(keepAlpha ? halfToFloat(halfAt(pixel, 3)) : 1.0f);
      }
      if (swapRedBlue) std::swap(out[0], out[2]);
    }
  }
}

}  // namespace kldx
