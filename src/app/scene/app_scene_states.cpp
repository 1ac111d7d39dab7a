// The application's scene states: the panel's changes as undo actions
// applied and recorded on the scene history, the temporary scene state
// "CURRENT", and the blending of sub-states.

#include "app/scene/app_scene_states.h"

#include <utility>

#include "app/editing/app_editing_session.h"
#include "app/tirsel_app.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/livelink/host/live_link_host.h"
#include "props/app_props.h"
#include "scene_states/program_scene_states.h"
#include "undo/scene_state_actions.h"
#include "undo/state_flags.h"
#include "undo/sub_state_actions.h"
#include "undo/sub_state_change_actions.h"

namespace {

// The kinds that make up a scene state. The loops for exclusivity, for masking the captured names
// and for dropping the temporary state run over this list, so a kind left out of it would be
// skipped by all three.
constexpr SubStateType kSceneStateKinds[] = {SubStateType::Lights, SubStateType::Objects, SubStateType::Materials,
                                             SubStateType::PostProcessing, SubStateType::Environment};

}  // namespace

AppSceneStates::AppSceneStates(TirselApp& app_) : app(app_) {}

AppSceneStates::~AppSceneStates() = default;

// Callers hand in an action that describes a change not yet made. It is carried out here by
// redo(), the call that also repeats it after an undo, and only then goes on the history, so a
// recorded step is already in force.
void AppSceneStates::record(std::unique_ptr<Action> action) {
  action->redo();
  app.pushUndoAction(std::move(action), false);
}

std::vector<SceneStateEntry> AppSceneStates::sceneStateList() const {
  ProgramSceneStates* model = app.savedSceneStates();
  // The list is a copy, so a caller may hold it while the model changes; without a model it is
  // empty.
  return model ? model->sceneStates : std::vector<SceneStateEntry>{};
}

QString AppSceneStates::currentSceneStateName() const {
  ProgramSceneStates* model = app.savedSceneStates();
  return model ? model->currentSceneStateName : QString();
}

QString AppSceneStates::uniqueSceneStateName(const QString& base) const {
  ProgramSceneStates* model = app.savedSceneStates();
  // Without a model there are no names to collide with, and the base comes back unchanged.
  return model ? model->uniqueSceneStateName(base) : base;
}

std::array<bool, kSubStateTypeCount> AppSceneStates::exclusiveSubStates(int index) const {
  std::array<bool, kSubStateTypeCount> exclusive{};
  ProgramSceneStates* model = app.savedSceneStates();
  if (!model) return exclusive;
  // Slots of kinds outside the list stay false, as does the whole array when there is no model.
  for (const SubStateType kind : kSceneStateKinds) exclusive[kindIndex(kind)] = model->isSubStateExclusive(index, kind);
  return exclusive;
}

void AppSceneStates::changeSceneState(int previousIndex, int index) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  record(std::make_unique<SceneStateChangeAction>(*session, previousIndex, index));
}

void AppSceneStates::createSceneState(const QString& name, int index) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  TableOfModifiedMaterialAssignment assignments;
  // Collected before the action is built and applied, so the new state is given the assignments as
  // they stand at this moment.
  session->collectModifiedMaterialAssignments(assignments);
  record(std::make_unique<SceneStateCreateAction>(*session, *app.savedSceneStates(), index, name, assignments, false));
  // Reached only after the step was recorded, so a call that ended early for want of a session
  // marks no feature as used.
  if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_scene_state_created(true);
}

void AppSceneStates::updateSceneState(int index, const SubStateNames& previous, const SubStateNames& current) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  TableOfModifiedMaterialAssignment assignments;
  session->collectModifiedMaterialAssignments(assignments);
  record(std::make_unique<SceneStateUpdateAction>(*session, *app.savedSceneStates(), index, previous, current,
                                                  assignments));
}

void AppSceneStates::deleteSceneState(int index, const SubStateNames& names, const QString& name,
                                      const std::array<bool, kSubStateTypeCount>& deleteSubStates) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  record(std::make_unique<SceneStateDeleteAction>(*session, *app.savedSceneStates(), index, names, name,
                                                  deleteSubStates));
}

void AppSceneStates::renameSceneState(const QString& previous, const QString& name) {
  ProgramSceneStates* model = app.savedSceneStates();
  if (!model) return;
  // The action is given the model alone, so a rename asks for no edit session.
  record(std::make_unique<SceneStateRenameAction>(previous, name, *model));
}

void AppSceneStates::refreshSceneStateViews() {
  if (ProgramSceneStates* model = app.savedSceneStates()) model->refreshUi();
}

void AppSceneStates::applySceneState(int index) {
  // Applied directly and not through record(), so this method puts no step on the history.
  if (ProgramSceneStates* model = app.savedSceneStates()) model->applySceneState(index);
}

SubStateKindView AppSceneStates::subStatesOf(SubStateType kind) const {
  SubStateKindView view;
  ProgramSceneStates* model = app.savedSceneStates();
  // None is turned away before kindIndex, whose result is used below as an index into the per-kind
  // arrays.
  if (!model || kind == SubStateType::None) return view;
  const std::size_t k = kindIndex(kind);
  view.names = model->subStateNameList[k];
  view.current = model->currentSubStateName[k];
  const uint32_t flags = model->store().kindFlags[k];
  view.modified = (flags & SubStatesManager::Modified) != 0;
  view.noneInForce = (flags & SubStatesManager::NoneCurrent) != 0;
  return view;
}

bool AppSceneStates::sceneStateChangedByHand() const {
  ProgramSceneStates* model = app.savedSceneStates();
  return model && (model->flags & SceneStatesModel::ChangedByHand) != 0;
}

void AppSceneStates::changeSubState(SubStateType kind, const QString& previous, const QString& name) {
  AppEditingSession* session = app.editing();
  if (!session || kind == SubStateType::None) return;
  record(std::make_unique<SubStateChangeAction>(*session, kind, previous, name));
  if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_sub_state_changed(true);
}

void AppSceneStates::createSubState(SubStateType kind) {
  AppEditingSession* session = app.editing();
  if (!session || kind == SubStateType::None) return;
  TableOfModifiedMaterialAssignment assignments;
  // Only the materials kind collects the assignments; for the others the action gets an empty
  // table.
  if (kind == SubStateType::Materials) session->collectModifiedMaterialAssignments(assignments);
  // An empty name: the action names it "Sub State", made unique.
  record(makeSubStateCreateAction(kind, *session, *app.savedSceneStates(), assignments, QString()));
  if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_sub_state_created(true);
}

void AppSceneStates::updateSubState(SubStateType kind) {
  AppEditingSession* session = app.editing();
  if (!session || kind == SubStateType::None) return;
  TableOfModifiedMaterialAssignment assignments;
  if (kind == SubStateType::Materials) session->collectModifiedMaterialAssignments(assignments);
  record(makeSubStateUpdateAction(kind, *app.savedSceneStates(), assignments));
}

void AppSceneStates::deleteSubState(SubStateType kind, const QString& name) {
  AppEditingSession* session = app.editing();
  if (!session || kind == SubStateType::None) return;
  record(makeSubStateDeleteAction(kind, *session, *app.savedSceneStates(), name));
}

void AppSceneStates::renameSubState(SubStateType kind, const QString& previous, const QString& name) {
  ProgramSceneStates* model = app.savedSceneStates();
  if (!model || kind == SubStateType::None) return;
  record(std::make_unique<SubStateRenameAction>(kind, previous, name, *model));
}

void AppSceneStates::onSubStateChange(const QString& subStateName, SubStateType type) {
  ViewportRendering* renderer = app.viewportRenderer();
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  // Without a host or a running session there is no one to tell, and the change passes silently.
  if (!host || !host->liveLink2Manager().hasSession()) return;
  host->liveLink2Manager().changeListener().subStateChanged(subStateName.toStdString(),
                                                            static_cast<int32_t>(type));
}

// Needs aimMoveAt to have run, because the loop at the end masks the captured names by
// targetStateNames.
void AppSceneStates::captureCurrentSceneState() {
  if (!sceneStateEditing) return;
  // At most one temporary state exists at a time. The old one has to go before the position is
  // taken: with 3 saved states and the old temporary one the list holds 4, after the drop 3, so
  // the new one gets index 3 again.
  if (currentStateCreation) dropCurrentSceneState(false);
  SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  // Created silently at the end of the list: nothing goes on the undo stack.
  TableOfModifiedMaterialAssignment assignments;
  sceneStateEditing->collectModifiedMaterialAssignments(assignments);
  const auto position = static_cast<int>(model.sceneStates.size());
  // Kept in a member instead of handed to record(), so that dropping or restoring can later undo
  // the creation through this same action.
  currentStateCreation =
      std::make_unique<SceneStateCreateAction>(*sceneStateEditing, model, position, kCurrentStateName, assignments, false);
  currentStateCreation->redo();
  // Read only after redo(), since the state at this position does not exist before it.
  presentStateNames = model.subStateNames(position);
  // A kind the target leaves alone is not blended either.
  for (const SubStateType kind : kSceneStateKinds) {
    if (targetStateNames.of(kind) == kNoSubStateName) presentStateNames.of(kind) = kNoSubStateName;
  }
}

// Takes the temporary state away in one of two ways. With `undoCreation` false its list entry is
// removed directly and undo() is not called; with true the entry is left to the action's undo().
// Both ways first mark and delete its sub-states where they are still listed.
void AppSceneStates::dropCurrentSceneState(bool undoCreation) {
  if (!currentStateCreation || !sceneStateEditing) return;
  SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  if (!undoCreation && !model.sceneStates.empty()) {
    // The capture appended the temporary state, so the last entry is taken for it; a state
    // appended in the meantime would be removed in its place.
    model.removeSceneState(static_cast<int>(model.sceneStates.size()) - 1);
    model.refreshUi();
  }
  // For each kind the modified mark comes before the deletion, because the test needs the current
  // name as the temporary sub-state left it.
  for (const SubStateType kind : kSceneStateKinds) {
    // Whatever the temporary sub-state held is now an edit of the kind.
    if (model.currentSubStateName[kindIndex(kind)] == kCurrentStateName) setKindModified(model, kind, true);
    if (model.subStateNameList[kindIndex(kind)].contains(kCurrentStateName))
      model.deleteSubState(kCurrentStateName, kind, false);
  }
  if (undoCreation) currentStateCreation->undo();
  // An empty pointer means that no temporary state exists; a second drop or restore then returns
  // at once.
  currentStateCreation.reset();
}

void AppSceneStates::restoreCurrentSceneState() {
  if (!currentStateCreation || !sceneStateEditing) return;
  SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  // Found by name, so its place in the list does not matter here. When it is missing, indexOf
  // gives -1 and nothing is applied, but the creation is still undone.
  const int index = static_cast<int>(model.sceneStateNames().indexOf(kCurrentStateName));
  if (index >= 0) model.applySceneState(index);
  // Undone only after the state was applied, as applying needs it still in the list.
  currentStateCreation->undo();
  currentStateCreation.reset();
}

void AppSceneStates::sceneClosed() {
  // The action was made for the session and model that are now going away, so it is discarded
  // without undo().
  currentStateCreation.reset();
  sceneStateEditing = nullptr;
  // An index kept from the closed scene would let endMove apply an unrelated state of the next
  // one.
  pendingSceneStateIndex = -1;
}

void AppSceneStates::aimMoveAt(int sceneStateIndex, int cameraGroupIndex) {
  // Both results are cleared first, so a move without a valid target ends with index -1, which
  // endMove takes as nothing to apply.
  targetStateNames = {};
  pendingSceneStateIndex = -1;
  if (!sceneStateEditing) return;
  const SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  const auto valid = [&model](int index) { return index >= 0 && index < static_cast<int>(model.sceneStates.size()); };
  int index = sceneStateIndex;
  // A valid index from the caller wins; otherwise the camera group's state is asked for and has to
  // pass the same test. With 3 states, 2 is used as given, while -1 and 3 both lead to the group.
  if (!valid(index)) index = app.cameraGroupSceneState(cameraGroupIndex);
  if (valid(index)) {
    targetStateNames = model.subStateNames(index);
    pendingSceneStateIndex = index;
  }
}

void AppSceneStates::endMove() {
  targetStateNames = {};
  if (sceneStateEditing && pendingSceneStateIndex >= 0) {
    SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
    // The target is applied in full here, whatever fraction the last blend had reached.
    model.applySceneState(pendingSceneStateIndex);
    model.refreshUi();
  }
  // Cleared in every case, so a second call applies nothing.
  pendingSceneStateIndex = -1;
}

void AppSceneStates::blendSceneStates(const SubStateNames& from, const SubStateNames& to, double t) {
  std::array<double, kSubStateTypeCount> fractions{};
  // All kinds share one fraction: a `t` of 0.25 puts 0.25 in each slot.
  fractions.fill(t);
  blendSceneStatesPerComponent(from, to, fractions);
}

void AppSceneStates::blendSceneStatesPerComponent(const SubStateNames& from, const SubStateNames& to,
                                                  const std::array<double, kSubStateTypeCount>& fractions) {
  if (!sceneStateEditing) return;
  SubStatesManager& store = sceneStateEditing->sceneStatesModel().subStatesManager();
  // The index is cast straight to a kind, so the enum's values from 0 up to the count have to
  // agree with the order of `fractions`. Unlike the loops above, this one does not use the list of
  // kinds.
  for (std::size_t k = 0; k < kSubStateTypeCount; ++k) {
    const auto kind = static_cast<SubStateType>(k);
    store.blendSubStates(from.of(kind), to.of(kind), static_cast<float>(fractions[k]), kind);
  }
}
