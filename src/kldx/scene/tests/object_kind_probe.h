#pragma once
// A scene object of any kind with one switch, "enabled": what the scene
// reads of objects by their kind, without the object's own behaviour.
#include <cstddef>
#include <cstdint>

#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/object_properties.h"
#include "kldx/scene/scene.h"

namespace kldx_test {

struct ObjectKindProbeProperties {
  kldx::Property* enabled = nullptr;
};

class ObjectKindProbe final : public ObjectKindProbeProperties, public kldx::MovableObject {
 public:
  ObjectKindProbe(int32_t kind, kldx::Scene& scene, kldx::MovableUID id)
      : MovableObject(kind, scene, id, probeGroup(scene.propertyDescriptions()),
                      static_cast<ObjectKindProbeProperties*>(this), {}) {}

 private:
  static KUtils::PooledStringRef probeGroup(kldx::PropertyDescriptionsManager& manager) {
    const kldx::PropertyRow rows[] = {
        kldx::PropertyRow("enabled", offsetof(ObjectKindProbeProperties, enabled), kldx::Variant(true))};
    return kldx::declareObjectProperties(manager, "ObjectKindProbe", rows);
  }
};

}  // namespace kldx_test
