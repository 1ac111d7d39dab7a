#pragma once
// The undo step of a material assignment: the scene-side assignment of the
// undo actions, together with the assignment state of each object in the
// object-state table, so that undoing restores both.

#include <cstdint>
#include <memory>

#include "app/editing/materials/assign_material_helper.h"
#include "undo/action.h"

class AppEditing;
class ApplyMaterialAction;
class ObjectEditingHost;
class ObjectStateTable;
class SceneStatesModel;

namespace kldx {
class CoreEditing;
}

class MaterialAssignmentAction final : public Action {
 public:
  // Takes the rows of `rows`; the material names come from `host`.
  MaterialAssignmentAction(kldx::CoreEditing& core, AppEditing& app, const ObjectEditingHost& host,
                           ObjectStateTable& objectStates, AssignMaterialHelper&& rows);
  ~MaterialAssignmentAction() override;

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  // Writes the materials and pairs into the object-state entries and marks
  // the current material sub-state changed.
  void writeStates(const std::vector<kldx::Material*>& materials, const std::vector<MaterialAssignmentPair>& pairs);

  std::unique_ptr<ApplyMaterialAction> sceneSide;
  SceneStatesModel& model;
  ObjectStateTable& objectStates;
  kldx::ObjectIdTable ids;
  std::vector<kldx::Material*> oldMaterials;
  std::vector<kldx::Material*> newMaterials;
  std::vector<MaterialAssignmentPair> oldPairs;
  std::vector<MaterialAssignmentPair> newPairs;
};
