#pragma once
// The key values of a load's animated parameters: every registered
// parameter's key times copied into its sequence, then the parameter read
// at each key time, frame by frame.

#include <cstdint>
#include <functional>

#include "kldx/params/anim_param_registry.h"

namespace kldx {

// Reports (frames done, frames in all) after each sampled frame.
using AnimSamplingProgress = std::function<void(int32_t done, int32_t total)>;

// Fills the sequences of `registry`'s records; a parameter's key time in
// scene time units divided by `timeUnitsPerSecond` gives its sequence's in
// seconds (a value that is not a positive number counts as 1). Key times that are not finite are dropped. Over a
// span of more than a million frames only the frames that hold keys are
// visited. The records are released at the end; their sequences stay.
void sampleAnimation(AnimParamRegistry& registry, double timeUnitsPerSecond, const AnimSamplingProgress& progress);

}  // namespace kldx
