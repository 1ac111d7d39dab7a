#pragma once
// The engine input of one scatter object: its settings, the triangles of
// the instances on its "targets" slot and the models on its "models" slot,
// with conversions between the scene's and the engine's transforms.
#include <cstdint>
#include <vector>

#include "harnel/maths.h"
#include "kldx/scene/scatter_object_kind.h"
#include "scatter/engine/scatter_core.h"

namespace kldx {

class MovableObject;

struct GatheredScatterInput {
  Harnel::Scatter::InputData input;
  // Per model of the input, the top-level instance whose geometry it places.
  std::vector<int32_t> modelInstances;
};

GatheredScatterInput gatherScatterInput(MovableObject& object, ScatterScene& scene);

Harnel::AffineTm toAffineTm(const KUtils::Transform& t);
KUtils::Transform toSceneTransform(const Harnel::AffineTm& tm);

}  // namespace kldx
