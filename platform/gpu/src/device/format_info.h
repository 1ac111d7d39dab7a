#pragma once
// Formats and the copyable-footprint layout: every texture is kept in host
// memory exactly as GetCopyableFootprints lays it out (rows padded to 256
// bytes, subresources placed at multiples of 512), so mapping and copying
// textures is plain byte work.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/d3d12.h"
#include "gpu/kernels.h"

namespace gpu {

// `value` rounded up to a multiple of `alignment`.
inline UINT64 alignUp(UINT64 value, UINT64 alignment) { return (value + alignment - 1) / alignment * alignment; }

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
// The one subresource of a buffer's description, from `baseOffset`.
SubresourceLayout bufferLayoutOf(const D3D12_RESOURCE_DESC& desc, UINT64 baseOffset);

// Bytes a resource of this description takes in memory (whole rows of its
// layout, rounded to 64 KiB).
UINT64 allocationSizeOf(const D3D12_RESOURCE_DESC& desc);

// Why a resource description is refused, or nothing when it is valid.
std::optional<std::string> descriptionProblem(const D3D12_RESOURCE_DESC& desc);

// encodeTexel and decodeTexel for the formats without an inline codec
// (InlineCodec::Other); false for the formats they do not handle.
bool encodeGeneralTexel(DXGI_FORMAT format, const float value[4], BYTE* out);
bool decodeGeneralTexel(DXGI_FORMAT format, const BYTE* in, float out[4]);

// A [0, 1] value as an unsigned-normalised integer of at most `max`, the
// nearest with halves rounded away from zero (as lround); NaN and values
// below 0 give 0. The fraction of the scaled value is exact, so comparing
// it with a half rounds as lround does without a library call.
[[gnu::always_inline]] inline UINT32 unormOf(float v, UINT32 max) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return max;
  const float scaled = v * static_cast<float>(max);
  const auto whole = static_cast<UINT32>(scaled);
  return whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// The four channels of an R8G8B8A8_UNORM texel, encoded and decoded as
// unormOf(v, 255) and byte / 255 each, all four at once: the result and
// present passes write and read a whole frame of them.
[[gnu::always_inline]] inline void encodeRgba8(const float value[4], BYTE* out) {
#if defined(__SSE2__)
  const __m128 v = _mm_loadu_ps(value);
  const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(255.0f));
  const __m128i whole = _mm_cvttps_epi32(scaled);
  const __m128 up = _mm_cmpge_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
  const __m128i rounded = _mm_sub_epi32(whole, _mm_castps_si128(up));  // a set mask is -1
  const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));
  const __m128i full = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(1.0f)));
  const __m128i bytes =
      _mm_or_si128(_mm_and_si128(full, _mm_set1_epi32(255)), _mm_andnot_si128(full, _mm_and_si128(positive, rounded)));
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
  const int word = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &word, sizeof word);
#else
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(unormOf(value[i], 255));
#endif
}

#if defined(__SSE2__)
// Four bytes' values, one a 32-bit lane, as unit floats.
[[gnu::always_inline]] inline __m128 unormBytesToFloats(__m128i lanes) {
  return _mm_div_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(255.0f));
}
#endif

[[gnu::always_inline]] inline void decodeRgba8(const BYTE* in, float out[4]) {
#if defined(__SSE2__)
  int word;
  std::memcpy(&word, in, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  _mm_storeu_ps(out, unormBytesToFloats(lanes));
#else
  for (int i = 0; i < 4; ++i) out[i] = in[i] / 255.0f;
#endif
}

// One texel of `format` holding `value` (colours as RGBA, depth in [0]);
// false for formats that cannot be cleared. Inline for the formats that
// passes over whole frames write and sample most (InlineCodec).
[[gnu::always_inline]] inline bool encodeTexel(DXGI_FORMAT format, const float value[4], BYTE* out) {
  const InlineCodec codec = inlineCodecOf(format);
  if (format == DXGI_FORMAT_R8G8B8A8_UNORM) {
    encodeRgba8(value, out);
    return true;
  }
  if (codec == InlineCodec::Other) return encodeGeneralTexel(format, value, out);
  encodeInline(codec, value, out);
  return true;
}

// The RGBA value of one texel of `format` (missing channels 0, alpha 1);
// false for formats that cannot be read.
[[gnu::always_inline]] inline bool decodeTexel(DXGI_FORMAT format, const BYTE* in, float out[4]) {
  const InlineCodec codec = inlineCodecOf(format);
  if (format == DXGI_FORMAT_R8G8B8A8_UNORM) {
    decodeRgba8(in, out);
    return true;
  }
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
