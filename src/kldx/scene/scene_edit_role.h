#pragma once
// The GPU scene as edits (undo actions, the application's commands) see it:
// its transform tree and selection, the manipulator's state, the render
// camera, highlights, visibility, names and material assignments. The
// render core's scene adapter owns one over its scene.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kldx/gizmos/gizmo_state.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene_editing.h"

namespace kldx {

class CameraEx;

class Scene;

// A material as edits hold it: a slot of the material manager. Its address
// stays valid as long as the scene role that handed it out.
class Material {
 public:
  explicit Material(int32_t materialId) : id(materialId) {}
  const int32_t id;
};

class SceneEditRole final : public SceneEditing, public GizmoState {
 public:
  explicit SceneEditRole(Scene& scene) : scene_(scene) {}
  SceneEditRole(const SceneEditRole&) = delete;
  SceneEditRole& operator=(const SceneEditRole&) = delete;
  ~SceneEditRole() = default;

  // SceneEditing
  TransformTreeAccess& transformTree() override;
  GizmoState& gizmos() override { return *this; }
  CameraEditing& renderCamera() override;
  // The scene's selection follows the operation, so the manipulator is
  // recomputed about what the tree's selection set holds.
  void updateSelectionHighlights(TransformTreeAccess::SelectionSet::Operation operation,
                                 const ObjectIdTable& ids) override;
  void setObjectsVisible(const ObjectIdTable* ids, bool visible) override;
  // Only objects made in the program can be renamed; the name of a scene
  // file's object stays and the answer is empty.
  KUtils::CharString renameObject(int32_t id, const char* name, bool uniqueNameRule) override;
  void assignMaterials(const ObjectIdTable& ids, const std::vector<Material*>& materials) override;

  // GizmoState
  int32_t activeHandle() const override;
  int32_t manipulatorMode() const override;

  // The material of the manager's slot `id`, one record per slot.
  Material* material(int32_t id);
  // The material the object renders with: its instance's code unless a
  // global assignment cannot replace it, else its tree node's material;
  // null for the none material.
  Material* objectMaterial(int32_t id);

  // A new object of `kind` (1 light, 2 scatter, 3 fur, 4 multimatte, 5
  // decal, 6 camera, 7 clipper, 8 water surface) at the top level, named by
  // the unique form of `name`, linked as made in the program and told it
  // was created; -1 for other kinds, for scatter without the scatter
  // library and in an id-keyed tree. Callers select it themselves (an
  // undoable step).
  int32_t createObject(int32_t kind, const char* name);
  // A camera of the program at the top level on the camera list, at the
  // scene's unit scale and up axis; null in an id-keyed tree.
  CameraEx* addCamera(const char* name);
  // The camera of the camera list's last connection, when the list holds
  // two or more; else null.
  CameraEx* lastCamera();
  // The enabled multimattes of the multimatte list.
  int32_t countEnabledMultiMattes();
  // The node of each instance the top level lists (those whose reference
  // value, the scene's "__thumbnail_target" attribute, is not 0), in the
  // top level's list order; -1 for an instance no node holds.
  std::vector<int32_t> instanceNodes();
  // A transform-only object at the top level, named and linked as
  // `createObject` does; -1 in an id-keyed tree.
  int32_t addEmptyObject(const char* name);
  // Clones `source` with its descendants under the same parent, each made
  // node's pair appended to `made` (parents first); the clone's id, -1 when
  // nothing was made. The top level instances the clones' geometry anew.
  int32_t cloneObject(int32_t source, TransformTree::CloneMap& made);
  // The objects connected to the scene's light list, in list order.
  std::vector<int32_t> listedLights();

 private:
  // A node of the program at the top level under the unique form of
  // `name`, linked to the scene graph's new objects; -1 when none was made.
  MovableUID addProgramNode(const char* name);

  Scene& scene_;
  std::map<int32_t, std::unique_ptr<Material>> materials_;
};

}  // namespace kldx
