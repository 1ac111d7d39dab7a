#pragma once
// The engine input of one scatter object: its settings, the triangles of
// the instances on its "targets" slot, its splines, the models on its
// "models" slot (with their children when asked), the look-at focus and
// the instance overrides, all in the engine's z-up frame.
#include <cstdint>
#include <utility>
#include <vector>

#include "harnel/maths.h"
#include "kldx/scene/objects/scatter_object_kind.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/object/scatter_axis_swap.h"
#include "scatter/object/scatter_geometry_conversion.h"

namespace kldx {

class ScatterObject;

struct GatheredScatterInput {
  Harnel::Scatter::InputData input;
  ScatterAxisSwap swap;
  // The instance overrides to set on the engine: instance id, transform.
  std::vector<std::pair<uint64_t, Harnel::AffineTm>> overrides;
  // The rectangle the targets' mapping coordinates cover.
  ScatterBakeRect bakeRect;
};

GatheredScatterInput gatherScatterInput(ScatterObject& object, ScatterScene& scene);

// The curve of `points` (x, y) with the interpolation held to 0..4; the
// flat curve through (0, 1) and (1, 1) without points.
Harnel::Curve buildCurve(const KUtils::SharedArray<KUtils::Vector>& points, int32_t interpolation);

Harnel::AffineTm toAffineTm(const KUtils::Transform& t);
Harnel::AffineTm toAffineTm(const KUtils::TraceTransform& t);
KUtils::Transform toSceneTransform(const Harnel::AffineTm& tm);

}  // namespace kldx
