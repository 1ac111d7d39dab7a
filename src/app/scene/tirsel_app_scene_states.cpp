// The scene states as the window's scene-states panel shows and changes
// them: every change an undo action, applied and recorded on the scene
// history.

#include <memory>

#include "app/editing/app_editing_session.h"
#include "app/tirsel_app.h"
#include "kldx/livelink/live_link2_manager.h"
#include "kldx/livelink/live_link_host.h"
#include "props/app_props.h"
#include "scene_states/program_scene_states.h"
#include "undo/scene_state_actions.h"
#include "undo/sub_state_actions.h"
#include "undo/sub_state_change_actions.h"

namespace {

constexpr SubStateType kSceneStateKinds[] = {SubStateType::Lights, SubStateType::Objects, SubStateType::Materials,
                                             SubStateType::PostProcessing, SubStateType::Environment};

}  // namespace

std::vector<SceneStateEntry> TirselApp::sceneStateList() const {
  return sceneStateModel ? sceneStateModel->sceneStates : std::vector<SceneStateEntry>{};
}

QString TirselApp::currentSceneStateName() const {
  return sceneStateModel ? sceneStateModel->currentSceneStateName : QString();
}

QString TirselApp::uniqueSceneStateName(const QString& base) const {
  return sceneStateModel ? sceneStateModel->uniqueSceneStateName(base) : base;
}

std::array<bool, kSubStateTypeCount> TirselApp::exclusiveSubStates(int index) const {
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
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::createSceneState(const QString& name, int index) {
  AppEditingSession* session = editing();
  if (!session) return;
  TableOfModifiedMaterialAssignment assignments;
  session->collectModifiedMaterialAssignments(assignments);
  auto action = std::make_unique<SceneStateCreateAction>(*session, *sceneStateModel, index, name, assignments, false);
  action->redo();
  pushUndoAction(std::move(action), false);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_scene_state_created(true);
}

void TirselApp::updateSceneState(int index, const SubStateNames& previous, const SubStateNames& current) {
  AppEditingSession* session = editing();
  if (!session) return;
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
  auto action = std::make_unique<SceneStateDeleteAction>(*session, *sceneStateModel, index, names, name, deleteSubStates);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::renameSceneState(const QString& previous, const QString& name) {
  if (!sceneStateModel) return;
  auto action = std::make_unique<SceneStateRenameAction>(previous, name, *sceneStateModel);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::refreshSceneStateViews() {
  if (sceneStateModel) sceneStateModel->refreshUi();
}

void TirselApp::applySceneState(int index) {
  if (sceneStateModel) sceneStateModel->applySceneState(index);
}

SubStateKindView TirselApp::subStatesOf(SubStateType kind) const {
  SubStateKindView view;
  if (!sceneStateModel || kind == SubStateType::None) return view;
  const std::size_t k = kindIndex(kind);
  view.names = sceneStateModel->subStateNameList[k];
  view.current = sceneStateModel->currentSubStateName[k];
  const uint32_t flags = sceneStateModel->store().kindFlags[k];
  view.modified = (flags & SubStatesManager::Modified) != 0;
  view.noneInForce = (flags & SubStatesManager::NoneCurrent) != 0;
  return view;
}

bool TirselApp::sceneStateChangedByHand() const {
  return sceneStateModel && (sceneStateModel->flags & SceneStatesModel::ChangedByHand) != 0;
}

void TirselApp::changeSubState(SubStateType kind, const QString& previous, const QString& name) {
  AppEditingSession* session = editing();
  if (!session || kind == SubStateType::None) return;
  auto action = std::make_unique<SubStateChangeAction>(*session, kind, previous, name);
  action->redo();
  pushUndoAction(std::move(action), false);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_sub_state_changed(true);
}

void TirselApp::createSubState(SubStateType kind) {
  AppEditingSession* session = editing();
  if (!session || kind == SubStateType::None) return;
  TableOfModifiedMaterialAssignment assignments;
  if (kind == SubStateType::Materials) session->collectModifiedMaterialAssignments(assignments);
  // An empty name: the action names it "Sub State", made unique.
  std::unique_ptr<Action> action = makeSubStateCreateAction(kind, *session, *sceneStateModel, assignments, QString());
  action->redo();
  pushUndoAction(std::move(action), false);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_sub_state_created(true);
}

void TirselApp::updateSubState(SubStateType kind) {
  AppEditingSession* session = editing();
  if (!session || kind == SubStateType::None) return;
  TableOfModifiedMaterialAssignment assignments;
  if (kind == SubStateType::Materials) session->collectModifiedMaterialAssignments(assignments);
  std::unique_ptr<Action> action = makeSubStateUpdateAction(kind, *sceneStateModel, assignments);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::deleteSubState(SubStateType kind, const QString& name) {
  AppEditingSession* session = editing();
  if (!session || kind == SubStateType::None) return;
  std::unique_ptr<Action> action = makeSubStateDeleteAction(kind, *session, *sceneStateModel, name);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::renameSubState(SubStateType kind, const QString& previous, const QString& name) {
  if (!sceneStateModel || kind == SubStateType::None) return;
  auto action = std::make_unique<SubStateRenameAction>(kind, previous, name, *sceneStateModel);
  action->redo();
  pushUndoAction(std::move(action), false);
}

void TirselApp::onSubStateChange(const QString& subStateName, SubStateType type) {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host || !host->liveLink2Manager().hasSession()) return;
  host->liveLink2Manager().changeListener().subStateChanged(subStateName.toStdString(),
                                                            static_cast<int32_t>(type));
}
