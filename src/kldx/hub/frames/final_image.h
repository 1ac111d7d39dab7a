#pragma once
// The final image of a frame as it comes back from the GPU: rows padded to
// the 256-byte pitch of texture copies, turned into tightly packed pixels.
#include <cstdint>
#include <span>

namespace kldx {

// Row bytes rounded up to a multiple of 256.
uint64_t copyRowPitch(uint64_t rowBytes);

// How the read-back pixels become the delivered ones.
enum class FinalImageConversion {
  // 8 bytes per pixel, rows copied as they are.
  HalfFloat,
  // 16-bit float colours sRGB-encoded into bytes.
  HalfFloatToBytes,
  // 4 bytes per pixel, rows copied as they are.
  Bytes,
};

// Writes width × height pixels of `source` (rows `pitch` apart) into
// `destination` without row padding. `swapRedBlue` and `keepAlpha` apply to
// the byte outputs: red and blue exchanged, and alpha taken from the image
// or else opaque.
void convertFinalImage(std::span<const uint8_t> source, uint64_t pitch, std::span<uint8_t> destination,
                       uint32_t width, uint32_t height, FinalImageConversion conversion, bool swapRedBlue,
                       bool keepAlpha);

// A linear colour in 0..1 encoded with the sRGB transfer function, scaled
// by 256, clamped and truncated to a byte.
uint8_t srgbByte(float linear);

}  // namespace kldx
