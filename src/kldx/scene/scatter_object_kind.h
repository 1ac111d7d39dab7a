#pragma once
// The scatter object kind as the scene uses it: the scatter library makes
// the objects and fills them from their scatter plug-ins. It lives above
// the scene, so the scene reaches it through this role.
#include "kldx/objects/movable_uid.h"
#include "kldx/param_readers.h"

namespace kldx {

class MovableObject;
class ObjectScene;
struct PropertyCopyContext;

class ScatterObjectKind {
 public:
  // A new scatter object at `node`; the caller attaches it to the node.
  virtual MovableObject* createObject(ObjectScene& scene, MovableUID node) = 0;
  // Sets the object's properties from its scatter plug-in's parameters.
  virtual void loadPluginParams(MovableObject& object, RendererPlugin* plugin, const PropertyCopyContext& context) = 0;

 protected:
  ~ScatterObjectKind() = default;
};

}  // namespace kldx
