/*
 * Switches one kind of scene contents to another sub-state, or renames a sub-state, as undoable
 * steps that go through the scene states model. A switch copies the live contents when it is built
 * and both markers at each redo; undo applies the previous sub-state by name, then lays the
 * captured contents over it. A rename needs only its two names and swaps them for undo.
 */
#include "undo/sub_state_change_actions.h"

#include "app/editing/app_editing.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/state_flags.h"

SubStateChangeAction::SubStateChangeAction(AppEditing& app, SubStateType kind, const QString& previousName,
                                           const QString& newName)
    : app_(app),
      captured_(app.sceneStatesModel().subStatesManager().live(kind)),
      kind_(kind),
      previousName_(previousName),
      newName_(newName),
      model_(app.sceneStatesModel()) {
  if (kind == SubStateType::Materials) app.collectModifiedMaterialAssignments(captured_.assignments);
}

std::unique_ptr<SubStateChangeAction> SubStateChangeAction::fromRequest(AppEditing& app, int64_t kind,
                                                                        const QString& name) {
  const std::optional<SubStateType> type = subStateTypeFromNumber(kind);
  if (!type) return nullptr;
  // Read before the switch, since the model's current name is what undo has to return to.
  const QString current = app.sceneStatesModel().currentSubStateName[kindIndex(*type)];
  return std::make_unique<SubStateChangeAction>(app, *type, current, name);
}

int32_t SubStateChangeAction::redo() {
  // Both markers are read before the switch overwrites them, and again on each redo, so undo
  // restores the values of that moment.
  savedModified_ = isKindModified(model_, kind_);
  savedChanged_ = isChangedByHand(model_);
  model_.applySubState(newName_, kind_);
  setKindModified(model_, kind_, false);
  setChangedByHand(model_, true);
  model_.refreshUi();
  return 0;
}

int32_t SubStateChangeAction::undo() {
  model_.applySubState(previousName_, kind_);
  SubStatesManager& store = model_.subStatesManager();
  if (kind_ == SubStateType::Objects) {
    // The object capture is put back as the live contents even when empty; only the applying is
    // skipped then. Other kinds do neither for empty values.
    store.setLive(kind_, captured_);
    if (!captured_.objects.empty()) store.applyLiveContents(kind_);
  } else {
    if (!captured_.values.empty()) {
      store.setLive(kind_, captured_);
      store.applyLiveContents(kind_);
    }
    if (captured_.assignments.count() > 0) app_.applyMaterialAssignments(captured_.assignments);
  }
  setChangedByHand(model_, savedChanged_);
  setKindModified(model_, kind_, savedModified_);
  model_.refreshUi();
  return 0;
}

const char* SubStateChangeAction::name() const { return "Change Sub State"; }

SubStateRenameAction::SubStateRenameAction(SubStateType kind, const QString& previousName, const QString& newName,
                                           SceneStatesModel& model)
    : kind_(kind), previousName_(previousName), newName_(newName), model_(model) {}

int32_t SubStateRenameAction::redo() {
  model_.renameSubState(previousName_, newName_, kind_);
  model_.refreshUi();
  return 0;
}

int32_t SubStateRenameAction::undo() {
  model_.renameSubState(newName_, previousName_, kind_);
  model_.refreshUi();
  return 0;
}

const char* SubStateRenameAction::name() const { return "Rename Sub State"; }
