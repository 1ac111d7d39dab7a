/*
 * Runs scene-state operations as single undo steps made of sub-state parts. The composites'
 * constructors read the kinds' modified markers to decide which parts exist, so an action has to
 * be built while the edits are still unsaved. Redo and undo run those parts and change the model's
 * scene-state list, ordered so that new or restored sub-states exist before a scene state naming
 * them is applied. The changed-by-hand mark is shared with the parts, so the actions that save it
 * write it back after them.
 */
#include "undo/scene_state_actions.h"

#include "app/editing/app_editing.h"
#include "scene_states/sub_states_manager.h"
#include "undo/state_flags.h"

namespace {

// The order in which composites build and run their parts.
constexpr std::array<SubStateType, kSubStateTypeCount> kPartOrder = {
    SubStateType::Environment, SubStateType::Lights, SubStateType::Materials, SubStateType::Objects,
    SubStateType::PostProcessing};

// Calls `f`(kind, part) for every kept part, in part order.
template <class T, class F>
void forEachPart(PerKind<T>& parts, F f) {
  for (SubStateType kind : kPartOrder) {
    if (const std::unique_ptr<T>& part = parts[kindIndex(kind)]) f(kind, *part);
  }
}

// Redoes or undoes every kept part, each followed by setting the kind's
// modified marker to `modified`.
template <class T>
void runParts(SceneStatesModel& model, PerKind<T>& parts, int32_t (Action::*op)(), bool modified) {
  forEachPart(parts, [&](SubStateType kind, T& part) {
    (part.*op)();
    // Written after the part, so this value stands over the one the part sets itself.
    setKindModified(model, kind, modified);
  });
}

}  // namespace

SceneStateChangeAction::SceneStateChangeAction(AppEditing& app, int previousIndex, int newIndex)
    : model_(app.sceneStatesModel()), previousIndex_(previousIndex), newIndex_(newIndex) {
  if (previousIndex != -1) {
    // Taken from the model and not from the scene state at previousIndex, since a sub-state may
    // have been switched by hand after that state was applied.
    for (SubStateType kind : kPartOrder) previousNames_.of(kind) = model_.currentSubStateName[kindIndex(kind)];
  }
  const SubStateNames newNames = model_.subStateNames(newIndex);
  for (SubStateType kind : kPartOrder) {
    if (isKindModified(model_, kind)) {
      changes_[kindIndex(kind)] =
          std::make_unique<SubStateChangeAction>(app, kind, previousNames_.of(kind), newNames.of(kind));
    }
  }
}

int32_t SceneStateChangeAction::redo() {
  // Read before the parts and the clearing below, both of which change the mark, and read again on
  // each redo.
  savedChanged_ = isChangedByHand(model_);
  forEachPart(changes_, [](SubStateType, Action& part) { part.redo(); });
  // The parts mark the state changed by hand; a whole scene state applied is
  // not, so the mark is cleared after them.
  setChangedByHand(model_, false);
  model_.applySceneState(newIndex_);
  model_.refreshUi();
  return 0;
}

int32_t SceneStateChangeAction::undo() {
  model_.applySceneState(previousIndex_);
  // These names can differ from those the scene state lists. The parts run after the scene state
  // is applied, because applying it later would replace the edits they write back.
  for (SubStateType kind : kPartOrder) model_.currentSubStateName[kindIndex(kind)] = previousNames_.of(kind);
  forEachPart(changes_, [](SubStateType, Action& part) { part.undo(); });
  // The user's mark comes back last, whatever the parts restored.
  setChangedByHand(model_, savedChanged_);
  model_.refreshUi();
  return 0;
}

const char* SceneStateChangeAction::name() const { return "Change Scene State"; }

SceneStateUpdateAction::SceneStateUpdateAction(AppEditing& app, SceneStatesModel& model, int index,
                                               const SubStateNames& previousNames, const SubStateNames& newNames,
                                               const TableOfModifiedMaterialAssignment& assignments)
    : model_(model), index_(index), previousNames_(previousNames), newNames_(newNames) {
  const SubStateNames stored = model.subStateNames(index);
  const QString stateName = model.sceneStateNames().value(index);
  for (SubStateType kind : kPartOrder) {
    if (!isKindModified(model, kind)) continue;
    const std::size_t k = kindIndex(kind);
    if (isReservedSceneName(stored.of(kind))) {
      creates_[k] = makeSubStateCreateAction(kind, app, model, assignments, stateName);
      // The part picks a free name when it is built: with "Evening" taken, the scene state
      // "Evening" gets the sub-state "Evening 1". The scene state has to list that name, not the
      // requested one.
      newNames_.of(kind) = creates_[k]->newName();
    } else {
      updates_[k] = makeSubStateUpdateAction(kind, model, assignments);
    }
  }
}

int32_t SceneStateUpdateAction::redo() {
  runParts(model_, updates_, &Action::redo, false);
  runParts(model_, creates_, &Action::redo, false);
  savedChanged_ = isChangedByHand(model_);
  setChangedByHand(model_, false);
  // Runs after the creates, whose new sub-states newNames_ refers to.
  model_.setSceneStateSubStates(index_, newNames_);
  model_.refreshUi();
  return 0;
}

int32_t SceneStateUpdateAction::undo() {
  // A part exists only for a kind that had unsaved edits at construction, so true is the value to
  // return to for both groups.
  runParts(model_, updates_, &Action::undo, true);
  runParts(model_, creates_, &Action::undo, true);
  model_.setSceneStateSubStates(index_, previousNames_);
  setChangedByHand(model_, savedChanged_);
  model_.refreshUi();
  return 0;
}

const char* SceneStateUpdateAction::name() const { return "Update Scene State"; }

SceneStateDeleteAction::SceneStateDeleteAction(AppEditing& app, SceneStatesModel& model, int index,
                                               const SubStateNames& names, const QString& name,
                                               const std::array<bool, kSubStateTypeCount>& deleteSubStates)
    : app_(app), model_(model), index_(index), names_(names), name_(name) {
  // Decides which sub-states are deleted; the names passed in are kept for inserting the state
  // again. The parts copy the stored contents now, before redo removes them.
  const SubStateNames current = model.subStateNames(index);
  for (SubStateType kind : kPartOrder) {
    if (deleteSubStates[kindIndex(kind)]) {
      deletes_[kindIndex(kind)] = makeSubStateDeleteAction(kind, app, model, current.of(kind));
    }
  }
}

int32_t SceneStateDeleteAction::redo() {
  model_.removeSceneState(index_);
  forEachPart(deletes_, [](SubStateType, Action& part) { part.redo(); });
  model_.refreshUi();
  return 0;
}

int32_t SceneStateDeleteAction::undo() {
  model_.insertSceneState(index_, names_, name_);
  forEachPart(deletes_, [](SubStateType, Action& part) { part.undo(); });
  // Apply the restored scene state; this change is not an undo step of its own.
  const int restored = static_cast<int>(model_.sceneStateNames().indexOf(name_));
  if (restored >= 0) SceneStateChangeAction(app_, -1, restored).redo();
  model_.refreshUi();
  return 0;
}

const char* SceneStateDeleteAction::name() const { return "Delete Scene State"; }

SceneStateCreateAction::SceneStateCreateAction(AppEditing& app, SceneStatesModel& model, int index,
                                               const QString& name,
                                               const TableOfModifiedMaterialAssignment& assignments,
                                               bool createForSaved)
    : model_(model), index_(index), name_(name) {
  for (SubStateType kind : kPartOrder) {
    const bool atSaved = model.currentSubStateName[kindIndex(kind)] == kSavedSceneName;
    // With createForSaved, an unedited kind at "SAVED SCENE" gets a part just as an edited one
    // does; without it, only edited kinds do.
    if (isKindModified(model, kind) || (createForSaved && atSaved)) {
      creates_[kindIndex(kind)] = makeSubStateCreateAction(kind, app, model, assignments, name);
    }
  }
}

int32_t SceneStateCreateAction::redo() {
  // Comes first, so that the names read below are those of the sub-states just created.
  runParts(model_, creates_, &Action::redo, false);
  const SubStatesManager& store = model_.subStatesManager();
  SubStateNames names;
  for (SubStateType kind : kPartOrder) {
    const std::size_t k = kindIndex(kind);
    // A kind with no current sub-state keeps the default entry of SubStateNames, whatever the
    // model's name slot holds.
    if (!(store.kindFlags[k] & SubStatesManager::NoneCurrent)) names.of(kind) = model_.currentSubStateName[k];
  }
  model_.insertSceneState(index_, names, name_);
  model_.applySceneState(index_);
  model_.refreshUi();
  return 0;
}

int32_t SceneStateCreateAction::undo() {
  // The scene state goes before the sub-states it names, the reverse of redo.
  model_.removeSceneState(index_);
  model_.refreshUi();
  runParts(model_, creates_, &Action::undo, true);
  return 0;
}

const char* SceneStateCreateAction::name() const { return "Create Scene State"; }

SceneStateRenameAction::SceneStateRenameAction(const QString& previousName, const QString& newName,
                                               SceneStatesModel& model)
    : previousName_(previousName), newName_(newName), model_(model) {}

int32_t SceneStateRenameAction::redo() {
  model_.renameSceneState(previousName_, newName_);
  model_.refreshUi();
  return 0;
}

// The state is found by name, not by index, so undo has to look for the new name.
int32_t SceneStateRenameAction::undo() {
  model_.renameSceneState(newName_, previousName_);
  model_.refreshUi();
  return 0;
}

const char* SceneStateRenameAction::name() const { return "Rename Scene State"; }
