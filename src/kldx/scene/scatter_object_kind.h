#pragma once
// The scatter object kind as the scene uses it: the scatter library makes
// the objects and fills them from their scatter plug-ins. It lives above
// the scene, so the scene reaches it through this role, and the objects
// reach the scene's instances through `ScatterScene`.
#include <array>
#include <cstdint>
#include <vector>

#include "kldx/objects/movable_uid.h"
#include "kldx/param_readers.h"
#include "kutils/vector.h"

namespace kldx {

class MovableObject;
class ObjectScene;
struct PropertyCopyContext;

// A top-level instance's triangles as a scatter target reads them.
struct ScatterInstanceMesh {
  KUtils::Transform world{KUtils::Matrix::identity(), {}};
  // Corners in the instance's own space.
  std::vector<std::array<KUtils::Vector, 3>> triangles;
};

// What a scatter object asks of the scene: its targets' triangles and new
// instances of its models' geometry. The GPU scene implements it.
class ScatterScene {
 public:
  virtual ObjectScene& objects() = 0;
  // False for an id without an instance or whose geometry holds no
  // triangles the CPU can read.
  virtual bool instanceMesh(int32_t instance, ScatterInstanceMesh& out) = 0;
  // The local bounds of the instance's geometry and its world transform.
  virtual bool instanceBounds(int32_t instance, BoundingBox& local, KUtils::Transform& world) = 0;
  // A new visible instance of the source instance's geometry and material
  // at `world`; -1 when the source is unknown.
  virtual int32_t addInstanceOf(int32_t source, const KUtils::Transform& world) = 0;

 protected:
  ~ScatterScene() = default;
};

class ScatterObjectKind {
 public:
  // A new scatter object at `node`; the caller attaches it to the node.
  virtual MovableObject* createObject(ScatterScene& scene, MovableUID node) = 0;
  // Sets the object's properties from its scatter plug-in's parameters.
  virtual void loadPluginParams(MovableObject& object, RendererPlugin* plugin, const PropertyCopyContext& context) = 0;

 protected:
  ~ScatterObjectKind() = default;
};

}  // namespace kldx
