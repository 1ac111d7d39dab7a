// Fuzz target of texture loading. The first byte chooses the path: even
// bytes load an in-memory image file, odd bytes a raw bitmap's values.
//
// In-memory file: byte 1 picks the format word, byte 2 the options (normal
// map, blue to Z, signed, colour space with or without forced conversion,
// float mips), byte 3 the first device's vendor; the rest is the file.
// Raw bitmap: byte 1 is the pixel type, bytes 2-3 and 4-5 the width and
// height (signed, little-endian); the rest are the pixel integers.
//
// A load that succeeds must leave a level 0 whose rows cover its size in the
// upload layout; one that fails must leave none.
#include <cstdint>
#include <cstring>

#include "kldx/textures/texture_load_thread.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

uint64_t level0Bytes(const kldx::TextureData& data) {
  return data.pixels8.count() + 2 * uint64_t(data.pixels16.count()) + 4 * uint64_t(data.pixels32.count());
}

void checkResult(const KUtils::CharString& error, const kldx::TextureData& data) {
  if (error.length() > 0 || data.widths[0] == 0) {
    check(data.widths[0] == 0 || error.length() == 0);
    return;
  }
  check(data.channels >= 1 && data.channels <= 4);
  check(data.format != DXGI_FORMAT_UNKNOWN);
  check(data.rowPitches[0] % 256 == 0);
  check(data.widths[0] <= kldx::kMaxTextureSide && data.heights[0] <= kldx::kMaxTextureSide);
  check(uint64_t{data.rowPitches[0]} * data.heights[0] <= level0Bytes(data));
  check(uint64_t{data.widths[0]} * data.channels * data.bitsPerChannel / 8 <= data.rowPitches[0]);
  if (data.flags & kldx::kTexNormalMapXY) {
    check(uint64_t{data.auxRowPitch} * data.heights[0] <= uint64_t(data.auxData.count()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 6) return 0;
  kldx::TextureData data;
  if ((bytes[0] & 1) == 0) {
    static const char* const kWords[] = {"png", "jpg", "bmp", "PNG", "tga"};
    kldx::TextureManager::LoadRequest request;
    request.fileFormat = kWords[bytes[1] % 5];
    const uint8_t options = bytes[2];
    request.options.forLinearNormalMapInTangentSpace = options & 1;
    request.options.blue2Z = (options >> 1) & 1;
    request.options.isSigned = options & 4;
    request.options.colorSpaceName = (options & 8) ? "lin_srgb" : (options & 16) ? "acescg" : nullptr;
    request.options.forceColorConversion = options & 32;
    request.options.option1 = options & 64;
    kldx::TextureLoadSettings settings;
    settings.workingColorSpace = (options & 128) ? "acescg" : "lin_srgb";
    settings.colorSpaceManager = KUtils::getColorSpaceManager(KUtils::CharString{});
    settings.vendorId = (bytes[3] & 1) ? 0x10DE : 0x1002;
    const size_t length = size - 4;
    request.fileData.allocate(static_cast<int32_t>(length));
    std::memcpy(request.fileData.data(), bytes + 4, length);
    checkResult(kldx::TextureManagerLoadThread::loadTexture(settings, data, request), data);
  } else {
    int16_t width = 0;
    int16_t height = 0;
    std::memcpy(&width, bytes + 2, 2);
    std::memcpy(&height, bytes + 4, 2);
    KUtils::SharedArray<int> pixels;
    const size_t count = (size - 6) / 4;
    pixels.allocate(static_cast<int32_t>(count));
    if (count > 0) std::memcpy(pixels.data(), bytes + 6, count * 4);
    checkResult(kldx::TextureManagerLoadThread::decodeRawBitmap(data, static_cast<int8_t>(bytes[1]), width, height,
                                                                 pixels),
                data);
  }
  return 0;
}
