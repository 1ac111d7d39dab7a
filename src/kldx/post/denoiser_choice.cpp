/*
 * Picks the denoiser type that can run on the machine and maps upscaler presets to
 * render-resolution divisors and back, in plain functions that keep no state.
 */
#include "kldx/post/denoiser_choice.h"

#include <array>
#include <cmath>

namespace kldx {

bool isOptixType(int32_t type) {
  return type == DenoiserType::kOptix || type == DenoiserType::kOptixFromFirstSample ||
         type == DenoiserType::kRayReconstructionFromFirstSample;
}
bool isIntelType(int32_t type) { return type == DenoiserType::kIntel || type == DenoiserType::kIntelFromFirstSample; }

int32_t effectiveDenoiserType(int32_t type, const DenoiserAvailability& available, bool offline) {
  using namespace DenoiserType;
  // The order of these tests matters, since a later one catches what an earlier one picks: with no
  // back-end at all, kRayReconstruction becomes kOptix, then kIntel, then kInteractive.
  if (type == kRayReconstruction && (!available.dlss || offline)) type = kOptix;
  if (type == kRayReconstructionFromFirstSample && !available.optix) type = available.dlss ? kRayReconstruction : kIntel;
  if (type == kOptix && !available.optix) type = kIntel;
  if (type == kOptixFromFirstSample && !available.optix) type = kIntelFromFirstSample;
  if (isIntelType(type) && (!available.intel || (!offline && available.intelCpuOnly))) type = kInteractive;
  return type;
}
float getUpscaleFactor(int32_t preset) {
  static constexpr std::array<float, 6> kDivisors{2.0f, 1.724f, 1.5f, 3.0f, 1.0f, 1.0f};
  return preset >= 0 && preset < static_cast<int32_t>(kDivisors.size()) ? kDivisors[static_cast<size_t>(preset)]
                                                                          : 1.0f;
}

int32_t chooseUpscalerPreset(float ratio) {
  // Preset 4 is left out because it shares divisor 1.0 with 5. A ratio of 1.7 misses 2.0 by 0.3
  // but matches 1.724, giving preset 1.
  for (const int32_t preset : {0, 1, 2, 3, 5}) {
    if (std::fabs(getUpscaleFactor(preset) - ratio) < 0.1f) return preset;
  }
  return 5;
}

}  // namespace kldx
