#pragma once
// The GPU scene as the undo actions use it.

#include <cstdint>
#include <vector>

#include "kldx/object_ids.h"
#include "kldx/transform_tree.h"
#include "kutils/charstring.h"

namespace kldx {

class CameraEx;
class Material;
class SceneGizmos;

class Scene {
 public:
  virtual TransformTree& transformTree() = 0;
  virtual SceneGizmos& gizmos() = 0;
  virtual CameraEx& renderCamera() = 0;

  // Collects the instances of `ids` and applies the selection operation to
  // their highlights; the manipulator gizmo is hidden during the update and
  // recomputed after it.
  virtual void updateSelectionHighlights(TransformTree::SelectionSet::Operation operation,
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
  ~Scene() = default;
};

}  // namespace kldx
