/*
 * Works out the light sample count and alternates the reservoir slot between frames.
 */
#include "rtxdi_frame_state.h"

#include <algorithm>
#include <cmath>

namespace kldx {

// 1000 lights give 8 + 4 = 12 samples; from 10000 on the result stays at 16.
int rtxdiInitialLightSamples(int64_t localLights) {
  const auto base = static_cast<int>(std::clamp<int64_t>(localLights, 4, 8));
  const double hundreds = std::max(1.0, static_cast<double>(localLights) / 100.0);
  return base + static_cast<int>(std::min(8.0, 4.0 * std::log10(hundreds)));
}

// With reuse on, the slots after a reset run 0, 1, 0, 1; with it off, the slot stays where it is.
ReservoirChoice ReservoirSlot::next(bool temporalReuse) {
  if (stored_ < 0) {
    stored_ = 1;
    return {false, 0, true};
  }
  const ReservoirChoice choice{temporalReuse, stored_, stored_ == 0};
  if (temporalReuse) stored_ ^= 1;
  return choice;
}

}  // namespace kldx
