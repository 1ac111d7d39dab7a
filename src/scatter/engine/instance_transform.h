#pragma once
// An instance's world transform from its record and the transform
// settings: scale, rotation and translation ranges (random, stepped and
// mapped), the frame of the surface normal and tangent with the normal
// alignment, and the look-at turn.
#include "harnel/maths.h"
#include "scatter/engine/cached_config.h"
#include "scatter/engine/engine_records.h"

namespace Harnel::Scatter {

// The value of a range for a random triple `q` and an optional map triple
// `m`; `neutral` is what a map amount of 0 gives (RandomAmount).
Dir rangeValue(const RangeCachedConfig& range, Dir q, const Optional<Dir>& m, float neutral, bool uniform);

// A local point p of the model lands at position + F·(t + L·(pivotTm·p)).
AffineTm computeInstanceTransform(const InstanceData& instance, const TransformsCachedConfig& config,
                                  const AffineTm& pivotTm);

}  // namespace Harnel::Scatter
