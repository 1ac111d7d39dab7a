/*
 * Writes the elements of a path's light to separate output buffers, each averaged over the
 * samples. PathElementOutputs notes at construction which outputs are bound, and its store then
 * touches only those. The means are formed through ElementSums, which keeps one four-channel sum
 * per pixel and slot.
 */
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
// Entry i is the element written to kLightOutputs[i] and summed in slot i, so both tables must
// keep the same order.
constexpr std::array<PathElement, 6> kLightOutputElements{PathElement::Lighting,   PathElement::GI,
                                                          PathElement::Reflection, PathElement::Specular,
                                                          PathElement::Refraction, PathElement::Atmosphere};
// The diffuse filter's flag follows the six light outputs, at bound_[6].
constexpr size_t kDiffuseFilterIndex = kLightOutputs.size();

using Three = std::array<float, 3>;
using Four = std::array<float, 4>;

Three three(const float3& c) { return {c.x, c.y, c.z}; }

}  // namespace

// The integer division counts whole pixels only; a buffer without elements gives zero.
ElementSums::ElementSums(const Bindings& b) : pixels_(b.bufferElements(kUav, kRegister) / kPerPixel) {}

std::array<float, 4> ElementSums::loadSum(const Bindings& b, UINT64 pixel, UINT slot) const {
  return b.load<std::array<float, 4>>(kUav, kRegister, pixel * kPerPixel + slot);
}

void ElementSums::storeSum(const Bindings& b, UINT64 pixel, UINT slot, const std::array<float, 4>& sum) const {
  b.store(kRegister, pixel * kPerPixel + slot, sum);
}

PathElementOutputs::PathElementOutputs(const Bindings& b) : sums_(b) {
  for (size_t i = 0; i < kLightOutputs.size(); ++i) bound_[i] = outputBound(b, kLightOutputs[i]);
  bound_[kDiffuseFilterIndex] = outputBound(b, kDiffuseFilterOutput);
  additional_ = outputBound(b, kAdditionalOutput);
  any_ = additional_;
  for (const bool on : bound_) any_ = any_ || on;
}

void PathElementOutputs::store(const Bindings& b, UINT64 pixel, UINT sample, const PathElements& e,
                               float coverage) const {
  // Sums have four channels but these outputs three: the fourth goes in as zero and is dropped
  // again when the mean is stored.
  const auto write = [&](UINT reg, UINT slot, const Three& value) {
    const Four mean = sums_.mean(b, pixel, slot, sample, Four{value[0], value[1], value[2], 0.0f}, [&] {
      const Three was = b.load<Three>(kUav, reg, pixel);
      return Four{was[0], was[1], was[2], 0.0f};
    });
    b.store(reg, pixel, Three{mean[0], mean[1], mean[2]});
  };
  for (size_t i = 0; i < kLightOutputs.size(); ++i) {
    if (bound_[i]) {
      write(kLightOutputs[i], static_cast<UINT>(i), three(e.light[static_cast<size_t>(kLightOutputElements[i])]));
    }
  }
  if (bound_[kDiffuseFilterIndex]) write(kDiffuseFilterOutput, ElementSums::kDiffuseFilter, three(e.diffuseFilter));
  if (additional_) {
    // These two elements have no output of their own and share this one, with the coverage
    // averaged in the fourth channel.
    const float3 c = e.light[static_cast<size_t>(PathElement::SelfIllumination)] +
                     e.light[static_cast<size_t>(PathElement::Background)];
    b.store(kAdditionalOutput, pixel,
            sums_.mean(b, pixel, ElementSums::kAdditional, sample, Four{c.x, c.y, c.z, coverage},
                       [&] { return b.load<Four>(kUav, kAdditionalOutput, pixel); }));
  }
}

bool outputBound(const Bindings& b, UINT reg) { return b.bufferElements(kUav, reg) > 0; }

// Adds up the light elements alone; the diffuse filter is kept apart and does not count.
float3 PathElements::sum() const {
  float3 total{};
  for (const float3& e : light) total = total + e;
  return total;
}

// Diffuse is tested first, so a sample both diffuse and transmitted counts as GI, not Refraction.
PathElement indirectElement(const BsdfSample& b) {
  if (b.diffuse) return PathElement::GI;
  return b.transmitted ? PathElement::Refraction : PathElement::Reflection;
}

}  // namespace gpu::shaders
