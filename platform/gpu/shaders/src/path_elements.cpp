#include "gpu/path_elements.h"

#include "gpu/kernels.h"
#include "gpu/surface_model.h"

namespace gpu::shaders {
namespace {

constexpr UINT kAdditionalOutput = kPathElementRegisters[0], kDiffuseFilterOutput = kPathElementRegisters[7];
// Lighting, GI, Reflection, Specular, Refraction, Atmosphere.
constexpr std::array<UINT, 6> kLightOutputs{kPathElementRegisters[1], kPathElementRegisters[2],
                                            kPathElementRegisters[3], kPathElementRegisters[4],
                                            kPathElementRegisters[5], kPathElementRegisters[6]};
constexpr std::array<PathElement, 6> kLightOutputElements{PathElement::Lighting,   PathElement::GI,
                                                          PathElement::Reflection, PathElement::Specular,
                                                          PathElement::Refraction, PathElement::Atmosphere};
constexpr size_t kDiffuseFilterIndex = kLightOutputs.size();

// The running mean after `sample` + 1 samples.
template <class T>
T meanWith(const T& previous, const T& value, UINT sample) {
  T out = previous;
  const float share = 1.0f / static_cast<float>(sample + 1);
  for (size_t i = 0; i < out.size(); ++i) out[i] += (value[i] - out[i]) * share;
  return out;
}

using Three = std::array<float, 3>;
using Four = std::array<float, 4>;

Three three(const float3& c) { return {c.x, c.y, c.z}; }

}  // namespace

PathElementOutputs::PathElementOutputs(const Bindings& b) {
  for (size_t i = 0; i < kLightOutputs.size(); ++i) bound_[i] = outputBound(b, kLightOutputs[i]);
  bound_[kDiffuseFilterIndex] = outputBound(b, kDiffuseFilterOutput);
  additional_ = outputBound(b, kAdditionalOutput);
  any_ = additional_;
  for (const bool on : bound_) any_ = any_ || on;
}

void PathElementOutputs::store(const Bindings& b, UINT64 pixel, UINT sample, const PathElements& e,
                               float coverage) const {
  const auto write = [&](UINT reg, const Three& value) {
    b.store(reg, pixel, sample == 0 ? value : meanWith(b.load<Three>(kUav, reg, pixel), value, sample));
  };
  for (size_t i = 0; i < kLightOutputs.size(); ++i)
    if (bound_[i]) write(kLightOutputs[i], three(e.light[static_cast<size_t>(kLightOutputElements[i])]));
  if (bound_[kDiffuseFilterIndex]) write(kDiffuseFilterOutput, three(e.diffuseFilter));
  if (additional_) {
    const float3 c = e.light[static_cast<size_t>(PathElement::SelfIllumination)] +
                     e.light[static_cast<size_t>(PathElement::Background)];
    const Four value{c.x, c.y, c.z, coverage};
    b.store(kAdditionalOutput, pixel,
            sample == 0 ? value : meanWith(b.load<Four>(kUav, kAdditionalOutput, pixel), value, sample));
  }
}

bool outputBound(const Bindings& b, UINT reg) { return b.bufferElements(kUav, reg) > 0; }

float3 PathElements::sum() const {
  float3 total{};
  for (const float3& e : light) total = total + e;
  return total;
}

PathElement indirectElement(const BsdfSample& b) {
  if (b.diffuse) return PathElement::GI;
  return b.transmitted ? PathElement::Refraction : PathElement::Reflection;
}

}  // namespace gpu::shaders
