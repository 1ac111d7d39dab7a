/*
 * Splits a path's result into separate per-element images and keeps a mean over samples for each.
 * The constructor opens a writer for each output register that has a buffer bound. For every pixel
 * and sample, store() then passes the values through the shared sums and writes back the mean they
 * return. Outputs left unbound are skipped.
 */
#include "gpu/path/path_elements.h"

#include "gpu/graph/surface_model.h"
#include "gpu/view_readers.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kAdditionalOutput = kPathElementRegisters[0], kDiffuseFilterOutput = kPathElementRegisters[7],
               kBackgroundOutput = kPathElementRegisters[8];
// Lighting, GI, Reflection, Specular, Refraction, Atmosphere.
constexpr std::array<UINT, 6> kLightOutputs{kPathElementRegisters[1], kPathElementRegisters[2],
                                            kPathElementRegisters[3], kPathElementRegisters[4],
                                            kPathElementRegisters[5], kPathElementRegisters[6]};
// Entry i pairs with kLightOutputs[i], and i is also the slot handed to the sums, so both arrays
// must keep the same order: i = 1 sends GI to kPathElementRegisters[2].
constexpr std::array<PathElement, 6> kLightOutputElements{PathElement::Lighting,   PathElement::GI,
                                                          PathElement::Reflection, PathElement::Specular,
                                                          PathElement::Refraction, PathElement::Atmosphere};
// The diffuse filter's writer sits just after the six lights in light_, at index 6.
constexpr size_t kDiffuseFilterIndex = kLightOutputs.size();

using Three = std::array<float, 3>;
using Four = std::array<float, 4>;

Three three(const float3& c) { return {c.x, c.y, c.z}; }

}  // namespace

// pixels_ is computed from sums_, so sums_ has to be declared first in the class.
ElementSums::ElementSums(const Bindings& b) : sums_(b, kRegister), pixels_(sums_.bufferElements() / kPerPixel) {}

PathElementOutputs::PathElementOutputs(const Bindings& b) : sums_(b) {
  const auto bind = [&](std::optional<ViewWriter>& out, UINT reg) {
    if (outputBound(b, reg)) out.emplace(b, reg);
    any_ = any_ || out;
  };
  for (size_t i = 0; i < kLightOutputs.size(); ++i) bind(light_[i], kLightOutputs[i]);
  bind(light_[kDiffuseFilterIndex], kDiffuseFilterOutput);
  bind(additional_, kAdditionalOutput);
  bind(background_, kBackgroundOutput);
}

void PathElementOutputs::store(UINT64 pixel, UINT sample, const PathElements& e, float coverage) const {
  const auto write = [&](const ViewWriter& out, UINT slot, const Three& value) {
    const Four mean = sums_.mean(pixel, slot, sample, Four{value[0], value[1], value[2], 0.0f}, [&] {
      // The sums work on four channels but these outputs hold three, so the fourth is padded with
      // zero and dropped on store.
      const Three was = out.load<Three>(pixel);
      return Four{was[0], was[1], was[2], 0.0f};
    });
    out.store(pixel, Three{mean[0], mean[1], mean[2]});
  };
  for (size_t i = 0; i < kLightOutputs.size(); ++i) {
    if (light_[i]) {
      write(*light_[i], static_cast<UINT>(i), three(e.light[static_cast<size_t>(kLightOutputElements[i])]));
    }
  }
  if (light_[kDiffuseFilterIndex]) write(*light_[kDiffuseFilterIndex], ElementSums::kDiffuseFilter, three(e.diffuseFilter));
  const float3& background = e.light[static_cast<size_t>(PathElement::Background)];
  if (background_) write(*background_, ElementSums::kBackground, three(background));
  if (additional_) {
    // Background light goes in here as well as into its own output, so adding the two images would
    // count it twice.
    const float3 c = e.light[static_cast<size_t>(PathElement::SelfIllumination)] + background;
    additional_->store(pixel, sums_.mean(pixel, ElementSums::kAdditional, sample, Four{c.x, c.y, c.z, coverage},
                                         [&] { return additional_->load<Four>(pixel); }));
  }
}

bool outputBound(const Bindings& b, UINT reg) { return b.bufferElements(kUav, reg) > 0; }

float3 PathElements::sum() const {
  float3 total{};
  for (const float3& e : light) total = total + e;
  return total;
}

// Diffuse is tested first, so a diffuse sample that is also transmitted counts as GI, not
// Refraction.
PathElement indirectElement(const BsdfSample& b) {
  if (b.diffuse) return PathElement::GI;
  return b.transmitted ? PathElement::Refraction : PathElement::Reflection;
}

}  // namespace gpu::shaders
