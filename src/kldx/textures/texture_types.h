#pragma once
// The texture manager's shared types: the counted handle of a texture slot,
// what callers say about a texture (colour info, file variant), and the
// texture data that a slot holds and a load thread fills.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/d3d12.h"
#include "kelo/colour_conversions.h"
#include "kutils/strings/charstring.h"
#include "kutils/storage/shared_array.h"

namespace kldx {

class TextureManager;

// Bits of TextureData::flags.
inline constexpr uint32_t kTexChannelCodeMask = 0x03;  // channels the shaders use, minus one
inline constexpr uint32_t kTexResident = 0x04;
inline constexpr uint32_t kTexSrgbEncoded = 0x08;
inline constexpr uint32_t kTexRec709ToAP1 = 0x10;
inline constexpr uint32_t kTexAp1ToRec709 = 0x20;
inline constexpr uint32_t kTexNormalMapXY = 0x40;
inline constexpr uint32_t kTexBlueToZ = 0x80;

inline constexpr int32_t kMaxTextureLevels = 15;
inline constexpr uint32_t kMaxTextureSide = 16384;

// One counted use of a texture slot. A plain value: copies do not count;
// retain and release do, and each is safe on an empty handle.
struct TextureHandle {
  TextureManager* manager = nullptr;
  int32_t index = -1;
  // Also holds a usage reference, which asks for the texture on the GPU.
  bool countsAsUsed = true;

  void retain() const;
  void release() const;
  // Retains `source`, releases the old value, copies it.
  void assign(const TextureHandle& source);
  bool empty() const { return manager == nullptr || index == -1; }
};

struct TextureColorInfo {
  // No mip levels; stays at its full resolution.
  bool fullResolution = false;
  int32_t colorSpace = 0;
  float gamma = 1.0f;
};

// The variant of a file texture.
struct TextureOptions {
  bool option0 = false;
  // Builds the mip chain at float precision.
  bool option1 = false;
  bool forLinearNormalMapInTangentSpace = false;
  uint32_t blue2Z = 0;
  bool isSigned = false;
  KUtils::CharString colorSpaceName;
  bool forceColorConversion = false;
};

// What loading reads of the manager: the working colour space with the
// manager of conversions into it, and the first device's vendor.
struct TextureLoadSettings {
  KUtils::CharString workingColorSpace;
  std::shared_ptr<const KUtils::ColorSpaceConversions> colorSpaceManager;
  uint32_t vendorId = 0;
};

// The key that makes two file-texture requests share a slot: the resolved
// path and the options that change what is loaded.
KUtils::CharString makeTextureKey(const KUtils::CharString& path, const TextureOptions* options);

// The DXGI format of an uncompressed texture; DXGI_FORMAT_UNKNOWN for
// layouts the upload does not have.
DXGI_FORMAT getTextureFormat(uint32_t channels, uint32_t bitsPerChannel, bool isSigned);

struct TextureData {
  TextureData() = default;
  explicit TextureData(size_t deviceCount) : resources(deviceCount) {}

  KUtils::CharString filePath;
  std::vector<ComPtr<ID3D12Resource>> resources;  // one per device
  uint64_t gpuBytes = 0;                          // on the first device
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  std::array<uint32_t, kMaxTextureLevels> widths{};
  std::array<uint32_t, kMaxTextureLevels> heights{};
  uint32_t depth = 1;
  uint64_t loadTimeNs = 0;
  uint64_t mipTimeNs = 0;
  uint64_t mipIdleTimeNs = 0;
  uint32_t flags = 0;
  uint32_t channels = 0;
  uint32_t bitsPerChannel = 0;
  // Level 0, rows of rowPitches[0] bytes; at most one is filled.
  KUtils::SharedArray<uint8_t> pixels8;
  KUtils::SharedArray<uint16_t> pixels16;
  KUtils::SharedArray<float> pixels32;
  std::array<uint32_t, kMaxTextureLevels> rowPitches{};
  // The two-channel copy of a tangent-space normal map.
  KUtils::SharedArray<uint8_t> auxData;
  uint32_t auxRowPitch = 0;
  // Levels 1 to levelCount - 1, level i at mipOffsets[i].
  KUtils::SharedArray<uint8_t> mipData;
  std::array<uint64_t, kMaxTextureLevels> mipOffsets{};
  uint32_t levelCount = 1;
  // The coarsest level residency keeps.
  uint32_t lastLevel = 0;
  int32_t residentFirstLevel = -1;
  int32_t residentLastLevel = -1;
  bool unreported = true;

  bool hasLevel0() const {
    return widths[0] != 0 && heights[0] != 0 && (pixels8.count() > 0 || pixels16.count() > 0 || pixels32.count() > 0);
  }
  // CPU bytes of the level arrays and the mip chain.
  uint64_t cpuBytes() const;
  // Releases every device's resource; true when one was released.
  bool freeGpuResources();
  // Drops the level data, mip data and level sizes, then the GPU copies.
  void reset();
};

}  // namespace kldx
