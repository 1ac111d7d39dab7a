#pragma once
// What an edit may ask of the GPU scene: its transform tree, gizmos and
// render camera, selection highlights, visibility, names and material
// assignments. The scene implements it; tests implement it with fakes.
//
// A kldx::Material* that an undo record holds (material assignments) stays
// valid as long as the undo stacks can replay the record: the material
// manager keeps every material it made until the stacks are cleared, which
// happens before a scene is unloaded.

#include <cstdint>
#include <vector>

#include "kldx/object_ids.h"
#include "kldx/transform_tree_access.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class CameraEditing;
class Material;
class GizmoState;

class SceneEditing {
 public:
  virtual TransformTreeAccess& transformTree() = 0;
  virtual GizmoState& gizmos() = 0;
  virtual CameraEditing& renderCamera() = 0;

  // Collects the instances of `ids` and applies the selection operation to
  // their highlights; the manipulator gizmo is hidden during the update and
  // recomputed after it.
  virtual void updateSelectionHighlights(TransformTreeAccess::SelectionSet::Operation operation,
                                         const ObjectIdTable& ids) = 0;

  // Shows or hides the objects (`ids` null: every object).
  virtual void setObjectsVisible(const ObjectIdTable* ids, bool visible) = 0;

  // Renames an object; `name` null clears it. With `uniqueNameRule` the name
  // is made unique. Returns the name given, empty when renaming failed.
  virtual KUtils::CharString renameObject(int32_t id, const char* name, bool uniqueNameRule) = 0;

  // With one material every listed object gets it, otherwise material i goes
  // to object i; a null material is the default material.
  virtual void assignMaterials(const ObjectIdTable& ids, const std::vector<Material*>& materials) = 0;

 protected:
  ~SceneEditing() = default;
};

}  // namespace kldx
