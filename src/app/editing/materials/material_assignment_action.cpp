/*
 * Makes one undo step of two halves: the scene-side action, which assigns the materials, and the
 * object-state table, which records them with their marks and subtree materials. Redo runs the
 * scene side first and the table second; undo goes the other way round. Both halves work from the
 * same rows, fixed at construction.
 */
#include "app/editing/materials/material_assignment_action.h"

#include <utility>
#include <vector>

#include "app/editing/app_editing.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/object_states.h"
#include "scene_states/scene_states_model.h"
#include "undo/object_actions.h"
#include "undo/state_flags.h"

namespace {

std::vector<KUtils::CharString> materialNames(const ObjectEditingHost& host, const std::vector<kldx::Material*>& list) {
  std::vector<KUtils::CharString> names;
  names.reserve(list.size());
  for (const kldx::Material* material : list) names.push_back(host.materialName(material));
  return names;
}

}  // namespace

// `sceneSide` reads the rows before the later initializers move them out. Members are initialized
// in declaration order, so it must stay declared ahead of the id and material lists.
MaterialAssignmentAction::MaterialAssignmentAction(kldx::CoreEditing& core, AppEditing& app,
                                                   const ObjectEditingHost& host, ObjectStateTable& objectStates,
                                                   AssignMaterialHelper&& rows)
    : sceneSide(std::make_unique<ApplyMaterialAction>(core, rows.ids, rows.oldMaterials, rows.newMaterials,
                                                      materialNames(host, rows.oldMaterials),
                                                      materialNames(host, rows.newMaterials), app.sceneStatesModel(),
                                                      app)),
      model(app.sceneStatesModel()),
      objectStates(objectStates),
      ids(std::move(rows.ids)),
      oldMaterials(std::move(rows.oldMaterials)),
      newMaterials(std::move(rows.newMaterials)),
      oldPairs(std::move(rows.oldPairs)),
      newPairs(std::move(rows.newPairs)) {}

// Defined here because the header only forward-declares `ApplyMaterialAction`, and destroying the
// unique pointer needs the complete type.
MaterialAssignmentAction::~MaterialAssignmentAction() = default;

void MaterialAssignmentAction::writeStates(const std::vector<kldx::Material*>& materials,
                                           const std::vector<MaterialAssignmentPair>& pairs) {
  // The mark is set and the UI refreshed only on the change from unmodified to modified, not on
  // every redo or undo.
  if (!isKindModified(model, SubStateType::Materials)) {
    setKindModified(model, SubStateType::Materials, true);
    model.refreshUi();
  }
  for (int32_t i = 0; i < ids.count(); ++i) {
    ObjectStateEntry* const entry = registeredEntry(objectStates, ids[i]);
    // Skips an object that is no longer registered; `i` still advances, so the remaining rows stay
    // aligned.
    if (!entry) continue;
    // A single material serves all rows, as in an assignment; otherwise there is one per row. A
    // replacement with one row fits both readings.
    entry->currentMaterial = materials.size() == 1 ? materials.front() : materials.at(static_cast<size_t>(i));
    const MaterialAssignmentPair& pair = pairs.at(static_cast<size_t>(i));
    entry->flags = pair.changed ? entry->flags | object_state::kMaterialChanged
                                : entry->flags & ~object_state::kMaterialChanged;
    entry->subtreeMaterial = pair.subtreeMaterial;
  }
}

int32_t MaterialAssignmentAction::redo() {
  const int32_t result = sceneSide->redo();
  writeStates(newMaterials, newPairs);
  return result;
}

int32_t MaterialAssignmentAction::undo() {
  writeStates(oldMaterials, oldPairs);
  // Last, so that the sub-state's changed mark returns to what it was.
  return sceneSide->undo();
}

const char* MaterialAssignmentAction::name() const { return sceneSide->name(); }
