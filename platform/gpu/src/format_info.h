#pragma once
// Formats and the copyable-footprint layout: every texture is kept in host
// memory exactly as GetCopyableFootprints lays it out (rows padded to 256
// bytes, subresources placed at multiples of 512), so mapping and copying
// textures is plain byte work.

#include <optional>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/kernels.h"

namespace gpu {

// Bytes per texel; 0 for formats the software GPU does not store.
UINT bytesPerTexel(DXGI_FORMAT format);
bool isDepthFormat(DXGI_FORMAT format);

// Mip levels of a description, with 0 meaning the whole chain.
UINT mipLevelsOf(const D3D12_RESOURCE_DESC& desc);
UINT arraySizeOf(const D3D12_RESOURCE_DESC& desc);
UINT subresourceCountOf(const D3D12_RESOURCE_DESC& desc);

struct SubresourceLayout {
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT placed;
  UINT numRows;
  UINT64 rowSize;
};

// The layouts of subresources [first, first + count) from `baseOffset`, and
// the bytes from `baseOffset` to the end of the last one's last row.
struct Layout {
  std::vector<SubresourceLayout> subresources;
  UINT64 totalBytes = 0;
};
Layout layoutOf(const D3D12_RESOURCE_DESC& desc, UINT first, UINT count, UINT64 baseOffset);

// Bytes a resource of this description takes in memory (whole rows of its
// layout, rounded to 64 KiB).
UINT64 allocationSizeOf(const D3D12_RESOURCE_DESC& desc);

// Why a resource description is refused, or nothing when it is valid.
std::optional<std::string> descriptionProblem(const D3D12_RESOURCE_DESC& desc);

// encodeTexel and decodeTexel for the formats without an inline codec
// (InlineCodec::Other); false for the formats they do not handle.
bool encodeGeneralTexel(DXGI_FORMAT format, const float value[4], BYTE* out);
bool decodeGeneralTexel(DXGI_FORMAT format, const BYTE* in, float out[4]);

// One texel of `format` holding `value` (colours as RGBA, depth in [0]);
// false for formats that cannot be cleared. Inline for the formats that
// passes over whole frames write and sample most (InlineCodec).
[[gnu::always_inline]] inline bool encodeTexel(DXGI_FORMAT format, const float value[4], BYTE* out) {
  const InlineCodec codec = inlineCodecOf(format);
  if (codec == InlineCodec::Other) return encodeGeneralTexel(format, value, out);
  encodeInline(codec, value, out);
  return true;
}

// The RGBA value of one texel of `format` (missing channels 0, alpha 1);
// false for formats that cannot be read.
[[gnu::always_inline]] inline bool decodeTexel(DXGI_FORMAT format, const BYTE* in, float out[4]) {
  const InlineCodec codec = inlineCodecOf(format);
  if (codec == InlineCodec::Other) return decodeGeneralTexel(format, in, out);
  decodeInline(codec, in, out);
  return true;
}

bool isFloatFormat(DXGI_FORMAT format);
// A linear value clamped to [0, 1], sRGB-encoded, as a byte; and a plain
// [0, 1] value as a byte.
BYTE encodeSrgb8(float linear);
BYTE encodeUnorm8(float value);

}  // namespace gpu
