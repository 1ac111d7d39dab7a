#pragma once
// Removal from the scene: objects with their descendants, instances and
// animation sequences, the structures no instance uses any more and the
// loaded files none of whose structures is used. Scene owns one
// (`Scene::removal`); the object layer's orphan collection goes through it.

#include <cstdint>
#include <memory>

#include "kldx/accel/orphan_geometry.h"
#include "kldx/object_ids.h"
#include "kldx/movable_uid.h"
#include "kldx/scene/live_link/scene_live_link_roles.h"

namespace kldx {

class BLASWrapper;
class Graph;
class LiveInstancers;
class MovableObject;
class MovingInstanceTracker;
class ObjectScene;
class SceneDecals;
class SceneGizmoLayer;
class SceneLightSet;
class SceneLights;
class SceneTopLevel;
class TransformTree;
struct LoadedAsset;
struct SceneChanges;
struct SceneDevices;
struct SceneFrameState;
struct SceneHubData;
struct SceneLoadRecords;
struct SceneRoles;
struct SceneTimeline;

// What a removal reaches: the tree and graph the objects leave, the
// records of changes, frames, loads and the timeline that name them, the
// top level and lights that hold their instances, the decals' unit box
// (built in, never released), the gizmo layer and the ids of the hovered
// object and the active and original cameras.
struct RemovalTargets {
  TransformTree& tree;
  Graph& graph;
  ObjectScene& objects;
  SceneDevices& devices;
  SceneChanges& changes;
  SceneFrameState& frame;
  SceneLoadRecords& loads;
  SceneTimeline& timeline;
  const SceneRoles& roles;
  SceneHubData& hub;
  int32_t sceneIndex;
  const std::unique_ptr<SceneLights>& lights;
  const std::unique_ptr<SceneTopLevel>& mainTopLevel;
  const std::unique_ptr<LiveInstancers>& liveInstancers;
  const std::unique_ptr<MovingInstanceTracker>& movingInstances;
  const SceneDecals& decals;
  SceneGizmoLayer& gizmoLayer;
  MovableUID& hoveredObject;
  MovableUID& activeCamera;
  MovableUID& originalCamera;
};

class SceneRemoval final : public ObjectRelease {
 public:
  explicit SceneRemoval(const RemovalTargets& targets) : targets_(targets) {}
  SceneRemoval(const SceneRemoval&) = delete;
  SceneRemoval& operator=(const SceneRemoval&) = delete;

  using AssetNameSet = ObjectRelease::AssetNameSet;
  // The lights' unit meshes stay whatever a removal asks.
  bool isBuiltInGeometry(const BLASWrapper* geometry) const;
  // Drops a structure about to be released from the scene's sets of
  // structures to build, displace and mark moving.
  void forgetStructure(BLASWrapper* geometry);
  // Forgets a structure no instance uses and releases it; one of a file
  // that is released as a whole goes to `assets` (may be null) instead.
  void releaseGeometry(BLASWrapper* geometry, AssetNameSet* assets) override;
  // releaseGeometry for a structure just left without any use.
  void releaseIfUnused(BLASWrapper* geometry, AssetNameSet& assets);
  // Deletes an object, with its descendants when `withChildren`; `ids` then
  // holds the deleted ids that came from the scene file, whose deletion must
  // be recorded.
  void deleteObjects(MovableUID id, bool withChildren, ObjectIdTable& ids);
  // Releases every listed file none of whose structures is used any more.
  void releaseUnusedAssets(const AssetNameSet& assets);
  // Takes `asset`'s record out of the loaded files by path and by id and
  // keeps its own resolver among the retired ones.
  void retireAsset(const std::shared_ptr<LoadedAsset>& asset);
  // The object layer's orphans: a geometry that lost its last use is named
  // in `names` (the built-in ones never are) and leaves the pending builds;
  // dropping releases the named ones still unused, with the files that then
  // hold nothing used.
  void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names);
  void dropOrphanGeometry(const OrphanGeometry& names);
  // What a node taken out of the tree leaves: the hover, its change mark,
  // its object (a light stays with its slot, which its caller gives back)
  // and its graph connections.
  void discardRemovedNode(MovableUID id, MovableObject* object) override;
  // Deletes an object taken from the tree with its instances and animation
  // sequences; lights stay with their slots.
  void deleteObject(MovableObject* object);
  // Releases the tree's objects, lights and instancer copies and empties
  // the tree, for a clear and for a live link's reload into the scene alike.
  // `emptyTopLevel` (the clear) empties the top-level structure with its
  // structures; otherwise the instances the nodes and copies drew are
  // removed, with the geometry no instance uses any more, and the loaded
  // files stay.
  void releaseTreeContent(bool emptyTopLevel);
  // Drops what names an id of the tree about to be cleared, whose ids the
  // next content takes again: the selection and the gizmos' targets, the
  // hovered object, the change marks, the moved cameras, the multimatte
  // group and the active and original cameras.
  void forgetTreeIds();

 private:
  // The scene's own light set; null when another serves the lights.
  SceneLightSet* ownLights() const;

  RemovalTargets targets_;
};

}  // namespace kldx
