/*
 * Turns DXGI formats and resource descriptions into texel sizes, memory layouts and texel values.
 * Layouts build on each other: the texel size and mip count give each subresource's footprint,
 * layoutOf places the footprints one after another, and allocationSizeOf rounds the end of the
 * last one up to the placement alignment. descriptionProblem holds the rules a description must
 * meet for that arithmetic to make sense. The general codecs convert one texel between bytes and
 * four floats, and return false for formats they do not know.
 */
#include "device/format_info.h"

#include "gpu/kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace gpu {
namespace {

// The negated compare sends NaN to -127 along with everything from -1 down, so -128 is never
// produced. Halves round away from zero: 0.5 scales to 63.5 and gives 64.
std::int8_t snorm8(float v) {
  if (!(v > -1.0f)) return -127;
  if (v >= 1.0f) return 127;
  return static_cast<std::int8_t>(std::lround(v * 127.0f));
}

// NaN and negative values fail the first compare and give 0, so pow only sees values between 0 and
// 1. Near black the curve is a straight line, above that a power.
float linearToSrgb(float v) {
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

// A result of 0 means the format has no storage here, and descriptionProblem refuses textures on
// that basis.
UINT bytesPerTexel(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT:
      return 16;
    case DXGI_FORMAT_R32G32B32_TYPELESS:
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32B32_UINT:
    case DXGI_FORMAT_R32G32B32_SINT:
      return 12;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R16G16B16A16_UINT:
    case DXGI_FORMAT_R16G16B16A16_SNORM:
    case DXGI_FORMAT_R16G16B16A16_SINT:
    case DXGI_FORMAT_R32G32_TYPELESS:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G32_SINT:
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
    case DXGI_FORMAT_X32_TYPELESS_G8X24_UINT:
      return 8;
    case DXGI_FORMAT_UNKNOWN:
      return 0;
    default:
      break;
  }
  // These ranges rely on the numeric order of DXGI_FORMAT, in which formats of equal texel size
  // sit next to each other. The larger sizes are listed one by one above, and 89 lies inside the
  // last range but is left out, so it yields 0.
  if (f >= DXGI_FORMAT_R10G10B10A2_TYPELESS && f <= DXGI_FORMAT_X24_TYPELESS_G8_UINT) return 4;
  if (f >= DXGI_FORMAT_R8G8_TYPELESS && f <= DXGI_FORMAT_R16_SINT) return 2;
  if (f >= DXGI_FORMAT_R8_TYPELESS && f <= DXGI_FORMAT_A8_UNORM) return 1;
  if (f >= DXGI_FORMAT_B8G8R8A8_UNORM && f <= DXGI_FORMAT_B8G8R8X8_UNORM_SRGB && f != 89) return 4;
  return 0;
}

bool isDepthFormat(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_D16_UNORM || f == DXGI_FORMAT_D32_FLOAT || f == DXGI_FORMAT_D24_UNORM_S8_UINT ||
         f == DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
}

// A full chain halves the largest side until it is 1, which takes as many levels as that side has
// bits: 1024 by 512 gives bit_width(1024) = 11. Depth counts only for 3-D textures, since array
// slices do not shrink from mip to mip.
UINT mipLevelsOf(const D3D12_RESOURCE_DESC& d) {
  if (d.MipLevels != 0) return d.MipLevels;
  UINT64 largest = std::max<UINT64>(d.Width, d.Height);
  if (d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D) largest = std::max<UINT64>(largest, d.DepthOrArraySize);
  // The inner max makes a description of size zero count as one level, so callers can divide by
  // the result.
  return static_cast<UINT>(std::bit_width(std::max<UINT64>(largest, 1)));
}

// DepthOrArraySize is a depth for 3-D textures, which therefore have a single slice; an array size
// of 0 counts as 1.
UINT arraySizeOf(const D3D12_RESOURCE_DESC& d) {
  return d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1u : std::max<UINT>(d.DepthOrArraySize, 1);
}

UINT subresourceCountOf(const D3D12_RESOURCE_DESC& d) {
  if (d.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) return 1;
  return mipLevelsOf(d) * arraySizeOf(d);
}

SubresourceLayout bufferLayoutOf(const D3D12_RESOURCE_DESC& d, UINT64 baseOffset) {
  SubresourceLayout s{};
  s.placed.Offset = baseOffset;
  s.placed.Footprint = {DXGI_FORMAT_UNKNOWN, static_cast<UINT>(d.Width), 1, 1,
                        static_cast<UINT>(alignUp(d.Width, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT))};
  s.numRows = 1;
  s.rowSize = d.Width;
  return s;
}

Layout layoutOf(const D3D12_RESOURCE_DESC& d, UINT first, UINT count, UINT64 baseOffset) {
  Layout out;
  if (d.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // A buffer has only subresource 0. Any other range gives an empty layout with zero total
    // bytes, so callers must not assume an entry exists.
    if (first == 0 && count == 1) {
      out.subresources.push_back(bufferLayoutOf(d, baseOffset));
      out.totalBytes = d.Width;
    }
    return out;
  }
  const UINT mips = mipLevelsOf(d);
  const UINT texel = bytesPerTexel(d.Format);
  UINT64 offset = baseOffset;
  UINT64 end = baseOffset;
  for (UINT i = first; i < first + count; ++i) {
    // Subresources are numbered mip by mip within a slice, then slice by slice: with 3 mips, index
    // 4 is mip 1 of slice 1. The slice itself does not affect the size.
    const UINT mip = i % mips;
    SubresourceLayout s{};
    // Each side halves on its own and stops at 1, so a 16 by 2 texture has a mip 3 of 2 by 1.
    const UINT w = std::max<UINT>(1, static_cast<UINT>(d.Width >> mip));
    const UINT h = d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D ? 1 : std::max<UINT>(1, d.Height >> mip);
    const UINT depth =
        d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? std::max<UINT>(1, d.DepthOrArraySize >> mip) : 1;
    s.rowSize = static_cast<UINT64>(w) * texel;
    const UINT pitch = static_cast<UINT>(alignUp(s.rowSize, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT));
    // Only the start is aligned here. A previous subresource with an odd number of 256-byte rows
    // ends between two multiples of 512, and the gap is skipped.
    offset = alignUp(offset, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    s.placed.Offset = offset;
    s.placed.Footprint = {d.Format, w, h, depth, pitch};
    s.numRows = h;
    const UINT64 rows = static_cast<UINT64>(h) * depth;
    // The end leaves out the padding of the last row, while offset moves on by whole rows. A 100
    // by 50 texture of 4-byte texels has rows of 400 bytes at a pitch of 512, so its mip 0 ends at
    // 49 * 512 + 400 = 25488 and mip 1 starts at 25600.
    end = offset + (rows - 1) * pitch + s.rowSize;
    offset += rows * pitch;
    out.subresources.push_back(s);
  }
  // Measured from baseOffset, so it includes any gap before the first aligned subresource; a count
  // of 0 gives 0.
  out.totalBytes = end - baseOffset;
  return out;
}

// Unlike totalBytes this counts the last row's padding too, so every row can be handled as a full
// pitch. Taking back() needs at least one subresource, which holds because the mip count and the
// array size are both at least 1.
UINT64 allocationSizeOf(const D3D12_RESOURCE_DESC& d) {
  if (d.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    return alignUp(d.Width, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT);
  }
  const Layout layout = layoutOf(d, 0, subresourceCountOf(d), 0);
  const auto& last = layout.subresources.back();
  const UINT64 whole = last.placed.Offset + static_cast<UINT64>(last.numRows) * last.placed.Footprint.Depth *
                                                last.placed.Footprint.RowPitch;
  return alignUp(whole, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT);
}

// Returns the first rule that is broken, so the order matters: the dimension picks the rules, and
// the sizes are known to be in range before the mip chain is derived from them.
std::optional<std::string> descriptionProblem(const D3D12_RESOURCE_DESC& d) {
  if (d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0) return "only single-sampled resources are supported";
  if (d.Alignment != 0 && d.Alignment != D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT) {
    return "alignment must be 0 or 65536";
  }
  switch (d.Dimension) {
    case D3D12_RESOURCE_DIMENSION_BUFFER:
      if (d.Width == 0) return "a buffer needs a width";
      // Far above any adapter's memory; keeps size arithmetic from wrapping.
      if (d.Width > (1ull << 40)) return "a buffer is at most 1 TiB";
      if (d.Height != 1 || d.DepthOrArraySize != 1 || d.MipLevels != 1) {
        return "a buffer has height, depth and mip levels 1";
      }
      if (d.Format != DXGI_FORMAT_UNKNOWN) return "a buffer has format DXGI_FORMAT_UNKNOWN";
      if (d.Layout != D3D12_TEXTURE_LAYOUT_ROW_MAJOR) return "a buffer has layout D3D12_TEXTURE_LAYOUT_ROW_MAJOR";
      if (d.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) {
        return "a buffer cannot be a render target or depth-stencil";
      }
      return std::nullopt;
    case D3D12_RESOURCE_DIMENSION_TEXTURE1D:
    case D3D12_RESOURCE_DIMENSION_TEXTURE2D:
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D:
      break;
    default:
      return "unknown resource dimension";
  }
  // Without this check a texture of an unknown format would get rows of zero bytes and a layout
  // that takes no room.
  if (bytesPerTexel(d.Format) == 0) return "the format cannot be stored";
  if (d.Width == 0 || d.Width > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION || d.Height == 0 ||
      d.Height > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION || d.DepthOrArraySize == 0) {
    return "texture sizes must lie in 1..16384";
  }
  if (d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D && d.Height != 1) return "a 1-D texture has height 1";
  if (d.MipLevels > D3D12_REQ_MIP_LEVELS) return "too many mip levels";
  // The copy has MipLevels 0, which makes mipLevelsOf work out the full chain instead of echoing
  // the requested count. An 8 by 8 texture allows 4 levels, so 5 are refused.
  if (d.MipLevels != 0 && d.MipLevels > mipLevelsOf(D3D12_RESOURCE_DESC{d.Dimension, 0, d.Width, d.Height,
                                                                         d.DepthOrArraySize, 0, d.Format,
                                                                         d.SampleDesc, d.Layout, d.Flags})) {
    return "more mip levels than the size allows";
  }
  if (d.Layout != D3D12_TEXTURE_LAYOUT_UNKNOWN && d.Layout != D3D12_TEXTURE_LAYOUT_ROW_MAJOR) {
    return "swizzled texture layouts are not supported";
  }
  if ((d.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) && !isDepthFormat(d.Format)) {
    return "a depth-stencil texture needs a depth format";
  }
  return std::nullopt;
}

bool encodeGeneralTexel(DXGI_FORMAT f, const float v[4], BYTE* out) {
  // Copies bytes rather than storing through a typed pointer, because out carries no alignment
  // promise. The size written is that of the argument's type, hence the casts at the calls.
  const auto put = [&](const auto& value, size_t at) { std::memcpy(out + at, &value, sizeof(value)); };
  switch (f) {
    case DXGI_FORMAT_R32G32B32_FLOAT:
      for (int i = 0; i < 3; ++i) put(v[i], 4 * i);
      return true;
    case DXGI_FORMAT_R32G32_FLOAT:
      for (int i = 0; i < 2; ++i) put(v[i], 4 * i);
      return true;
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT:
      put(v[0], 0);
      return true;
    case DXGI_FORMAT_D16_UNORM:
    case DXGI_FORMAT_R16_UNORM:
      // Scaled to the full 16 bits: 0.5 becomes 32767.5 and is stored as 32768.
      put(static_cast<UINT16>(unormOf(v[0], 0xFFFF)), 0);
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      encodeRgba8(v, out);
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      // The sRGB curve applies to the colour channels only; alpha is stored linearly.
      for (int i = 0; i < 3; ++i) out[i] = static_cast<BYTE>(unormOf(linearToSrgb(v[i]), 255));
      out[3] = static_cast<BYTE>(unormOf(v[3], 255));
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      // Blue comes first in memory, so red from v[0] lands in byte 2. The X8 variant ignores the
      // given alpha and fills its byte with 255.
      out[0] = static_cast<BYTE>(unormOf(v[2], 255));
      out[1] = static_cast<BYTE>(unormOf(v[1], 255));
      out[2] = static_cast<BYTE>(unormOf(v[0], 255));
      out[3] = static_cast<BYTE>(f == DXGI_FORMAT_B8G8R8X8_UNORM ? 255 : unormOf(v[3], 255));
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      out[0] = static_cast<BYTE>(unormOf(linearToSrgb(v[2]), 255));
      out[1] = static_cast<BYTE>(unormOf(linearToSrgb(v[1]), 255));
      out[2] = static_cast<BYTE>(unormOf(linearToSrgb(v[0]), 255));
      out[3] = static_cast<BYTE>(unormOf(v[3], 255));
      return true;
    case DXGI_FORMAT_R8G8B8A8_SNORM:
      for (int i = 0; i < 4; ++i) put(snorm8(v[i]), static_cast<size_t>(i));
      return true;
    case DXGI_FORMAT_R8G8_UNORM:
      for (int i = 0; i < 2; ++i) out[i] = static_cast<BYTE>(unormOf(v[i], 255));
      return true;
    case DXGI_FORMAT_R8_UNORM:
      out[0] = static_cast<BYTE>(unormOf(v[0], 255));
      return true;
    case DXGI_FORMAT_R32_UINT:
      // The argument order matters: std::max returns its first argument when the compare with NaN
      // fails, so NaN becomes 0 just as negative values do. The fraction is dropped.
      put(static_cast<UINT32>(std::max(0.0f, v[0])), 0);
      return true;
    case DXGI_FORMAT_R32_SINT:
      put(static_cast<INT>(v[0]), 0);
      return true;
    default:
      return false;
  }
}

bool decodeGeneralTexel(DXGI_FORMAT f, const BYTE* in, float out[4]) {
  // The value passed in only selects the type to read and serves as the buffer for the copy.
  const auto get = [&](auto value, size_t at) {
    std::memcpy(&value, in + at, sizeof(value));
    return value;
  };
  // Set before the switch so that each case writes just the channels its format has. An unknown
  // format leaves these defaults in out and returns false.
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  switch (f) {
    case DXGI_FORMAT_R32G32B32_FLOAT:
      for (int i = 0; i < 3; ++i) out[i] = get(float{}, 4 * i);
      return true;
    case DXGI_FORMAT_R32G32_FLOAT:
      for (int i = 0; i < 2; ++i) out[i] = get(float{}, 4 * i);
      return true;
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT:
      out[0] = get(float{}, 0);
      return true;
    case DXGI_FORMAT_D16_UNORM:
    case DXGI_FORMAT_R16_UNORM:
      out[0] = get(UINT16{}, 0) / 65535.0f;
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      decodeRgba8(in, out);
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      out[0] = in[2] / 255.0f;
      out[1] = in[1] / 255.0f;
      out[2] = in[0] / 255.0f;
      out[3] = f == DXGI_FORMAT_B8G8R8X8_UNORM ? 1.0f : in[3] / 255.0f;
      return true;
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      const UINT32 v = get(UINT32{}, 0);
      // Red sits in the lowest ten bits, green and blue above it, and alpha in the top two, so
      // alpha has four steps: a stored 2 reads as 2 / 3.
      for (int i = 0; i < 3; ++i) out[i] = ((v >> (10 * i)) & 0x3FF) / 1023.0f;
      out[3] = (v >> 30) / 3.0f;
      return true;
    }
    case DXGI_FORMAT_R8G8B8A8_SNORM:
      // -128 and -127 both stand for -1.
      for (int i = 0; i < 4; ++i) out[i] = std::max(-1.0f, get(std::int8_t{}, static_cast<size_t>(i)) / 127.0f);
      return true;
    case DXGI_FORMAT_R8G8_UNORM:
      for (int i = 0; i < 2; ++i) out[i] = in[i] / 255.0f;
      return true;
    case DXGI_FORMAT_R8_UNORM:
      out[0] = in[0] / 255.0f;
      return true;
    case DXGI_FORMAT_R32_UINT:
      out[0] = static_cast<float>(get(UINT32{}, 0));
      return true;
    case DXGI_FORMAT_R32_SINT:
      out[0] = static_cast<float>(get(INT{}, 0));
      return true;
    default:
      return false;
  }
}

bool isFloatFormat(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16_FLOAT:
      return true;
    default:
      return false;
  }
}

// The two differ only in the curve: 0.5 gives 188 through sRGB and 128 as a plain value.
BYTE encodeSrgb8(float linear) { return static_cast<BYTE>(unormOf(linearToSrgb(linear), 255)); }
BYTE encodeUnorm8(float v) { return static_cast<BYTE>(unormOf(v, 255)); }

}  // namespace gpu
