#pragma once
// The registers a kernel binds and what they resolve to for one dispatch or
// draw. Kernels reach their bindings by register through Bindings: reads
// outside a view give 0, writes outside it are dropped, and either is
// reported once per dispatch or draw.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/texel_codec.h"

namespace gpu {

using float3 = std::array<float, 3>;
using float4 = std::array<float, 4>;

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

}  // namespace gpu
