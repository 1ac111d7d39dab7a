#pragma once
// The light-path render elements of one path: each contribution the path
// tracer adds to the beauty also goes to exactly one element, so that the
// elements of a pixel sum to its beauty. What the camera ray sees directly
// goes to Background (a miss) or Self-Illumination (emission, a light's
// body); direct light at the first hit splits into Lighting (its diffuse
// part) and Specular (the rest); everything later goes to the element of
// the first bounce's lobe: GI (diffuse), Reflection or Refraction. The
// light the scattering fog sends along the camera ray goes to Atmosphere
// (gpu/path/path_fog.h); what lies behind the fog reaches its element dimmed.
// The Diffuse Filter is the first hit's diffuse albedo, no light at all.
#include <array>
#include <cstdint>
#include <optional>

#include "gpu/d3d12.h"
#include "gpu/kernels.h"
#include "gpu/shader_math.h"
#include "gpu/view_readers.h"

namespace gpu::shaders {

enum class PathElement : uint8_t {
  SelfIllumination,
  Background,
  Lighting,
  Specular,
  GI,
  Reflection,
  Refraction,
  Atmosphere
};
inline constexpr size_t kPathElementCount = 8;

struct BsdfSample;

struct PathElements {
  std::array<float3, kPathElementCount> light{};
  float3 diffuseFilter{};

  void add(PathElement element, const float3& c) {
    float3& e = light[static_cast<size_t>(element)];
    e = e + c;
  }
  // The sum of the light elements: the beauty.
  float3 sum() const;
};

// Where what follows a first bounce of lobe `b` goes.
PathElement indirectElement(const BsdfSample& b);

// Whether the dispatch bound an element output at UAV register `reg`.
bool outputBound(const Bindings& b, UINT reg);

// The element outputs' registers, for the bindings of the kernels that
// write them.
inline constexpr std::array<UINT, 9> kPathElementRegisters{29, 81, 82, 83, 84, 85, 86, 87, 55};

// The running sums behind the element and mask outputs (u72): four 32-bit
// floats per output and pixel, kPerPixel outputs a pixel, kept on each
// device across frames. The outputs themselves are double-buffered, one
// set a frame, so a mean read back from the set being written would be
// that of two frames before; the sums are not, and each frame's output
// takes their mean. Without the sums bound, an output's previous mean is
// taken from itself. The view is resolved once, with the dispatch's
// other outputs.
class ElementSums {
 public:
  static constexpr UINT kRegister = 72, kPerPixel = 11;
  // Slots: the six light outputs in their register order, Diffuse Filter,
  // Additional, Object Mask, Material Mask, Background.
  static constexpr UINT kDiffuseFilter = 6, kAdditional = 7, kObjectMask = 8, kMaterialMask = 9, kBackground = 10;

  explicit ElementSums(const Bindings& b);
  // The mean of output `slot` over samples 0 to `sample` once `value` is
  // added as sample `sample` (0 starts afresh); `previous` gives the
  // output's own previous mean, read only without the sums.
  template <class Previous>
  std::array<float, 4> mean(UINT64 pixel, UINT slot, UINT sample, const std::array<float, 4>& value,
                            const Previous& previous) const {
    std::array<float, 4> out = value;
    const UINT64 at = pixel * kPerPixel + slot;
    if (sample == 0) {
      if (has(pixel)) sums_.store(at, value);
      return out;
    }
    const float share = 1.0f / static_cast<float>(sample + 1);
    if (!has(pixel)) {
      const std::array<float, 4> was = previous();
      for (size_t i = 0; i < 4; ++i) out[i] = was[i] + (value[i] - was[i]) * share;
      return out;
    }
    std::array<float, 4> sum = sums_.load<std::array<float, 4>>(at);
    for (size_t i = 0; i < 4; ++i) {
      sum[i] += value[i];
      out[i] = sum[i] * share;
    }
    sums_.store(at, sum);
    return out;
  }

 private:
  bool has(UINT64 pixel) const { return pixel < pixels_; }

  ViewWriter sums_;
  UINT64 pixels_ = 0;  // the pixels the bound sums cover
};

// The element outputs a frame dispatch has bound, found once: Additional
// (u29, four floats: self-illumination plus background, which the
// denoiser leaves out of what it filters, and the coverage), Lighting, GI,
// Reflection, Specular, Refraction and Atmosphere (u81 to u86), Diffuse
// Filter (u87) and Background (u55), three floats a pixel: Self-Illumination
// is read back as Additional less Background. Each holds the mean over the pixel's samples, sample
// index 0 starting it afresh. Only the bound ones are read and written: a
// still that saves no elements stores none.
class PathElementOutputs {
 public:
  explicit PathElementOutputs(const Bindings& b);
  bool any() const { return any_; }
  void store(UINT64 pixel, UINT sample, const PathElements& e, float coverage) const;

 private:
  // The light outputs, then Diffuse Filter; none where unbound.
  std::array<std::optional<ViewWriter>, 7> light_;
  std::optional<ViewWriter> additional_;
  std::optional<ViewWriter> background_;
  bool any_ = false;
  ElementSums sums_;
};

}  // namespace gpu::shaders
