#pragma once
// The scatter object of a scene (kind 2): its property list made from the
// "Scatter" group, the viewer properties in its slot record, and the graph
// slots of its scene links. It holds the settings only: it does not
// generate instances yet.
#include "kldx/objects/movable_object.h"
#include "scatter/props/scatter_property_descs.h"

namespace kldx {

class ScatterObject final : public MovableObject {
 public:
  ScatterObject(ObjectScene& scene, MovableUID id);

  const ScatterPropertySlots& slots() const { return slots_; }

 private:
  ScatterPropertySlots slots_;
};

}  // namespace kldx
