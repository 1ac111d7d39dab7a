#pragma once
// The chain's choice of denoiser and render resolution: the denoiser types,
// the fallbacks when a back-end is missing, and the upscaler presets with
// their render-resolution divisors.
#include <cstdint>

#include "kldx/hub/core_settings.h"
#include "kldx/hub/frames/frame_setup.h"

namespace kldx {

// The interactive types are usesInteractiveDenoiser's, the DLSS types
// usesRayReconstruction's.
bool isOptixType(int32_t type);
bool isIntelType(int32_t type);

// Which back-ends could be set up on this machine.
struct DenoiserAvailability {
  bool optix = false;
  bool intel = false;
  bool intelCpuOnly = false;
  bool dlss = false;
};

// The type that runs for `requested`, falling back through the back-ends
// that exist.
int32_t effectiveDenoiserType(int32_t requested, const DenoiserAvailability& available, bool offline);

// The render-resolution divisor of an upscaler preset; 1 for an unknown one.
float getUpscaleFactor(int32_t preset);
// The first preset of 0, 1, 2, 3, 5 whose divisor lies within 0.1 of
// `ratio`, else 5 (native resolution).
int32_t chooseUpscalerPreset(float ratio);

}  // namespace kldx
