/*
 * Carries out material assignments from the selection, from a viewport drag and from saved tables,
 * keeping scene and object states in step. User edits become undo steps that are already applied
 * when pushed. A drag holds at most one applied preview, which is either pushed at the end or
 * undone. Saved tables bypass the undo history: applying one first resets all assignments to the
 * scene file's materials and then replays the records in order.
 */
#include "app/editing/materials/material_commands.h"

#include <QElapsedTimer>

#include <memory>
#include <set>
#include <vector>

#include "app/editing/app_editing.h"
#include "app/editing/materials/assign_material_helper.h"
#include "app/editing/materials/material_assignment_action.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "kldx/core_editing.h"
#include "kldx/render_log.h"
#include "kldx/scene_editing.h"
#include "scene_states/scene_states_model.h"
#include "undo/object_actions.h"
#include "undo/state_flags.h"

namespace {

// The milliseconds of a walk over every object that took long enough to be
// worth a log line; 0 otherwise.
int slowWalkMs(const QElapsedTimer& clock) {
  // The limit is exclusive: 10 ms gives 0, 11 ms gives 11.
  constexpr qint64 kNoticedMs = 10;
  const qint64 ms = clock.elapsed();
  return ms > kNoticedMs ? static_cast<int>(ms) : 0;
}

}  // namespace

MaterialCommands::MaterialCommands(kldx::CoreEditing& core, AppEditing& app, ObjectEditingHost& host,
                                   UndoHistory& undo, ObjectStateTable& objectStates)
    : core(core), app(app), host(host), undo(undo), objectStates(objectStates) {}

void MaterialCommands::assignToSelection(kldx::Material* material, bool withChildren) {
  // Checked before any rows are built, so a refused material leaves scene and history untouched.
  if (host.hasDuplicateName(material)) {
    host.warnDuplicateMaterialName();
    return;
  }
  AssignMaterialHelper rows(objectStates, host);
  rows.prepareAssignToObjectsInSet(host.selectedObjects(), material, withChildren);
  // Nothing in the selection is registered; returning here avoids an undo step without effect.
  if (rows.ids.count() == 0) return;
  auto step = std::make_unique<MaterialAssignmentAction>(core, app, host, objectStates, std::move(rows));
  step->redo();
  undo.push(std::move(step), false);
}

MaterialCommands::~MaterialCommands() = default;

void MaterialCommands::beginDragAssignment(kldx::Material* material) {
  // A preview left from an earlier drag is undone before the new material takes over.
  discardPreview();
  dragged = material;
  previewTarget = -1;
  previewWithChildren = previewSameMaterial = false;
}

void MaterialCommands::discardPreview() {
  if (!preview) return;
  // Undo has to come first, since destroying the step does not restore the scene.
  preview->undo();
  preview.reset();
}

void MaterialCommands::previewDragAssignment(int32_t target, bool withChildren, bool sameMaterial) {
  if (!dragged) return;
  // Repeated calls over the same target with the same options would otherwise undo and redo the
  // same assignment each time.
  if (target == previewTarget && withChildren == previewWithChildren && sameMaterial == previewSameMaterial) return;
  // Must precede the entry lookup and its use below: with the old preview still applied,
  // `currentMaterial` could be the dragged material and the wrong one would be replaced.
  discardPreview();
  previewTarget = target;
  previewWithChildren = withChildren;
  previewSameMaterial = sameMaterial;
  // A negative target means no object is under the drag. It was stored above all the same, so
  // moving back onto an object counts as a change.
  const ObjectStateEntry* const entry = target >= 0 ? registeredEntry(objectStates, target) : nullptr;
  if (!entry) return;
  AssignMaterialHelper rows(objectStates, host);
  if (sameMaterial) {
    kldx::Material* const replaced = entry->currentMaterial;
    // One helper gathers the rows of all top-level trees, so the replacement across the whole
    // scene is a single step.
    for (int32_t root : host.topLevelObjects()) rows.prepareReplaceMaterial(root, replaced, dragged, false);
  } else {
    rows.prepareAssignToObjectsInSet({target}, dragged, withChildren);
  }
  if (rows.ids.count() == 0) return;
  preview = std::make_unique<MaterialAssignmentAction>(core, app, host, objectStates, std::move(rows));
  preview->redo();
}

void MaterialCommands::endDragAssignment(bool apply) {
  // The preview is already applied and is pushed without another redo. Applying without a preview
  // falls to the other branch, which then does nothing.
  if (apply && preview)
    undo.push(std::move(preview), false);
  else
    discardPreview();
  dragged = nullptr;
  previewTarget = -1;
}

void MaterialCommands::selectBy(kldx::Material* material) {
  kldx::ObjectIdTable users;
  for (int32_t id : everyObject(host)) {
    const ObjectStateEntry* const entry = registeredEntry(objectStates, id);
    // Compares the object's own current material; a match in the subtree material alone does not
    // select it.
    if (entry && entry->currentMaterial == material) users.append(id);
  }
  // With no users the present selection stays instead of being replaced by an empty one.
  if (users.count() == 0) return;
  auto step = std::make_unique<SelectObjectsAction>(core, std::move(users), SelectObjectsAction::Operation::Replace, app);
  step->redo();
  undo.push(std::move(step), false);
}

void MaterialCommands::collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& out) const {
  QElapsedTimer clock;
  clock.start();
  out = {};
  for (int32_t id : everyObject(host)) {
    const ObjectStateEntry* const entry = registeredEntry(objectStates, id);
    if (!entry || !(entry->flags & object_state::kMaterialChanged)) continue;
    // A marked object with neither material gives no record, as there would be nothing to restore
    // from it.
    if (entry->currentMaterial || entry->subtreeMaterial) out.append({id, entry->currentMaterial, entry->subtreeMaterial});
  }
  if (const int ms = slowWalkMs(clock)) kldx::logInfo("Collecting modified material assignments took %d ms.", ms);
}

void MaterialCommands::resetAllMaterialAssignments() {
  for (int32_t id : everyObject(host)) {
    ObjectStateEntry* const entry = registeredEntry(objectStates, id);
    if (!entry) continue;
    // The scene is called only for objects that differ from their file material, one at a time
    // because each may return to a different one. Marks and subtree materials are cleared for
    // every registered object regardless.
    if (entry->currentMaterial != entry->sceneFileMaterial) {
      kldx::ObjectIdTable one;
      one.append(id);
      core.scene().assignMaterials(one, {entry->sceneFileMaterial});
      entry->currentMaterial = entry->sceneFileMaterial;
    }
    entry->subtreeMaterial = nullptr;
    entry->flags &= ~object_state::kMaterialChanged;
  }
}

// Updates scene and table together. Every id must be registered, as the lookup is dereferenced
// without a test; the callers here check that beforehand.
void MaterialCommands::assign(const kldx::ObjectIdTable& ids, kldx::Material* material) {
  core.scene().assignMaterials(ids, {material});
  for (int32_t id : ids) registeredEntry(objectStates, id)->currentMaterial = material;
}

void MaterialCommands::markSubStateChanged() {
  SceneStatesModel& model = app.sceneStatesModel();
  if (isKindModified(model, SubStateType::Materials)) return;
  setKindModified(model, SubStateType::Materials, true);
  model.refreshUi();
}

void MaterialCommands::applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) {
  QElapsedTimer clock;
  clock.start();
  // Starts from the scene file's materials, so objects the table does not name do not keep an
  // earlier assignment.
  resetAllMaterialAssignments();
  for (const ModifiedMaterialAssignment& record : table) {
    ObjectStateEntry* const entry = registeredEntry(objectStates, record.objectId);
    if (!entry) continue;
    // A subtree record overwrites materials and clears marks on everything registered below it, so
    // an ancestor's record has to come before those of its descendants to leave them standing.
    if (record.subtreeMaterial) {
      std::vector<int32_t> subtree;
      std::set<int32_t> visited;
      appendSubtree(host, record.objectId, subtree, visited);
      kldx::ObjectIdTable listed;
      for (int32_t id : subtree) {
        ObjectStateEntry* const below = registeredEntry(objectStates, id);
        if (!below) continue;
        listed.append(id);
        below->flags &= ~object_state::kMaterialChanged;
        below->subtreeMaterial = nullptr;
      }
      // Set after the loop, which may have cleared this object's mark along with the others.
      entry->flags |= object_state::kMaterialChanged;
      entry->subtreeMaterial = record.subtreeMaterial;
      assign(listed, record.subtreeMaterial);
      markSubStateChanged();
    }
    // Comes after the subtree so that the object's own material wins: a record for object 7 with
    // material A and subtree material B gives the subtree B, then object 7 gets A.
    if (record.material) {
      kldx::ObjectIdTable one;
      one.append(record.objectId);
      entry->flags |= object_state::kMaterialChanged;
      assign(one, record.material);
      markSubStateChanged();
    }
  }
  if (const int ms = slowWalkMs(clock)) kldx::logInfo("Restoring saved material assignments took %d ms.", ms);
}
