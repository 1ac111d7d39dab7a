#pragma once
// What an edit (an undo action) may ask of the application: its scene-state
// model, its material-assignment snapshots, its manipulation snapshot and the
// GUI updates that follow an undone or redone edit. The application object
// implements it; tests implement it with fakes.

#include <cstdint>
#include <vector>

#include "app/editing/placement/object_placement.h"
#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "kldx/object_ids.h"
#include "kutils/strings/charstring.h"

class SceneStatesModel;

namespace kldx {
class Material;
}

class AppEditing {
 public:
  virtual SceneStatesModel& sceneStatesModel() = 0;

  // Fills `table` with the material assignments of the moment.
  virtual void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) = 0;
  // Restores the material assignments of `table` in the scene.
  virtual void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) = 0;

  // Transforms and pivots of the manipulated objects, taken when the
  // manipulation began.
  virtual const ObjectPlacementMap& moveSnapshot() const = 0;

  // GUI updates after a selection change (outliner, camera lists, ...).
  virtual void gui_updateSelection(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) = 0;
  // GUI update after a visibility change; `ids` null: every object.
  virtual void gui_updateVisibility(const kldx::ObjectIdTable* ids, bool visible) = 0;
  // Marks the GUI records of the given objects (null: of every selected
  // object) as moved or as having a moved pivot.
  virtual void markObjectsMoved(const kldx::ObjectIdTable* ids) = 0;
  virtual void markPivotsMoved(const kldx::ObjectIdTable* ids) = 0;
  // GUI update after material assignments: one material for every object or
  // one per object (null: the default material), with their names.
  virtual void onMaterialAssignmentApplied(const kldx::ObjectIdTable& ids, const std::vector<kldx::Material*>& materials,
                                           const std::vector<KUtils::CharString>& names) = 0;
  // Shows an object's new name in the main window.
  virtual void onObjectRenamed(int32_t id) = 0;

 protected:
  ~AppEditing() = default;
};
