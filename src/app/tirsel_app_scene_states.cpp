// The scene states as the window's scene-states panel shows and changes
// them: every change an undo action, applied and recorded on the scene
// history.

#include <memory>

#include "app/app_editing_session.h"
#include "app/tirsel_app.h"
#include "scene_states/program_scene_states.h"
#include "undo/scene_state_actions.h"

namespace {

// Both exclusiveSubStates and updateSceneState loop over this list. A kind left out would be
// reported as not exclusive, and its current name would not be filled in on an update.
constexpr SubStateType kSceneStateKinds[] = {SubStateType::Lights, SubStateType::Objects, SubStateType::Materials,
                                             SubStateType::PostProcessing, SubStateType::Environment};

}  // namespace

std::vector<SceneStateEntry> TirselApp::sceneStateList() const {
  // The caller gets a copy, so changing the returned list does not touch the model.
  return sceneStateModel ? sceneStateModel->sceneStates : std::vector<SceneStateEntry>{};
}

QString TirselApp::currentSceneStateName() const {
  return sceneStateModel ? sceneStateModel->currentSceneStateName : QString();
}

QString TirselApp::uniqueSceneStateName(const QString& base) const {
  return sceneStateModel ? sceneStateModel->uniqueSceneStateName(base) : base;
}

std::array<bool, kSubStateTypeCount> TirselApp::exclusiveSubStates(int index) const {
  // The braces start every flag at false, which is also the answer when there is no model.
  std::array<bool, kSubStateTypeCount> exclusive{};
  if (!sceneStateModel) return exclusive;
  for (const SubStateType kind : kSceneStateKinds)
    exclusive[kindIndex(kind)] = sceneStateModel->isSubStateExclusive(index, kind);
  return exclusive;
}

void TirselApp::changeSceneState(int previousIndex, int index) {
  AppEditingSession* session = editing();
  if (!session) return;
  auto action = std::make_unique<SceneStateChangeAction>(*session, previousIndex, index);
  // The action makes the change itself through its redo, the same step a later redo repeats. It
  // runs before the push because the move leaves `action` empty. The other changing methods below
  // follow this order.
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::createSceneState(const QString& name, int index) {
  AppEditingSession* session = editing();
  if (!session) return;
  TableOfModifiedMaterialAssignment assignments;
  // The modified material assignments are gathered before the action is built and run, so it
  // receives them as they stood before the state was created.
  session->collectModifiedMaterialAssignments(assignments);
  auto action = std::make_unique<SceneStateCreateAction>(*session, *sceneStateModel, index, name, assignments, false);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::updateSceneState(int index, const SubStateNames& previous) {
  AppEditingSession* session = editing();
  if (!session) return;
  // The state names what is current of every kind.
  SubStateNames current;
  // The names are read by kind index before the redo, so they are those in use at the time of the
  // call. The caller supplies `previous`, and the action receives both sets.
  for (const SubStateType kind : kSceneStateKinds)
    current.of(kind) = sceneStateModel->currentSubStateName[kindIndex(kind)];
  TableOfModifiedMaterialAssignment assignments;
  session->collectModifiedMaterialAssignments(assignments);
  auto action =
      std::make_unique<SceneStateUpdateAction>(*session, *sceneStateModel, index, previous, current, assignments);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::deleteSceneState(int index, const SubStateNames& names, const QString& name,
                                 const std::array<bool, kSubStateTypeCount>& deleteSubStates) {
  AppEditingSession* session = editing();
  if (!session) return;
  // The flags have the same array type as the result of exclusiveSubStates, one per sub-state
  // kind, and are passed on unchanged.
  auto action = std::make_unique<SceneStateDeleteAction>(*session, *sceneStateModel, index, names, name, deleteSubStates);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::renameSceneState(const QString& previous, const QString& name) {
  // Renaming works on the model alone, so unlike the other changes it asks for no editing session.
  if (!sceneStateModel) return;
  auto action = std::make_unique<SceneStateRenameAction>(previous, name, *sceneStateModel);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::refreshSceneStateViews() {
  if (sceneStateModel) sceneStateModel->refreshUi();
}
