/*
 * Walks from the core's scene through its transform tree to one object and looks up its "enabled"
 * property, giving null at the first missing step.
 */
#include "enabled_param.h"

#include "kldx/movable_object_view.h"
#include "kldx/scene_editing.h"
#include "kldx/core_editing.h"
#include "kldx/transform_tree_access.h"
#include "props/kldx_property.h"

namespace kldx {

Property* getEnabledParam(CoreEditing* core, int32_t id) {
  if (!core) return nullptr;
  MovableObjectView* const object = core->scene().transformTree().getObject(id);
  if (!object) return nullptr;
  PropertyList* const list = object->properties();
  return list ? list->find("enabled") : nullptr;
}

}  // namespace kldx
