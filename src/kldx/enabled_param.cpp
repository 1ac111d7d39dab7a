/*
 * Finds the "enabled" property of the object with a given id, answering null as soon as the core,
 * the object or its property list is missing.
 */
#include "kldx/enabled_param.h"

#include "kldx/movable_object.h"
#include "kldx/scene.h"
#include "kldx/tirsel_core.h"
#include "kldx/transform_tree.h"
#include "props/kldx_property.h"

namespace kldx {

Property* getEnabledParam(TirselCore* core, int32_t id) {
  if (!core) return nullptr;
  MovableObject* const object = core->scene().transformTree().getObject(id);
  if (!object) return nullptr;
  PropertyList* const list = object->properties();
  return list ? list->find("enabled") : nullptr;
}

}  // namespace kldx
