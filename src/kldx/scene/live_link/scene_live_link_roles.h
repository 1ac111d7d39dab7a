#pragma once
// What a live-link batch needs of the scene beyond its records and the
// areas below the live link: the scene's own steps, the editing, timeline,
// environment and frame-update areas above it, and the loading helpers the
// scene makes over itself. Scene hands each to `SceneLiveLinkUpdate`.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/convert/nodes/user_attributes.h"
#include "kldx/object_ids.h"
#include "kldx/movable_uid.h"

class Plugin;

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

using RendererPlugin = KUtils::KeloPlugin;

class BLASWrapper;
class KeloPluginMap;
class LiveLinkRecords;
class MaterialManager;
class MovableObject;
class SceneGeometryLoading;
class SceneNodeObjects;
struct LoadContext;

// Releases what a removal leaves: a structure no instance uses, and a node
// already taken out of the tree.
class ObjectRelease {
 public:
  // Loaded files by path.
  using AssetNameSet = std::unordered_set<std::string>;
  // Forgets a structure no instance uses and releases it; one of a file
  // that is released as a whole goes to `assets` (may be null) instead.
  virtual void releaseGeometry(BLASWrapper* geometry, AssetNameSet* assets) = 0;
  // What a node taken out of the tree leaves: the hover, its change mark,
  // its object and its graph connections.
  virtual void discardRemovedNode(MovableUID id, MovableObject* object) = 0;

 protected:
  ~ObjectRelease() = default;
};

// Replaces objects' transforms through the tree, their instances, lights
// and cameras following.
class TransformReplacement {
 public:
  virtual void replaceTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform,
                                     ChildPropagation propagation, TransformType type) = 0;

 protected:
  ~TransformReplacement() = default;
};

// The conversions of a batch as a load makes them: the live-link asset,
// instancer expansions, the node objects and geometry the scene's loaders
// make over the scene, the environment, the cameras and the records of what
// nodes became.
class LiveLinkConversionSteps {
 public:
  // A new live-link record in place of the last one, which is retired.
  virtual void createLiveLinkAsset() = 0;
  // Expands a live link's instancer again under its instancer id `id` (-1:
  // a new one).
  virtual void expandInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context) = 0;
  // The converters of decals, clippers, fur and the rest a load makes.
  virtual std::unique_ptr<SceneNodeObjects> makeNodeObjects() = 0;
  // The geometry loading of `context`; null without the load structures or
  // the task manager.
  virtual std::unique_ptr<SceneGeometryLoading> makeGeometryLoading(LoadContext& context) = 0;
  // The material manager that converts plug-ins; null when there is none.
  virtual MaterialManager* materialConverter() = 0;
  // The strings the user attributes are read with.
  virtual UserAttributeStrings userAttributeStrings() = 0;
  // The dome lights and the environment fog of `plugins`, converted again.
  virtual void loadEnvironment(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up) = 0;
  // Makes `id` the active camera; the render camera takes its settings.
  virtual void setActiveCamera(MovableUID id) = 0;
  // Copies the active camera's settings into the render camera.
  virtual void syncRenderCamera() = 0;
  // Records each converted node plug-in with its instance and tree node,
  // and the mesh it names with the structure its instance draws.
  virtual void recordConvertedNodes(const std::unordered_map<Plugin*, int32_t>& nodes, LiveLinkRecords& records) = 0;
  // Records the geometry a node plug-in names with the structure of
  // `instance`.
  virtual void recordNodeMesh(const Plugin* node, int32_t instance, LiveLinkRecords& records) = 0;

 protected:
  ~LiveLinkConversionSteps() = default;
};

// What follows a batch in time: the scene time, the displaced structures of
// a changed or deleted texture, and the animated meshes and image sequences
// at the host's frame.
class LiveLinkFrameSteps {
 public:
  // Evaluates the animation at `seconds` for the categories of `mask`.
  virtual uint32_t setAnimationTime(double seconds, uint32_t mask) = 0;
  // The structures displaced by the texture `texture` are displaced anew
  // (`forced`: even when not animated), or no longer followed by it.
  virtual void markDisplacedBy(int32_t texture, bool forced) = 0;
  // The animated meshes and image sequences at `seconds` (`frame` for the
  // sequences); whether anything changed. New structures join `built`.
  virtual bool updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built, int32_t frame) = 0;

 protected:
  ~LiveLinkFrameSteps() = default;
};

}  // namespace kldx
