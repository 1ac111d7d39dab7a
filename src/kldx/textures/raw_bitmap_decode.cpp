// Level 0 from the values of a RawBitmapBuffer plug-in: its pixel type, size
// and pixel integers.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "raw_bitmap_types.h"
#include "texture_load_thread.h"

namespace kldx {

// Codes 0, 1, 4, 6 and 7 are known; any other gives null. The table is static, so the returned
// pointer stays valid.
const RawPixelType* findRawPixelType(int32_t code) {
  static constexpr RawPixelType kTypes[] = {
      {0, 4, 1, true}, {1, 4, 4, false}, {4, 3, 1, true}, {6, 1, 4, false}, {7, 1, 1, false},
  };
  for (const RawPixelType& t : kTypes) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

KUtils::CharString checkRawBitmapHeader(int32_t pixelsType, int32_t width, int32_t height) {
  if (!findRawPixelType(pixelsType)) return "Unsupported value for RawBitmapBuffer::pixels_type";
  // Must come before the casts below, which would turn a negative side into a huge one.
  if (width <= 0 || height <= 0) return "Invalid bitmap size in RawBitmapBuffer";
  if (static_cast<uint32_t>(width) > kMaxTextureSide || static_cast<uint32_t>(height) > kMaxTextureSide) {
    return TextureManager::checkImageSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  return {};
}

// Builds the rows in a local array and fills `data` only after the last check, so a failed decode
// leaves it untouched.
KUtils::CharString TextureManagerLoadThread::decodeRawBitmap(TextureData& data, int32_t pixelsType, int32_t width,
                                                             int32_t height, const KUtils::SharedArray<int>& list) {
  if (KUtils::CharString error = checkRawBitmapHeader(pixelsType, width, height); error.length() > 0) return error;
  const RawPixelType* type = findRawPixelType(pixelsType);
  const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
  const uint64_t sourcePixelBytes = uint64_t{type->channels} * type->bytesPerChannel;
  // A list entry is 4 bytes: a 5x1 bitmap of 3-byte pixels needs 15 bytes, so 4 entries pass and 3
  // fail. Surplus entries are ignored.
  if (uint64_t(list.count()) * 4 < pixelCount * sourcePixelBytes) return "Invalid pixel data in RawBitmapBuffer";
  const auto* source = reinterpret_cast<const uint8_t*>(list.data());

  uint32_t bytesPerChannel = type->bytesPerChannel;
  bool floatsAsBytes = false;
  if (bytesPerChannel == 4) {
    // Floats that all lie in 0..1 are stored as bytes; a NaN is in range and
    // becomes 0.
    const auto* values = reinterpret_cast<const float*>(source);
    floatsAsBytes = true;
    // A single value outside the range, beyond a small tolerance, keeps the whole bitmap as
    // floats.
    for (uint64_t i = 0; i < pixelCount * type->channels; ++i) {
      if (values[i] < -0.000001f || values[i] > 1.000001f) {
        floatsAsBytes = false;
        break;
      }
    }
    if (floatsAsBytes) bytesPerChannel = 1;
  }
  // Three-byte pixels are stored as four, and the pitch follows the stored size: 100 of them take
  // 400 bytes and get a 512-byte row.
  const uint32_t storedChannels = type->code == 4 ? 4 : type->channels;
  const uint64_t rowPitch = (uint64_t{storedChannels} * uint64_t(width) * bytesPerChannel + 255) / 256 * 256;
  const uint64_t totalBytes = rowPitch * uint64_t(height);
  // A byte array holds at most 2^31 - 1 bytes.
  if (totalBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return TextureManager::checkImageSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  KUtils::SharedArray<uint8_t> pixels;
  pixels.allocate(static_cast<int32_t>(totalBytes));
  if (static_cast<uint64_t>(pixels.count()) != totalBytes) return "Invalid pixel data in RawBitmapBuffer";

  const uint64_t sourceRow = uint64_t(width) * sourcePixelBytes;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* from = source + sourceRow * static_cast<uint64_t>(r);
    // Rows are flipped vertically: with a height of 4, source row 0 lands in row 3.
    uint8_t* to = pixels.data() + rowPitch * static_cast<uint64_t>(height - 1 - r);
    if (floatsAsBytes) {
      const auto* values = reinterpret_cast<const float*>(from);
      for (uint64_t i = 0; i < uint64_t(width) * type->channels; ++i) {
        // 0.5 becomes 128; 1.0 gives 256 and is capped at 255; a tiny negative floors to -1 and
        // becomes 0.
        const float scaled = std::floor(values[i] * 256.0f);
        to[i] = static_cast<uint8_t>(scaled >= 255.0f ? 255 : scaled > 0.0f ? scaled : 0);
      }
    } else if (type->code == 4) {
      for (int32_t x = 0; x < width; ++x) {
        // Reverses the three source bytes and sets the added fourth to 255.
        to[4 * x] = from[3 * x + 2];
        to[4 * x + 1] = from[3 * x + 1];
        to[4 * x + 2] = from[3 * x];
        to[4 * x + 3] = 255;
      }
    } else {
      // Stored and source pixels have the same size here, so the row fits the pitch. Code 0 then
      // swaps its first and third bytes in place.
      std::memcpy(to, from, sourceRow);
      if (type->code == 0) {
        for (int32_t x = 0; x < width; ++x) std::swap(to[4 * x], to[4 * x + 2]);
      }
    }
  }
  const uint32_t bits = bytesPerChannel * 8;
  data.format = getTextureFormat(storedChannels, bits, false);
  data.widths[0] = static_cast<uint32_t>(width);
  data.heights[0] = static_cast<uint32_t>(height);
  // The low bits hold the source's channel count less one: a widened 3-channel bitmap records 2
  // here, while `channels` says 4.
  data.flags = (type->channels - 1) | (type->srgbEncoded ? kTexSrgbEncoded : 0);
  data.channels = storedChannels;
  data.bitsPerChannel = bits;
  data.rowPitches[0] = static_cast<uint32_t>(rowPitch);
  data.pixels8 = std::move(pixels);
  return {};
}

}  // namespace kldx
