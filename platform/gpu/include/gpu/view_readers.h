#pragma once
// Views of one register resolved once, for kernels that read, write or sample
// it many times a dispatch: reads, stores and samples are those of Bindings.

#include <array>
#include <atomic>
#include <cstring>

#include "gpu/kernel_bindings.h"

namespace gpu {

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

}  // namespace gpu
