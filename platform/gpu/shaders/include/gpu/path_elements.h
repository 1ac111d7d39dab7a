#pragma once
// The light-path render elements of one path: each contribution the path
// tracer adds to the beauty also goes to exactly one element, so that the
// elements of a pixel sum to its beauty. What the camera ray sees directly
// goes to Background (a miss) or Self-Illumination (emission, a light's
// body); direct light at the first hit splits into Lighting (its diffuse
// part) and Specular (the rest); everything later goes to the element of
// the first bounce's lobe: GI (diffuse), Reflection or Refraction. The
// light the scattering fog sends along the camera ray goes to Atmosphere
// (gpu/path_fog.h); what lies behind the fog reaches its element dimmed.
// The Diffuse Filter is the first hit's diffuse albedo, no light at all.
#include <array>
#include <cstdint>

#include "gpu/d3d12.h"
#include "gpu/shader_math.h"

namespace gpu {
class Bindings;
}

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
inline constexpr std::array<UINT, 8> kPathElementRegisters{29, 81, 82, 83, 84, 85, 86, 87};

// The element outputs a frame dispatch has bound, found once: Additional
// (u29, four floats: self-illumination plus background, and the coverage,
// whose sign tells the two apart on read-back), Lighting, GI, Reflection,
// Specular, Refraction and Atmosphere (u81 to u86) and Diffuse Filter (u87), three
// floats a pixel. Each holds the mean over the pixel's samples, sample
// index 0 starting it afresh.
class PathElementOutputs {
 public:
  explicit PathElementOutputs(const Bindings& b);
  bool any() const { return any_; }
  void store(const Bindings& b, UINT64 pixel, UINT sample, const PathElements& e, float coverage) const;

 private:
  std::array<bool, 7> bound_{};  // the light outputs, then Diffuse Filter
  bool additional_ = false;
  bool any_ = false;
};

}  // namespace gpu::shaders
