#include "scatter/object/scatter_object.h"

#include "kldx/objects/object_scene.h"
#include "kldx/objects/property_callbacks.h"

namespace kldx {

ScatterObject::ScatterObject(ObjectScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kScatter, scene, id, createMorvoScatterPropertyDescs(scene.propertyDescriptions()),
                    &slots_, kScatterLinkSlots) {
  resetPropertiesToDefaults(*properties());
}

}  // namespace kldx
