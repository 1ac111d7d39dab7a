#pragma once
// What clippers, decals and multimattes ask of the scene beyond what every
// scene object asks: the top-level structure's include/exclude sets, the
// scene's clipper flag and the placement of decal boxes. The GPU scene
// implements these; tests implement them with fakes.

#include <cstdint>

#include "kldx/objects/include_exclude_list.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kutils/maths/vector.h"

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

// What the kinds' loading and declarations take.
class PropertyDescriptionsManager;
using RendererPlugin = KUtils::KeloPlugin;
struct PropertyCopyContext;

class ObjectScene;
struct DecalRecord;
struct InstanceAttributes;

class ListedObjectScene {
 public:
  virtual ObjectScene& objects() = 0;
  virtual IncludeExcludeSets& includeExcludeSets() = 0;

 protected:
  ~ListedObjectScene() = default;
};

class ClipperScene : public ListedObjectScene {
 public:
  // The "Clipper data" buffer is rebuilt at the next frame.
  virtual void setClippersChanged() = 0;

 protected:
  ~ClipperScene() = default;
};

}  // namespace kldx
