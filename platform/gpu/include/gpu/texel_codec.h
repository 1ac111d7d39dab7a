#pragma once
// The texel formats kernels read and write inline, and their codecs.

#include <array>
#include <cstdint>
#include <cstring>

#include "gpu/d3d12.h"
#include "gpu/half_float.h"

namespace gpu {

// The texel formats read and written inline, being those passes over whole
// frames write and sample most: four halves, four floats, two halves and
// one half. Other formats go through the general codec (decodeGeneralTexel).
enum class InlineCodec : std::uint8_t { Half4, Float4, Half2, Half1, Other };

constexpr InlineCodec inlineCodecOf(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return InlineCodec::Half4;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      return InlineCodec::Float4;
    case DXGI_FORMAT_R16G16_FLOAT:
      return InlineCodec::Half2;
    case DXGI_FORMAT_R16_FLOAT:
      return InlineCodec::Half1;
    default:
      return InlineCodec::Other;
  }
}

// Bytes per texel of an inline codec; 0 for Other.
constexpr UINT inlineTexelBytes(InlineCodec codec) {
  switch (codec) {
    case InlineCodec::Half4:
      return 8;
    case InlineCodec::Float4:
      return 16;
    case InlineCodec::Half2:
      return 4;
    case InlineCodec::Half1:
      return 2;
    case InlineCodec::Other:
      break;
  }
  return 0;
}

// The bytes of a texel or element of four halves.
inline constexpr UINT kFourHalves = inlineTexelBytes(InlineCodec::Half4);

// One texel's RGBA value (missing channels 0, alpha 1), for any codec but
// Other.
[[gnu::always_inline]] inline void decodeInline(InlineCodec codec, const BYTE* in, float* out) {
  std::array<UINT16, 4> h;
  switch (codec) {
    case InlineCodec::Float4:
      std::memcpy(out, in, 4 * sizeof(float));
      return;
    case InlineCodec::Half4:
      fourHalvesInto(in, out);
      return;
    case InlineCodec::Half2:
      std::memcpy(h.data(), in, 4);
      out[0] = fromHalf(h[0]);
      out[1] = fromHalf(h[1]);
      out[2] = 0.0f;
      out[3] = 1.0f;
      return;
    default:
      std::memcpy(h.data(), in, 2);
      out[0] = fromHalf(h[0]);
      out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
      return;
  }
}

// One texel holding the channels of value[0..3] its codec keeps, for any
// codec but Other.
[[gnu::always_inline]] inline void encodeInline(InlineCodec codec, const float* value, BYTE* out) {
  switch (codec) {
    case InlineCodec::Float4:
      std::memcpy(out, value, 4 * sizeof(float));
      return;
    case InlineCodec::Half4: {
      const std::array<UINT16, 4> h{toHalf(value[0]), toHalf(value[1]), toHalf(value[2]), toHalf(value[3])};
      std::memcpy(out, h.data(), sizeof h);
      return;
    }
    case InlineCodec::Half2: {
      const std::array<UINT16, 2> h{toHalf(value[0]), toHalf(value[1])};
      std::memcpy(out, h.data(), sizeof h);
      return;
    }
    default: {
      const UINT16 h = toHalf(value[0]);
      std::memcpy(out, &h, sizeof h);
      return;
    }
  }
}

}  // namespace gpu
