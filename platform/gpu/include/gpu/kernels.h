#pragma once
// C++ kernels standing in for compiled shaders. A kernel is registered under
// a name with its thread-group size and the registers it binds; the shader
// bytecode handed to pipeline creation is a token naming it (see
// kernelBytecode). A compute kernel runs once per thread group and loops
// over the group's threads itself, so group-shared memory is a local
// variable and a barrier is the end of a loop.
//
// Kernels reach their bindings by register through Bindings: reads outside a
// view give 0, writes outside it are dropped, and either is reported once
// per dispatch or draw.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/d3d12.h"

namespace gpu {

using float3 = std::array<float, 3>;
using float4 = std::array<float, 4>;

// 16-bit floats as kernels pack them (HLSL's f32tof16 and f16tof32): the
// nearest half with ties rounded up, too large values becoming infinities.
// Always inline: every pixel written to a half-float target packs several,
// and filters read several halves per tap.
[[gnu::always_inline]] inline UINT16 toHalf(float f) {
  const UINT32 bits = std::bit_cast<UINT32>(f);
  const UINT32 sign = (bits >> 16) & 0x8000;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  UINT32 mantissa = bits & 0x7FFFFF;
  if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<UINT16>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
  if (exponent >= 31) return static_cast<UINT16>(sign | 0x7C00);
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<UINT16>(sign);
    mantissa |= 0x800000;
    const int shift = 14 - exponent;
    UINT32 half = mantissa >> shift;
    if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
    return static_cast<UINT16>(sign | half);
  }
  UINT32 half = sign | (static_cast<UINT32>(exponent) << 10) | (mantissa >> 13);
  if (mantissa & 0x1000) ++half;  // round half up; a carry correctly bumps the exponent
  return static_cast<UINT16>(half);
}

[[gnu::always_inline]] inline float fromHalf(UINT16 h) {
  const UINT32 sign = (h & 0x8000u) << 16;
  const UINT32 exponent = (h >> 10) & 0x1F;
  const UINT32 mantissa = h & 0x3FF;
  if (exponent == 0) {
    // Exact: the mantissa has 10 bits; a product, not ldexp, keeps zeros
    // cheap. No operand is a float subnormal, whose arithmetic a thread
    // flushing denormals would change.
    const float v = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

#if defined(__SSE2__)
// fromHalf of four halves, one in the low 16 bits of each 32-bit lane,
// lane by lane: its cases (zero or subnormal as the mantissa times 2^-24,
// infinity or NaN, normal) selected by the exponent. Texels of four halves
// are read this way, in a fraction of the scalar steps; wider decodes run
// it on each four of their halves.
[[gnu::always_inline]] inline __m128 fourHalvesToFloats(__m128i h) {
  const __m128i exponentMask = _mm_set1_epi32(0x1F);
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  const __m128i exponent = _mm_and_si128(_mm_srli_epi32(h, 10), exponentMask);
  const __m128i mantissa = _mm_and_si128(h, _mm_set1_epi32(0x3FF));
  const __m128i shifted = _mm_slli_epi32(mantissa, 13);
  const __m128i normal = _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(exponent, _mm_set1_epi32(112)), 23), shifted);
  const __m128i special = _mm_or_si128(_mm_set1_epi32(0x7F800000), shifted);
  const __m128i small = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(mantissa), _mm_set1_ps(0x1p-24f)));
  const __m128i isSpecial = _mm_cmpeq_epi32(exponent, exponentMask);
  const __m128i isSmall = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
  __m128i bits = _mm_or_si128(_mm_and_si128(isSpecial, special), _mm_andnot_si128(isSpecial, normal));
  bits = _mm_or_si128(_mm_and_si128(isSmall, small), _mm_andnot_si128(isSmall, bits));
  return _mm_castsi128_ps(_mm_or_si128(bits, sign));
}

// The lanes of eight halves that hold a NaN (a magnitude above infinity's
// 0x7C00). The processor's half conversion is exact for every other half
// but quietens a NaN's payload, which fromHalf keeps: where no lane is
// set, its conversion may serve.
[[gnu::always_inline]] inline __m128i nanHalves(__m128i halves) {
  return _mm_cmpgt_epi16(_mm_and_si128(halves, _mm_set1_epi16(0x7FFF)), _mm_set1_epi16(0x7C00));
}
#endif

// fromHalf of the four halves from `in` on (any alignment) into out[0..4).
[[gnu::always_inline]] inline void fourHalvesInto(const void* in, float* out) {
#if defined(__SSE2__)
  const __m128i halves = _mm_loadl_epi64(static_cast<const __m128i*>(in));
  _mm_storeu_ps(out, fourHalvesToFloats(_mm_unpacklo_epi16(halves, _mm_setzero_si128())));
#else
  std::array<UINT16, 4> halves;
  std::memcpy(halves.data(), in, sizeof halves);
  for (std::size_t i = 0; i < halves.size(); ++i) out[i] = fromHalf(halves[i]);
#endif
}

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

// The register count of an unbounded array (`Texture2D t[] : register(t170)`).
inline constexpr UINT kUnboundedRegisters = 0xFFFFFFFF;

// A register a kernel uses: kind (t, u, b or s), number and space. An array
// spans `count` registers from `reg` and is reached element by element as
// reg, reg + 1, ...: `sample(170 + i, ...)` reads element i of the array at
// t170. Its descriptors are read when a shader first reaches each one, so an
// unbounded array costs nothing for the slots no shader reads.
struct KernelBinding {
  D3D12_DESCRIPTOR_RANGE_TYPE kind;
  UINT reg;
  UINT space = 0;
  UINT count = 1;  // registers from `reg`, or kUnboundedRegisters
};

// One mip level of a texture view, for sampling: `depth` slices of
// `height` rows, `slicePitch` bytes apart (the depth of a 3-D level, or the
// view's array slices).
struct TextureLevel {
  const BYTE* bytes = nullptr;
  UINT width = 0;
  UINT height = 0;
  UINT depth = 1;
  UINT rowPitch = 0;
  UINT64 slicePitch = 0;
};

enum class TextureShape { Texture2D, Texture2DArray, Texture3D };

// What a bound register resolves to for one dispatch or draw.
struct BoundView {
  BYTE* bytes = nullptr;  // first byte of the view; null for a null view
  UINT64 size = 0;        // bytes the view spans
  UINT elementSize = 0;   // structured stride, texel size, or 4 for raw views
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  bool texture = false;
  UINT width = 0;  // texels, for textures
  UINT height = 0;
  UINT rowPitch = 0;
  // A shader resource view's levels, most detailed first, and the least
  // level of detail it allows (its resource clamp, relative to its first
  // level).
  TextureShape shape = TextureShape::Texture2D;
  std::vector<TextureLevel> levels;
  float minLod = 0.0f;
  D3D12_SAMPLER_DESC sampler{};  // for s registers
  D3D12_GPU_VIRTUAL_ADDRESS structure = 0;  // an acceleration structure's address
  // A texture view in a t register: it traces through a marker address, as
  // no buffer lies under it, and the trace names it a texture view.
  bool textureTraced = false;

  // The step between elements of `size` bytes: the view's element size when
  // it sets one.
  UINT elementStride(UINT size) const { return elementSize ? elementSize : size; }
};

// The descriptors of an array register, each resolved on first use.
class ViewArray {
 public:
  virtual ~ViewArray() = default;
  // Element `index`: a null view (reading 0) when it is past the array's
  // range or its descriptor heap, which the software GPU reports.
  virtual const BoundView& element(UINT index) const = 0;
};

class Bindings {
 public:
  // Structured or typed-as-raw element `index` of a t or u register.
  template <class T>
  T load(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT64 index, UINT space = 0) const {
    T value{};
    const BoundView& v = view(kind, reg, space);
    const UINT stride = v.elementStride(static_cast<UINT>(sizeof(T)));
    if (!inside(v, index * stride, sizeof(T))) {
      outOfRange(v, kind, reg);
      return value;
    }
    std::memcpy(&value, v.bytes + index * stride, sizeof(T));
    return value;
  }
  template <class T>
  void store(UINT reg, UINT64 index, const T& value, UINT space = 0) const {
    const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg, space);
    const UINT stride = v.elementStride(static_cast<UINT>(sizeof(T)));
    if (!inside(v, index * stride, sizeof(T))) return outOfRange(v, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg);
    std::memcpy(v.bytes + index * stride, &value, sizeof(T));
  }
  // Raw (byte-address) access: 32-bit words at byte offsets.
  UINT32 loadWord(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT64 byteOffset, UINT space = 0) const {
    return loadAt<UINT32>(kind, reg, byteOffset, space);
  }
  void storeWord(UINT reg, UINT64 byteOffset, UINT32 value, UINT space = 0) const;
  // A typed buffer element or texel as RGBA (missing channels 0, alpha 1).
  float4 loadTyped(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT x, UINT y = 0, UINT space = 0) const;
  void storeTyped(UINT reg, UINT x, UINT y, const float4& value, UINT space = 0) const;
  // Atomics on 32-bit words of a u register (element index of 4-byte
  // elements, or byte offset / 4 for raw views); each gives the old value.
  UINT32 atomicAdd(UINT reg, UINT64 index, UINT32 value, UINT space = 0) const;
  UINT32 atomicMax(UINT reg, UINT64 index, UINT32 value, UINT space = 0) const;
  UINT32 atomicMin(UINT reg, UINT64 index, UINT32 value, UINT space = 0) const;
  UINT32 atomicOr(UINT reg, UINT64 index, UINT32 value, UINT space = 0) const;
  UINT32 atomicExchange(UINT reg, UINT64 index, UINT32 value, UINT space = 0) const;
  UINT32 atomicCompareExchange(UINT reg, UINT64 index, UINT32 expected, UINT32 value, UINT space = 0) const;
  // The word as the atomics see it, read without taking its cache line
  // from the other threads (an atomicAdd of 0 gives the same value but
  // writes). Inline: filters read their neighbourhoods through it.
  UINT32 atomicLoad(UINT reg, UINT64 index, UINT space = 0) const {
    UINT32* w = atomicWord(reg, index, space);
    return w ? std::atomic_ref<UINT32>(*w).load() : 0;
  }
  // A value at a byte offset of a constant buffer or root constants.
  template <class T>
  T constant(UINT reg, UINT64 byteOffset, UINT space = 0) const {
    return loadAt<T>(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, reg, byteOffset, space);
  }
  // Texture sampling with the sampler's filters, addressing per axis, border
  // colour, level-of-detail bias and clamps. Coordinates are (u, v) in
  // [0, 1] for 2-D textures, (u, v, array slice) for arrays (the slice
  // rounded and clamped to the view) and (u, v, w) for 3-D textures.
  //
  // The level of detail is relative to the view's most detailed level: given
  // (as SampleLevel takes it), or from the coordinates' gradients per pixel
  // or thread (as SampleGrad takes them, ddx and ddy). An anisotropic
  // sampler on a 2-D texture or array takes its level from the footprint's
  // minor axis, log2(major / n) with n = min(major / minor, MaxAnisotropy),
  // and averages ceil(n) probes spaced evenly along the major axis across
  // the footprint; 3-D textures filter isotropically.
  float4 sampleLevel(UINT textureReg, UINT samplerReg, const float3& coord, float lod, UINT space = 0) const;
  float4 sampleGrad(UINT textureReg, UINT samplerReg, const float3& coord, const float3& ddx, const float3& ddy,
                    UINT space = 0) const;
  // Sample for a 2 x 2 quad of pixels or threads (top-left, top-right,
  // bottom-left, bottom-right), each with the quad's coarse gradients: ddx
  // from top-left to top-right, ddy from top-left to bottom-left.
  std::array<float4, 4> sampleQuad(UINT textureReg, UINT samplerReg, const std::array<float3, 4>& quad,
                                   UINT space = 0) const;
  // Sampling at (u, v) at level of detail 0 before the sampler's bias.
  float4 sample(UINT textureReg, UINT samplerReg, float u, float v, UINT space = 0) const {
    return sampleLevel(textureReg, samplerReg, {u, v, 0.0f}, 0.0f, space);
  }
  // The acceleration structure bound to a t register, for tracing rays; 0
  // when none is.
  D3D12_GPU_VIRTUAL_ADDRESS accelerationStructure(UINT reg, UINT space = 0) const {
    return view(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg, space).structure;
  }
  // Texels of a t or u texture register (0 x 0 for a buffer).
  std::array<UINT, 2> textureSize(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space = 0) const;
  // Mip levels of a t texture register's view, most detailed first (0 for
  // a buffer or a null view), and the texels of one level (0 x 0 past them).
  UINT textureLevelCount(UINT reg, UINT space = 0) const;
  std::array<UINT, 2> textureLevelSize(UINT reg, UINT level, UINT space = 0) const;
  // Texel (x, y) of slice 0 of mip level `level` of a t texture register as
  // RGBA, as a load with a mip level reads it; 0 outside the level, which is
  // reported unless the view is null.
  float4 loadTexel(UINT reg, UINT level, UINT x, UINT y, UINT space = 0) const;
  // Texel (x, y) of slice z of a 3-D texture's (or an array's) mip level,
  // likewise.
  float4 loadVolumeTexel(UINT reg, UINT level, UINT x, UINT y, UINT z, UINT space = 0) const;
  // Elements of a structured or typed buffer view, as GetDimensions gives
  // them (0 for a texture or a null view).
  UINT64 bufferElements(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space = 0) const;

  // For the software GPU: the views of one dispatch or draw.
  struct Entry {
    KernelBinding binding;
    BoundView view;                          // of a single register
    std::shared_ptr<const ViewArray> array;  // of an array register
  };
  explicit Bindings(std::vector<Entry> entries);
  // Entries that come before `fallback`'s: a register none of them binds is
  // looked up in `fallback`, which must outlive these bindings (a hit
  // record's local views before its dispatch's global ones, without a copy
  // of the global ones for each of many records).
  Bindings(std::vector<Entry> entries, const Bindings& fallback);
  // True when a single t register holds a texture view that traces through
  // `address` and none holds another view tracing there: a structure view
  // the caller gave that address is reported as the address it is.
  bool tracesTextureView(D3D12_GPU_VIRTUAL_ADDRESS address) const;
  // The first register reached outside its view, as "u0", or empty.
  std::string firstOutOfRange() const;

 private:
  friend class ViewReader;
  friend class ViewWriter;
  friend class SampledView;
  // Single registers below `directRegisters_` (the highest single register
  // bound, at most kMaxDirectRegisters) in the first kDirectSpaces spaces
  // are found through `direct_`; others (and unbound ones) by a scan of the
  // bindings.
  static constexpr UINT kMaxDirectRegisters = 256;
  static constexpr UINT kDirectSpaces = 4;
  static constexpr UINT kDirectKinds = 4;  // t, u, b, s
  static constexpr std::int16_t kNoEntry = -1;
  static constexpr std::int16_t kScanEntries = -2;  // an earlier array covers the register

  const BoundView& view(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space) const {
    if (space < kDirectSpaces && static_cast<UINT>(kind) < kDirectKinds) {
      if (reg < directRegisters_) {
        const std::int16_t entry = direct_[(space * kDirectKinds + static_cast<UINT>(kind)) * directRegisters_ + reg];
        if (entry >= 0) return entries_[static_cast<size_t>(entry)].view;
        // A register none of the entries binds is the fallback's.
        if (entry == kNoEntry && fallback_) return fallback_->view(kind, reg, space);
      } else if (fallback_ && reg >= reach_[space * kDirectKinds + static_cast<UINT>(kind)]) {
        return fallback_->view(kind, reg, space);
      }
    }
    return scannedView(kind, reg, space);
  }
  const BoundView& scannedView(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space) const;
  static bool inside(const BoundView& v, UINT64 offset, UINT64 size) {
    return v.bytes && offset <= v.size && size <= v.size - offset;
  }
  template <class T>
  T loadAt(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT64 byteOffset, UINT space) const {
    T value{};
    const BoundView& v = view(kind, reg, space);
    if (!inside(v, byteOffset, sizeof(T))) {
      outOfRange(v, kind, reg);
      return value;
    }
    std::memcpy(&value, v.bytes + byteOffset, sizeof(T));
    return value;
  }
  // The aligned word at `index` of a view, or null.
  static UINT32* alignedWord(const BoundView& v, UINT64 index) {
    if (!inside(v, index * 4, 4) || (reinterpret_cast<std::uintptr_t>(v.bytes + index * 4) & 3)) return nullptr;
    return reinterpret_cast<UINT32*>(v.bytes + index * 4);
  }
  // The aligned word at `index` of a u register, or null (reported).
  UINT32* atomicWord(UINT reg, UINT64 index, UINT space) const {
    const BoundView& v = view(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg, space);
    UINT32* w = alignedWord(v, index);
    if (!w) outOfRange(v, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg);
    return w;
  }
  // The texture view at a t register that can be sampled, or null (noted
  // when a view of another kind is bound there).
  const BoundView* sampledTexture(UINT reg, UINT space) const;
  // Notes an access outside a view; a null view reads 0 without a report.
  void outOfRange(const BoundView& v, D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg) const;

  std::vector<Entry> entries_;
  std::vector<KernelBinding> keys_;  // the entries' bindings, scanned in their order
  const Bindings* fallback_ = nullptr;
  // Per space, kind and register (in that order, `directRegisters_` a
  // kind): the entry the scan would find when it is a single register's,
  // else negative. Views are looked up on every read, so this keeps the
  // look-up from walking the entries.
  UINT directRegisters_ = 0;
  std::vector<std::int16_t> direct_;
  // Per space and kind of the first spaces, the register past the last
  // one an entry reaches: from there on none is bound here. Hit records'
  // local views are read through these bindings for their dispatch's
  // global registers too: those go to the fallback without a scan.
  std::array<UINT64, size_t{kDirectSpaces} * kDirectKinds> reach_{};
  mutable std::atomic<bool> outOfRange_{false};
  mutable std::atomic<UINT> outOfRangeKind_{0};
  mutable std::atomic<UINT> outOfRangeReg_{0};
};

// One register's view resolved once, for kernels that read it many times a
// pixel or thread (filter taps): the reads are those of Bindings, with the
// same bounds, zeros and out-of-range report, without the per-read look-up;
// typed reads of one, two or four halves or four floats decode inline.
class ViewReader {
 public:
  ViewReader(const Bindings& bindings, D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, UINT space = 0)
      : bindings_(bindings),
        view_(bindings.view(kind, reg, space)),
        kind_(kind),
        reg_(reg),
        space_(space),
        codec_(inlineTexelBytes(inlineCodecOf(view_.format)) == view_.elementSize ? inlineCodecOf(view_.format)
                                                                                  : InlineCodec::Other) {}

  // As Bindings::load. The reads are always inline: filters make several a
  // tap.
  template <class T>
  [[gnu::always_inline]] T load(UINT64 index) const {
    T value{};
    const UINT stride = view_.elementStride(static_cast<UINT>(sizeof(T)));
    if (!Bindings::inside(view_, index * stride, sizeof(T))) {
      bindings_.outOfRange(view_, kind_, reg_);
      return value;
    }
    std::memcpy(&value, view_.bytes + index * stride, sizeof(T));
    return value;
  }
  // As Bindings::loadWord.
  [[gnu::always_inline]] UINT32 loadWord(UINT64 byteOffset) const {
    UINT32 value = 0;
    if (!Bindings::inside(view_, byteOffset, sizeof value)) {
      bindings_.outOfRange(view_, kind_, reg_);
      return value;
    }
    std::memcpy(&value, view_.bytes + byteOffset, sizeof value);
    return value;
  }
  // As Bindings::atomicLoad, for a view in a u register.
  [[gnu::always_inline]] UINT32 atomicLoad(UINT64 index) const {
    UINT32* w = Bindings::alignedWord(view_, index);
    if (!w) {
      bindings_.outOfRange(view_, kind_, reg_);
      return 0;
    }
    return std::atomic_ref<UINT32>(*w).load();
  }
  // Words 0 to count - 1 of the view (of a u register, as atomicLoad
  // reaches them), where every one lies inside the view and is aligned;
  // else null. For kernels reading many words of a neighbourhood or a
  // table: each is then read without the checks.
  UINT32* alignedWords(UINT64 count) const {
    // The count is held to the view's words first: the last word's offset
    // cannot then wrap past 2^64 back inside the view.
    if (count == 0 || count > view_.size / 4 || !Bindings::alignedWord(view_, 0) ||
        !Bindings::alignedWord(view_, count - 1)) {
      return nullptr;
    }
    return reinterpret_cast<UINT32*>(view_.bytes);
  }
  // As Bindings::loadTyped.
  [[gnu::always_inline]] float4 loadTyped(UINT x, UINT y = 0) const {
    if (codec_ == InlineCodec::Other) return bindings_.loadTyped(kind_, reg_, x, y, space_);
    const bool fits = view_.texture ? x < view_.width && y < view_.height : y == 0;
    const UINT64 offset = UINT64{y} * view_.rowPitch + UINT64{x} * view_.elementSize;
    if (!fits || !Bindings::inside(view_, offset, view_.elementSize)) {
      bindings_.outOfRange(view_, kind_, reg_);
      return {0, 0, 0, 0};
    }
    float4 out;
    decodeInline(codec_, view_.bytes + offset, out.data());
    return out;
  }
  // Four halves at element `index` (structured or raw), as floats.
  [[gnu::always_inline]] float4 loadHalf4(UINT64 index) const {
    const auto h = load<std::array<UINT16, 4>>(index);
    float4 out;
    fourHalvesInto(h.data(), out.data());
    return out;
  }
  // Whether elements 0 to count - 1 of T (load) lie inside the view.
  template <class T>
  bool holdsElements(UINT64 count) const {
    const UINT stride = view_.elementStride(static_cast<UINT>(sizeof(T)));
    // The count is held to the view's size first: the last element's offset
    // cannot then wrap past 2^64 back inside the view.
    return count == 0 ||
           (count - 1 <= view_.size / stride && Bindings::inside(view_, (count - 1) * stride, sizeof(T)));
  }
  // holdsElements, the elements lying one after another (a stride of their
  // own size), as runs decoded at once need them.
  template <class T>
  bool holdsPackedElements(UINT64 count) const {
    return view_.elementStride(static_cast<UINT>(sizeof(T))) == sizeof(T) && holdsElements<T>(count);
  }
  // Whether texels (0, 0) to (width - 1, height - 1) (loadTyped) lie inside
  // the view.
  bool holdsTexels(UINT width, UINT height) const {
    if (width == 0 || height == 0) return true;
    if (!view_.texture || width > view_.width || height > view_.height) return false;
    return Bindings::inside(view_, UINT64{height - 1} * view_.rowPitch + UINT64{width - 1} * view_.elementSize,
                            view_.elementSize);
  }
  // For whole rows decoded at once, by callers that checked holdsTexels or
  // holdsElements: whether loadTyped reads four halves (or one half) a
  // texel, the stride `load` steps elements of `size` bytes by, and
  // unchecked, the first byte of texel row y or of element `index` of
  // `size` bytes.
  bool texelsAreFourHalves() const { return codec_ == InlineCodec::Half4; }
  bool texelsAreOneHalf() const { return codec_ == InlineCodec::Half1; }
  UINT elementStride(UINT size) const { return view_.elementStride(size); }
  // The first byte of [offset, offset + size) when the range lies inside
  // the view, else null.
  const BYTE* bytesInside(UINT64 offset, UINT64 size) const {
    return Bindings::inside(view_, offset, size) ? view_.bytes + offset : nullptr;
  }
  const BYTE* rowBytes(UINT y) const { return view_.bytes + UINT64{y} * view_.rowPitch; }
  const BYTE* elementBytes(UINT64 index, UINT size) const { return view_.bytes + index * elementStride(size); }
  // As Bindings::textureSize.
  std::array<UINT, 2> textureSize() const {
    return view_.texture ? std::array<UINT, 2>{view_.width, view_.height} : std::array<UINT, 2>{0, 0};
  }
  // As Bindings::bufferElements.
  UINT64 bufferElements() const {
    return view_.texture || !view_.bytes || view_.elementSize == 0 ? 0 : view_.size / view_.elementSize;
  }

 protected:
  const Bindings& bindings_;
  const BoundView& view_;
  D3D12_DESCRIPTOR_RANGE_TYPE kind_;
  UINT reg_;
  UINT space_;
  InlineCodec codec_;
};

// A u register's view resolved once for a kernel that reads and writes it
// at every pixel (the path tracer's outputs): the stores are those of
// Bindings::store, with the same bounds and report.
class ViewWriter : public ViewReader {
 public:
  ViewWriter(const Bindings& bindings, UINT reg, UINT space = 0)
      : ViewReader(bindings, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg, space) {}

  template <class T>
  [[gnu::always_inline]] void store(UINT64 index, const T& value) const {
    const UINT stride = view_.elementStride(static_cast<UINT>(sizeof(T)));
    if (!Bindings::inside(view_, index * stride, sizeof(T))) return bindings_.outOfRange(view_, kind_, reg_);
    std::memcpy(view_.bytes + index * stride, &value, sizeof(T));
  }
};

// One texture register sampled through one sampler register at level of
// detail 0, for kernels sampling it at every pixel (full-screen passes): the
// views, the sampler's filter and the level of detail after its bias and
// clamps are resolved once, and sample(u, v) gives what Bindings::sample
// gives, to the bit, with the same reports.
class SampledView {
 public:
  SampledView(const Bindings& bindings, UINT textureReg, UINT samplerReg, UINT space = 0);

  float4 sample(float u, float v) const;
  // sample(u[i], v[i]) into out[i] for i from 0 to count - 1, the view's
  // work shared by the row.
  void sampleRow(const float* u, const float* v, size_t count, float4* out) const;

 private:
  const Bindings& bindings_;
  UINT textureReg_, samplerReg_, space_;
  // Null when the register holds no texture view that can be sampled:
  // each sample then goes through Bindings, which reads 0 and reports.
  const BoundView* texture_;
  const D3D12_SAMPLER_DESC& sampler_;
  bool halfConversion_;     // halfConversionAvailable, asked once
  float lod_ = 0.0f;        // after the sampler's bias and clamps
  bool levelZero_ = false;  // whether that filters level 0 of a 2-D texture
};

// One thread group of a dispatch.
struct ComputeGroup {
  std::array<UINT, 3> groupId;
  std::array<UINT, 3> groupSize;
  const Bindings& bindings;
};

struct ComputeKernel {
  std::string name;
  std::array<UINT, 3> groupSize{1, 1, 1};
  std::vector<KernelBinding> bindings;
  std::function<void(const ComputeGroup&)> run;
};

// What the input assembler hands a vertex kernel: the vertex's bytes in each
// bound slot, its index and instance.
struct VertexInput {
  UINT vertexId;
  UINT instanceId;
  // Element `i` of the pipeline's input layout as RGBA.
  std::function<float4(UINT element)> attribute;
  const Bindings& bindings;
};

inline constexpr UINT kMaxVaryings = 16;

struct VertexOutput {
  float4 position{};  // clip space
  std::array<float, kMaxVaryings> varyings{};
};

struct PixelInput {
  float4 position;  // pixel centre x, y, depth z, 1/w
  std::array<float, kMaxVaryings> varyings;  // perspective-correct
  const Bindings& bindings;
  // The varyings' coarse derivatives over the pixel's 2 x 2 quad (quads
  // start at even x and y), as ddx and ddy give them: the value at the
  // quad's top-right and bottom-left pixels less the top-left one's, taken
  // from the primitive's plane even where those pixels lie outside it.
  std::array<float, kMaxVaryings> ddx{};
  std::array<float, kMaxVaryings> ddy{};
  // What the pixel kernel's `prepare` made for the draw, or null.
  const void* prepared = nullptr;
};

// A colour for float and normalised targets, integers for SINT and UINT ones.
struct PixelOutput {
  std::array<float4, 8> colour{};
  std::array<std::array<INT, 4>, 8> integer{};
};

// The most pixels the rasteriser hands a row kernel at once.
inline constexpr UINT kMaxRowPixels = 64;

// A run of covered pixels of one row, x to x + count - 1 of row y (count
// at most kMaxRowPixels), for a kernel's `row`.
struct PixelRow {
  UINT x;
  UINT y;
  UINT count;
  const Bindings& bindings;
  // What the pixel kernel's `prepare` made for the draw, or null.
  const void* prepared = nullptr;
};

// A run's varyings for an interpolated row entry: varying k of the run's
// pixel i at [k][i].
using RowVaryings = std::array<const float*, kMaxVaryings>;

// Calls `pixel(in, out[i])` for the row's pixels in order, i from 0 to
// count - 1, `in` holding pixel (x + i, y)'s centre, the row's bindings and
// prepared tables and zeros for the rest: a row entry's way back to its
// pixel entry.
template <class Pixel>
void forEachPixelOf(const PixelRow& row, PixelOutput* out, Pixel&& pixel) {
  PixelInput in{{}, {}, row.bindings};
  in.prepared = row.prepared;
  for (UINT i = 0; i < row.count; ++i) {
    in.position = {static_cast<float>(row.x + i) + 0.5f, static_cast<float>(row.y) + 0.5f, 0.0f, 0.0f};
    pixel(in, out[i]);
  }
}

struct GraphicsKernel {
  std::string name;
  std::vector<KernelBinding> bindings;
  UINT varyingCount = 0;
  // Set for a vertex kernel.
  std::function<void(const VertexInput&, VertexOutput&)> vertex;
  // Set for a pixel kernel; false discards the pixel. Neither it nor `row`
  // may wait on work of the thread pool (parallel_for, task_group): the
  // waiting thread could take up another tile of the draw, whose pixels
  // would overwrite the outputs this one is filling.
  std::function<bool(const PixelInput&, PixelOutput&)> pixel;
  // For a pixel kernel: false when it never reads PixelInput::ddx or ddy,
  // which the rasteriser then leaves at zero instead of taking them per
  // quad.
  bool readsDerivatives = true;
  // For a pixel kernel: false when it reads of PixelInput only the
  // position's x and y (besides its bindings and what `prepare` made), as
  // full-screen passes do. The rasteriser then skips the interpolation:
  // varyings, derivatives, depth and 1/w stay at zero, except depth and
  // 1/w where a depth test or the depth clip needs them.
  bool readsVaryings = true;
  // Optional, for a pixel kernel: run once a draw over its pixel bindings
  // before any pixel, for tables many pixels read (a filter's decoded
  // taps, views resolved once); each pixel gets the result as
  // PixelInput::prepared. It may refer into the bindings, which outlive
  // the draw's pixels. Null keeps the pixels on their own reads.
  std::function<std::shared_ptr<const void>(const Bindings&)> prepare;
  // Optional, for a pixel kernel that reads only its position
  // (readsVaryings false) and discards no pixel: a run of one row's
  // pixels at once, out[i] getting what `pixel` gives pixel (x + i, y),
  // the targets' entries starting at zero. The rasteriser takes it in
  // place of `pixel` wherever it skips the interpolation; a kernel whose
  // pixels share work along a row (filters decoding neighbouring taps)
  // does it once for the run.
  std::function<void(const PixelRow&, PixelOutput* out)> row;
  // Optional, for a pixel kernel that reads its varyings but, of the rest
  // of PixelInput, only the position's x and y, reads no derivatives and
  // discards no pixel: a run of one row's pixels at once, out[i] getting
  // what `pixel` gives pixel (x + i, y) whose varying k is varyings[k][i],
  // the targets' entries starting at zero. The rasteriser takes it in
  // place of `pixel` wherever it shades such a kernel's pixels a run at a
  // time (no depth test or clip needs their depth). Like `row`, it may not
  // wait on work of the thread pool.
  std::function<void(const PixelRow&, const RowVaryings& varyings, PixelOutput* out)> interpolatedRow;
  // For a pixel kernel with a row entry: how many of the draw's first
  // targets' colours `row` and `interpolatedRow` set whole for every pixel
  // of a run. The rasteriser zeroes the entries of the others (and of
  // integer targets) before a run, and leaves these to the row entry.
  UINT rowColourTargets = 0;
};

// Registers a kernel under its name, replacing one of the same name.
void registerComputeKernel(ComputeKernel kernel);
void registerGraphicsKernel(GraphicsKernel kernel);

// The bytecode token naming a kernel: a prefix and the name, ended by a zero
// byte. Tokens may sit at the start of larger blocks; only the bytes up to
// the zero are read.
std::string kernelToken(const std::string& name);
// The kernel name a bytecode holds, or empty when it is no token.
std::string kernelNameOf(const void* bytecode, SIZE_T length);

}  // namespace gpu
