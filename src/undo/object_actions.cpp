/*
 * Applies scene edits and reverts them, telling the application after each change so that its
 * views follow. Visibility, material and placement edits also touch the sub-state bookkeeping:
 * they note whether their kind counted as modified before the edit, and undo puts that mark back
 * last and refreshes the UI. Selection and renaming leave those marks alone.
 */
#include "undo/object_actions.h"

#include <algorithm>
#include <utility>

#include "app/editing/app_editing.h"
#include "kldx/scene_editing.h"
#include "kldx/gizmos/gizmo_state.h"
#include "kldx/core_editing.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/state_flags.h"

namespace {

// Equal as multisets: the same ids the same number of times.
bool sameIds(const kldx::ObjectIdTable& a, const kldx::ObjectIdTable& b) {
  // Sorted copies make the order irrelevant while duplicates still count: {3, 5} equals {5, 3},
  // but {3, 3, 5} does not.
  std::vector<int32_t> x(a.begin(), a.end());
  std::vector<int32_t> y(b.begin(), b.end());
  std::ranges::sort(x);
  std::ranges::sort(y);
  return x == y;
}

}  // namespace

SelectObjectsAction::SelectObjectsAction(kldx::CoreEditing& core, kldx::ObjectIdTable ids, Operation operation,
                                         AppEditing& app)
    : core_(core), ids_(std::move(ids)), operation_(operation), app_(app) {
  // The selection is not saved with the scene.
  setFlags(Unsaved);
}

std::unique_ptr<SelectObjectsAction> SelectObjectsAction::recorded(kldx::CoreEditing& core, kldx::ObjectIdTable removed,
                                                                   kldx::ObjectIdTable added, AppEditing& app) {
  auto action = std::make_unique<SelectObjectsAction>(core, kldx::ObjectIdTable(), Operation::Replace, app);
  action->removed_ = std::move(removed);
  action->added_ = std::move(added);
  // The selection already holds this change, so even the first redo must replay the lists rather
  // than run the Replace operation with its empty id table.
  action->appliedOnce_ = true;
  return action;
}

int32_t SelectObjectsAction::redo() {
  if (appliedOnce_) {
    core_.changeSelection(removed_, added_);
  } else {
    appliedOnce_ = true;
    kldx::SceneEditing& scene = core_.scene();
    kldx::TransformTreeAccess::SelectionSet& selection = scene.transformTree().selectionSet();
    if (!selection.isLocked()) {
      // Fills removed_ and added_ with the actual change, which later redos and undos rely on; the
      // operation itself is not run again.
      selection.apply(operation_, ids_, removed_, added_);
      scene.updateSelectionHighlights(operation_, ids_);
    }
    // From here on only removed_ and added_ are needed.
    ids_.freeMem();
    // A locked set leaves both lists empty, hence equal, and the action becomes a NoOp. So does
    // replacing {4, 7} by itself if both ids are reported as removed and added.
    if (sameIds(removed_, added_)) setFlags(flags() | NoOp);
  }
  app_.gui_updateSelection(removed_, added_);
  return 0;
}

int32_t SelectObjectsAction::undo() {
  // Undo is the same call with the lists swapped: what was added goes out and what was removed
  // comes back.
  core_.changeSelection(added_, removed_);
  app_.gui_updateSelection(added_, removed_);
  return 0;
}

const char* SelectObjectsAction::name() const { return "Select Objects"; }

// The ids are copied, so the caller's table need not outlive the call. allObjects_ keeps a null
// list apart from an empty one, which would otherwise look the same in ids_.
ShowHideObjectsAction::ShowHideObjectsAction(kldx::CoreEditing& core, AppEditing& app, const kldx::ObjectIdTable* ids,
                                             bool visible)
    : core_(core),
      allObjects_(ids == nullptr),
      ids_(ids ? *ids : kldx::ObjectIdTable()),
      visible_(visible),
      model_(app.sceneStatesModel()),
      app_(app) {}

int32_t ShowHideObjectsAction::redo() {
  // Read before the change, and again on every redo, because the mark may differ from what it was
  // the last time.
  savedObjectsMarker_ = isKindModified(model_, SubStateType::Objects);
  core_.scene().setObjectsVisible(idsOrAll(), visible_);
  app_.gui_updateVisibility(idsOrAll(), visible_);
  return 0;
}

int32_t ShowHideObjectsAction::undo() {
  core_.scene().setObjectsVisible(idsOrAll(), !visible_);
  app_.gui_updateVisibility(idsOrAll(), !visible_);
  // Comes after the visibility change, so that this value has the last word over any mark set on
  // the way.
  setKindModified(model_, SubStateType::Objects, savedObjectsMarker_);
  model_.refreshUi();
  return 0;
}

const char* ShowHideObjectsAction::name() const { return "Objects Visibility"; }

// The materials are bare pointers that the action neither owns nor keeps alive; they must exist
// for as long as it can be undone or redone.
ApplyMaterialAction::ApplyMaterialAction(kldx::CoreEditing& core, kldx::ObjectIdTable ids,
                                         std::vector<kldx::Material*> materialsBefore,
                                         std::vector<kldx::Material*> materialsAfter,
                                         std::vector<KUtils::CharString> namesBefore,
                                         std::vector<KUtils::CharString> namesAfter, SceneStatesModel& model,
                                         AppEditing& app)
    : core_(core),
      ids_(std::move(ids)),
      materialsBefore_(std::move(materialsBefore)),
      materialsAfter_(std::move(materialsAfter)),
      namesBefore_(std::move(namesBefore)),
      namesAfter_(std::move(namesAfter)),
      model_(model),
      app_(app) {}

int32_t ApplyMaterialAction::redo() {
  savedMaterialsMarker_ = isKindModified(model_, SubStateType::Materials);
  core_.scene().assignMaterials(ids_, materialsAfter_);
  app_.onMaterialAssignmentApplied(ids_, materialsAfter_, namesAfter_);
  return 0;
}

int32_t ApplyMaterialAction::undo() {
  core_.scene().assignMaterials(ids_, materialsBefore_);
  app_.onMaterialAssignmentApplied(ids_, materialsBefore_, namesBefore_);
  // Other material edits may have been pending before this one; restoring the saved mark keeps
  // them flagged instead of simply clearing it.
  setKindModified(model_, SubStateType::Materials, savedMaterialsMarker_);
  model_.refreshUi();
  return 0;
}

const char* ApplyMaterialAction::name() const { return "Apply Material"; }

// Must run while the application's snapshot still describes this manipulation and the tree holds
// its result; both are copied here and not read again.
ManipulateObjectsAction::ManipulateObjectsAction(kldx::CoreEditing& core, AppEditing& app, SceneStatesModel& model)
    : core_(core), app_(app), model_(model), before_(app.moveSnapshot()) {
  kldx::SceneEditing& scene = core_.scene();
  const kldx::TransformTreeAccess& tree = scene.transformTree();
  for (const auto& [id, placement] : before_) {
    // The ids arrive in the order of before_, so the end is the fitting hint, and both maps hold
    // the same keys.
    after_.emplace_hint(after_.end(), id, ObjectPlacement{tree.getTransform(id), tree.getPivot(id)});
    ids_.append(id);
  }
  // Handle and mode are kept because the gizmo may be in another state by the time the action is
  // named or replayed.
  handle_ = scene.gizmos().activeHandle();
  mode_ = scene.gizmos().manipulatorMode();
  // Has to precede the call below, or undo could restore a mark that this very edit had set.
  savedObjectsMarker_ = isKindModified(model_, SubStateType::Objects);
  model_.subStatesManager().applyObjectTransforms(before_, after_);
}

// Uses the mode stored at construction, so undo and redo report the same kind of move as the
// original edit.
void ManipulateObjectsAction::markMoved() {
  if (mode_ == kldx::GizmoState::kPivotMode) {
    app_.markPivotsMoved(&ids_);
  } else {
    app_.markObjectsMoved(&ids_);
  }
}

int32_t ManipulateObjectsAction::redo() {
  savedObjectsMarker_ = isKindModified(model_, SubStateType::Objects);
  model_.subStatesManager().applyObjectTransforms(before_, after_);
  markMoved();
  return 0;
}

int32_t ManipulateObjectsAction::undo() {
  // The arguments run from the current placements to the wanted ones, so undo passes them in the
  // opposite order to redo.
  model_.subStatesManager().applyObjectTransforms(after_, before_);
  markMoved();
  setKindModified(model_, SubStateType::Objects, savedObjectsMarker_);
  model_.refreshUi();
  return 0;
}

const char* ManipulateObjectsAction::name() const {
  // By handle 1 to 19; the translations have a pivot form.
  static constexpr const char* kNames[][2] = {
      {"Translate X", "Pivot Translate X"},
      {"Translate Y", "Pivot Translate Y"},
      {"Translate Z", "Pivot Translate Z"},
      {"Translate XY", "Pivot Translate XY"},
      {"Translate XZ", "Pivot Translate XZ"},
      {"Translate YZ", "Pivot Translate YZ"},
      {"Translate Surface", "Pivot Translate Surface"},
      {"Rotate X", "Rotate X"},
      {"Rotate Y", "Rotate Y"},
      {"Rotate Z", "Rotate Z"},
      {"Rotate Screen", "Rotate Screen"},
      {"Rotate Grab", "Rotate Grab"},
      {"Scale X", "Scale X"},
      {"Scale Y", "Scale Y"},
      {"Scale Z", "Scale Z"},
      {"Scale XY", "Scale XY"},
      {"Scale XZ", "Scale XZ"},
      {"Scale YZ", "Scale YZ"},
      {"Scale Uniform", "Scale Uniform"},
  };
  constexpr int32_t kHandles = static_cast<int32_t>(std::size(kNames));
  // Covers handles outside the table, such as 0, before the index is formed.
  if (handle_ < 1 || handle_ > kHandles) return "Objects manipulation";
  // Handles count from 1 and rows from 0: handle 3 in pivot mode reads row 2, column 1, "Pivot
  // Translate Z", while handle 8 gives "Rotate X" in either mode.
  return kNames[handle_ - 1][mode_ == kldx::GizmoState::kPivotMode ? 1 : 0];
}

RenameObjectAction::RenameObjectAction(kldx::CoreEditing& core, int32_t objectId, KUtils::CharString oldName,
                                       KUtils::CharString newName, AppEditing* app)
    : core_(core), objectId_(objectId), oldName_(std::move(oldName)), newName_(std::move(newName)), app_(app) {}

void RenameObjectAction::rename(const KUtils::CharString& name) {
  // An empty name is passed as null, so undoing the first naming of an unnamed object hands over
  // null rather than "".
  core_.scene().renameObject(objectId_, name.length() > 0 ? name.ptr() : nullptr, false);
  if (app_) app_->onObjectRenamed(objectId_);
}

int32_t RenameObjectAction::redo() {
  rename(newName_);
  return 0;
}

int32_t RenameObjectAction::undo() {
  rename(oldName_);
  return 0;
}

const char* RenameObjectAction::name() const { return "Rename Object"; }
