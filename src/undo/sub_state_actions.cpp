/*
 * Creates, deletes and updates the sub-state of one kind, with undo. Constructors copy the
 * contents and names needed later, so repeated runs write the same data even after the live
 * contents have moved on; only the edits carried over a deletion are gathered at redo. Creating
 * and updating clear the kind's modified marker, and their undo returns it to the value that redo
 * saved, so redo has to run first. The make functions at the end choose the class for a kind.
 */
#include "undo/sub_state_actions.h"

#include "app/editing/app_editing.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/state_flags.h"

namespace {

// Undo texts by kind.
constexpr const char* kCreateNames[kSubStateTypeCount] = {
    "Create Light Sub State", "Create Object Sub State", "Create Material Sub State", "Create Post Sub State",
    "Create Environment Sub State"};
// Indexed by kindIndex, so the entries have to follow the order of SubStateType: light, object,
// material, post, environment. This is not the order in which composites run their parts.
constexpr const char* kDeleteNames[kSubStateTypeCount] = {
    "Delete Light Sub State", "Delete Object Sub State", "Delete Material Sub State", "Delete Post Sub State",
    "Delete Environment Sub State"};
constexpr const char* kUpdateNames[kSubStateTypeCount] = {
    "Update Light Sub State", "Update Object Sub State", "Update Material Sub State", "Update Post Sub State",
    "Update Environment Sub State"};

// The entries of the kind's live contents that the stored contents lack or
// hold with another value; for materials the render options only.
SubStateContents unsavedEdits(SubStateType kind, const SubStateContents& stored, const SubStatesManager& store) {
  const SubStateContents live = store.live(kind);
  SubStateContents edits;
  // Objects are compared in a container of their own, the other kinds in values. Stored a=1, b=2
  // and live a=1, b=3, c=4 give b=3, c=4.
  if (kind == SubStateType::Objects) {
    edits.objects = SubStatesManager::modifiedEntries(stored.objects, live.objects);
  } else {
    edits.values = SubStatesManager::modifiedEntries(stored.values, live.values);
  }
  return edits;
}

}  // namespace

QString uniqueSubStateName(const QStringList& names, const QString& requestedName) {
  const QString base = requestedName.isEmpty() ? QStringLiteral("Sub State") : requestedName;
  QString candidate = base;
  // With "Day" and "Day 1" in the list, a request for "Day" gives "Day 2". Case counts, so "day"
  // does not block "Day".
  for (int n = 1; names.contains(candidate, Qt::CaseSensitive); ++n) {
    // One arg call: markers typed in the name ("%1") are not replaced.
    candidate = QStringLiteral("%1 %2").arg(base, QString::number(n));
  }
  return candidate;
}

SubStateCreateActionBase::SubStateCreateActionBase(SubStateType kind, SceneStatesModel& model,
                                                   const QString& requestedName, AppEditing* app,
                                                   const TableOfModifiedMaterialAssignment& assignments)
    : kind_(kind),
      captured_(model.subStatesManager().live(kind)),
      previousName_(model.currentSubStateName[kindIndex(kind)]),
      newName_(uniqueSubStateName(model.subStateNameList[kindIndex(kind)], requestedName)),
      model_(model),
      app_(app) {
  // Assignments come from the caller's table and replace those in the copy of the live contents.
  if (kind == SubStateType::Materials) captured_.assignments = assignments;
}

int32_t SubStateCreateActionBase::redo() {
  savedModified_ = isKindModified(model_, kind_);
  model_.storeSubState(newName_, kind_, subStateData(kind_, captured_), true);
  setKindModified(model_, kind_, false);
  model_.refreshUi();
  return 0;
}

int32_t SubStateCreateActionBase::undo() {
  model_.deleteSubState(newName_, kind_, false);
  // The name that was current before the creation is set again, then the captured contents go back
  // to live. The marker comes last, so that it describes those contents.
  model_.currentSubStateName[kindIndex(kind_)] = previousName_;
  if (kind_ == SubStateType::Materials && app_) app_->applyMaterialAssignments(captured_.assignments);
  model_.subStatesManager().setLive(kind_, captured_);
  setKindModified(model_, kind_, savedModified_);
  model_.refreshUi();
  return 0;
}

const char* SubStateCreateActionBase::name() const { return kCreateNames[kindIndex(kind_)]; }

SubStateDeleteActionBase::SubStateDeleteActionBase(SubStateType kind, SceneStatesModel& model, const QString& name,
                                                   AppEditing* app)
    : kind_(kind), app_(app), stored_(model.subStatesManager().stored(kind, name)), name_(name), model_(model) {
  // The stored contents are copied in the initializer list and the assignments here, both before
  // redo deletes the sub-state, because undo rebuilds from these copies.
  if (kind == SubStateType::Materials && app_) app_->collectModifiedMaterialAssignments(collected_);
}

int32_t SubStateDeleteActionBase::redo() {
  SubStatesManager& store = model_.subStatesManager();
  // Has to be gathered before the deletion, while live still holds the edits. With 10 stored and
  // 12 live, 12 is carried over and merged on top of what the deletion leaves.
  carryOver_ = unsavedEdits(kind_, stored_, store);
  model_.deleteSubState(name_, kind_, true);
  store.mergeAndApply(kind_, carryOver_);
  model_.refreshUi();
  return 0;
}

int32_t SubStateDeleteActionBase::undo() {
  model_.storeSubState(name_, kind_, subStateData(kind_, stored_), false);
  // Applied before the edits are merged: applying the stored 10 after merging the carried 12 would
  // lose the 12. Material assignments follow for the same reason.
  model_.applySubState(name_, kind_);
  model_.subStatesManager().mergeAndApply(kind_, carryOver_);
  if (kind_ == SubStateType::Materials && app_) app_->applyMaterialAssignments(collected_);
  model_.refreshUi();
  return 0;
}

const char* SubStateDeleteActionBase::name() const { return kDeleteNames[kindIndex(kind_)]; }

// Both sides of the update are fixed here: stored contents for undo, live contents for redo. The
// name is kept too, so that a later switch to another sub-state does not redirect the writes.
SubStateUpdateActionBase::SubStateUpdateActionBase(SubStateType kind, SceneStatesModel& model,
                                                   const TableOfModifiedMaterialAssignment& assignments)
    : kind_(kind),
      before_(model.subStatesManager().stored(kind, model.currentSubStateName[kindIndex(kind)])),
      after_(model.subStatesManager().live(kind)),
      name_(model.currentSubStateName[kindIndex(kind)]),
      model_(model) {
  if (kind == SubStateType::Materials) after_.assignments = assignments;
}

int32_t SubStateUpdateActionBase::redo() {
  model_.storeSubState(name_, kind_, subStateData(kind_, after_), true);
  savedModified_ = isKindModified(model_, kind_);
  setKindModified(model_, kind_, false);
  model_.refreshUi();
  return 0;
}

int32_t SubStateUpdateActionBase::undo() {
  model_.storeSubState(name_, kind_, subStateData(kind_, before_), true);
  setKindModified(model_, kind_, savedModified_);
  model_.refreshUi();
  return 0;
}

const char* SubStateUpdateActionBase::name() const { return kUpdateNames[kindIndex(kind_)]; }

// Only the material action takes the app and the assignments; the other kinds ignore both. None
// yields null, so a caller that uses the result at once has to pass a real kind.
std::unique_ptr<SubStateCreateActionBase> makeSubStateCreateAction(SubStateType kind, AppEditing& app,
                                                                   SceneStatesModel& model,
                                                                   const TableOfModifiedMaterialAssignment& assignments,
                                                                   const QString& requestedName) {
  switch (kind) {
    case SubStateType::Lights:
      return std::make_unique<LigthSubStateCreateAction>(model, requestedName);
    case SubStateType::Objects:
      return std::make_unique<ObjSubStateCreateAction>(model, requestedName);
    case SubStateType::Materials:
      return std::make_unique<MtlSubStateCreateAction>(app, model, assignments, requestedName);
    case SubStateType::PostProcessing:
      return std::make_unique<PostSubStateCreateAction>(model, requestedName);
    case SubStateType::Environment:
      return std::make_unique<EnvSubStateCreateAction>(model, requestedName);
    case SubStateType::None:
      break;
  }
  return nullptr;
}

std::unique_ptr<SubStateDeleteActionBase> makeSubStateDeleteAction(SubStateType kind, AppEditing& app,
                                                                   SceneStatesModel& model, const QString& name) {
  switch (kind) {
    case SubStateType::Lights:
      return std::make_unique<LigthSubStateDeleteAction>(model, name);
    case SubStateType::Objects:
      return std::make_unique<ObjSubStateDeleteAction>(model, name);
    case SubStateType::Materials:
      return std::make_unique<MtlSubStateDeleteAction>(app, model, name);
    case SubStateType::PostProcessing:
      return std::make_unique<PostSubStateDeleteAction>(model, name);
    case SubStateType::Environment:
      return std::make_unique<EnvSubStateDeleteAction>(model, name);
    case SubStateType::None:
      break;
  }
  return nullptr;
}

// Takes no name: the action reads the kind's current sub-state name from the model when it is
// built, so the sub-state to update has to be current at that time.
std::unique_ptr<SubStateUpdateActionBase> makeSubStateUpdateAction(SubStateType kind, SceneStatesModel& model,
                                                                   const TableOfModifiedMaterialAssignment& assignments) {
  switch (kind) {
    case SubStateType::Lights:
      return std::make_unique<LigthSubStateUpdateAction>(model);
    case SubStateType::Objects:
      return std::make_unique<ObjSubStateUpdateAction>(model);
    case SubStateType::Materials:
      return std::make_unique<MtlSubStateUpdateAction>(model, assignments);
    case SubStateType::PostProcessing:
      return std::make_unique<PostSubStateUpdateAction>(model);
    case SubStateType::Environment:
      return std::make_unique<EnvSubStateUpdateAction>(model);
    case SubStateType::None:
      break;
  }
  return nullptr;
}
