#pragma once
// Removal from the scene: objects with their descendants, instances and
// animation sequences, the structures no instance uses any more and the
// loaded files none of whose structures is used. Scene owns one
// (`Scene::removal`); the object layer's orphan collection goes through it.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "kldx/object_ids.h"
#include "kldx/objects/transforms/movable_uid.h"

namespace kldx {

class BLASWrapper;
class MovableObject;
class Scene;

class SceneRemoval {
 public:
  explicit SceneRemoval(Scene& scene) : scene_(scene) {}
  SceneRemoval(const SceneRemoval&) = delete;
  SceneRemoval& operator=(const SceneRemoval&) = delete;

  // Loaded files by path (scene_removal.cpp).
  using AssetNameSet = std::unordered_set<std::string>;
  // The lights' unit meshes stay whatever a removal asks.
  bool isBuiltInGeometry(const BLASWrapper* geometry) const;
  // Drops a structure about to be released from the scene's sets of
  // structures to build, displace and mark moving.
  void forgetStructure(BLASWrapper* geometry);
  // Forgets a structure no instance uses and releases it; one of a file
  // that is released as a whole goes to `assets` (may be null) instead.
  void releaseGeometry(BLASWrapper* geometry, AssetNameSet* assets);
  // releaseGeometry for a structure just left without any use.
  void releaseIfUnused(BLASWrapper* geometry, AssetNameSet& assets);
  // Deletes an object, with its descendants when `withChildren`; `ids` then
  // holds the deleted ids that came from the scene file, whose deletion must
  // be recorded.
  void deleteObjects(MovableUID id, bool withChildren, ObjectIdTable& ids);
  // Releases every listed file none of whose structures is used any more.
  void releaseUnusedAssets(const AssetNameSet& assets);
  // What a node taken out of the tree leaves: the hover, its change mark,
  // its object (a light stays with its slot, which its caller gives back)
  // and its graph connections.
  void discardRemovedNode(MovableUID id, MovableObject* object);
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
  Scene& scene_;
};

}  // namespace kldx
