#pragma once
// Edits of the scene's objects: visibility, materials and selection marks
// of their instance records, and their transforms through the tree (moved,
// rotated, scaled, replaced or translated). Scene owns one
// (`Scene::objectEdits`).

#include <cstdint>

#include "kldx/object_ids.h"
#include "kldx/movable_uid.h"
#include "kldx/scene/live_link/scene_live_link_roles.h"
#include "kutils/maths/vector.h"

namespace kldx {

class MovableUIDSet;
class ObjectScene;
class TransformTree;
struct Light;
struct SceneChanges;
struct SceneRoles;

class SceneObjectEdits final : public TransformReplacement {
 public:
  // `objects` hears of every object changed; the roles give the top level
  // placed in, the live link 2 session told of edits and the renderer
  // options.
  SceneObjectEdits(TransformTree& tree, ObjectScene& objects, SceneChanges& changes, const SceneRoles& roles)
      : tree_(tree), objects_(objects), changes_(changes), roles_(roles) {}
  SceneObjectEdits(const SceneObjectEdits&) = delete;
  SceneObjectEdits& operator=(const SceneObjectEdits&) = delete;

  // Edits of instance records (scene_object_edits.cpp). Visibility: mode 1
  // shows, 0 hides, any other mode makes all visible again, the objects of
  // `ids` with their descendants (null: the selection); light instances and
  // instances whose visibility is locked stay as they are.
  void setObjectsVisible(const ObjectIdTable* ids, uint8_t mode);
  // The ids with all their descendants, in tree order; the last one added
  // becomes the set's active id.
  void collectSubtreeIds(const ObjectIdTable& ids, MovableUIDSet& out);
  // Gives an object's instance and node a material; a light changes nothing
  // and hands back its light data for the caller to edit.
  Light* setObjectMaterial(MovableUID id, int32_t material);
  // Sets or clears the selection bit of every selected object's instance.
  void setAllObjectsSelected(bool on);

  // Transforms (scene_transforms.cpp).
  // Moves the object's instance, a light's or camera's own transform, and
  // marks the object so its instances follow.
  void setObjectTransform(MovableUID id, const KUtils::Transform& transform);
  // Moves, rotates or scales the objects through the tree; every node moved
  // is reported to a connected live link 2 session.
  void applyTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform, CoordinateSpace space);
  // Replaces the objects' transforms through the tree; nothing is reported.
  void replaceTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform, ChildPropagation propagation,
                             TransformType type) override;
  // Moves each object (null: each pick) by `offset`, along its own axes in
  // local space, else the world's (scene_translate.cpp); nothing is
  // reported to a live link 2 session.
  void translateObjects(const ObjectIdTable* ids, const KUtils::Vector& offset, CoordinateSpace space);

 private:
  TransformTree& tree_;
  ObjectScene& objects_;
  SceneChanges& changes_;
  const SceneRoles& roles_;
};

}  // namespace kldx
