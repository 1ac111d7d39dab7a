/*
 * Turns a path and its options into the text by which requests share a slot, maps a channel layout
 * to a DXGI format, and sizes and empties texture data. Emptying goes through reset, which drops
 * the CPU arrays and then calls freeGpuResources; that one can also run alone, giving up the GPU
 * copies while the pixels stay.
 */
#include "texture_types.h"

#include <cstdio>


namespace kldx {

KUtils::CharString makeTextureKey(const KUtils::CharString& path, const TextureOptions* options) {
  KUtils::CharString key = path;
  if (!options) return key;
  if (options->forLinearNormalMapInTangentSpace) {
    key.append(":forLinearNormalMapInTangentSpace");
    // blue2Z enters the key under the normal-map option alone; without it, requests that differ in
    // blue2Z share a key.
    if (options->blue2Z != 0) {
      // The longest text, ":blue2Z_4294967295", takes 18 characters and the terminator.
      char text[32];
      std::snprintf(text, sizeof text, ":blue2Z_%u", options->blue2Z);
      key.append(text);
    }
  }
  if (options->isSigned) key.append(":signed");
  if (options->colorSpaceName.length() > 0) {
    key.append(":");
    key.append(options->colorSpaceName);
  }
  return key;
}

DXGI_FORMAT getTextureFormat(uint32_t channels, uint32_t bitsPerChannel, bool isSigned) {
  // Keeps channels - 1 within the four-entry tables; 0 would wrap to a huge index.
  if (channels < 1 || channels > 4) return DXGI_FORMAT_UNKNOWN;
  static constexpr DXGI_FORMAT k32[] = {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT,
                                        DXGI_FORMAT_R32G32B32A32_FLOAT};
  static constexpr DXGI_FORMAT k16[] = {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_UNKNOWN,
                                        DXGI_FORMAT_R16G16B16A16_FLOAT};
  static constexpr DXGI_FORMAT k8[] = {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_UNKNOWN,
                                       DXGI_FORMAT_R8G8B8A8_UNORM};
  switch (bitsPerChannel) {
    case 32:
      return k32[channels - 1];
    case 16:
      return k16[channels - 1];
    case 8:
      return channels == 4 && isSigned ? DXGI_FORMAT_R8G8B8A8_SNORM : k8[channels - 1];
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

uint64_t TextureData::cpuBytes() const {
  // Counts are elements, so 1000 floats add 4000 bytes.
  return 4 * static_cast<uint64_t>(pixels32.count()) + static_cast<uint64_t>(mipData.count()) +
         2 * static_cast<uint64_t>(pixels16.count()) + static_cast<uint64_t>(auxData.count()) +
         static_cast<uint64_t>(pixels8.count());
}

bool TextureData::freeGpuResources() {
  bool released = false;
  for (auto& resource : resources) {
    if (resource) {
      resource.reset();
      released = true;
    }
  }
  gpuBytes = 0;
  // Flag and level range must change with the resources, or the data would still claim residency.
  flags &= ~kTexResident;
  residentFirstLevel = -1;
  residentLastLevel = -1;
  return released;
}

void TextureData::reset() {
  pixels8 = {};
  pixels16 = {};
  pixels32 = {};
  auxData = {};
  mipData = {};
  widths = {};
  heights = {};
  rowPitches = {};
  mipOffsets = {};
  freeGpuResources();
}

}  // namespace kldx
