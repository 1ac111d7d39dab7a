#pragma once
// The scatter object of a scene (kind 2): its property list made from the
// "Scatter" group, the viewer properties in its slot record, and the graph
// slots of its scene links. Each regeneration runs a new engine over the
// triangles of the connected targets and places one top-level instance of
// a connected model's geometry per generated instance.
#include "harnel/containers.h"
#include "kldx/objects/movable_object.h"
#include "kldx/scene/scatter_object_kind.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/props/scatter_property_descs.h"

namespace kldx {

// The slot record is a base so that it is made before the object's
// properties fill it.
class ScatterObject final : private ScatterPropertySlots, public MovableObject {
 public:
  ScatterObject(ScatterScene& scene, MovableUID id);

  const ScatterPropertySlots& slots() const { return *this; }
  // The engine of the last generation; null before it or while the
  // library is stopped.
  const Harnel::Scatter::IScatterCore* engine() const { return engine_.get(); }

  void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) override;

 private:
  ScatterScene& scatterScene_;
  Harnel::SharedPtr<Harnel::Scatter::IScatterCore> engine_;
};

}  // namespace kldx
