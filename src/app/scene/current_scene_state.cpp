// The temporary scene state "CURRENT": the scene as it is, kept while a
// camera move or an offline batch runs so that the scene can be brought back
// (or blended from) afterwards.
#include <memory>
#include <utility>

#include "app/editing/app_editing.h"
#include "app/tirsel_app.h"
#include "scene_states/scene_states_model.h"
#include "undo/scene_state_actions.h"
#include "undo/state_flags.h"

namespace {

constexpr SubStateType kCurrentStateKinds[] = {SubStateType::Lights, SubStateType::Objects, SubStateType::Materials,
                                               SubStateType::PostProcessing, SubStateType::Environment};

}  // namespace

void TirselApp::captureCurrentSceneState() {
  if (!sceneStateEditing) return;
  if (currentStateCreation) dropCurrentSceneState(false);
  SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  // Created silently at the end of the list: nothing goes on the undo stack.
  TableOfModifiedMaterialAssignment assignments;
  sceneStateEditing->collectModifiedMaterialAssignments(assignments);
  const auto position = static_cast<int>(model.sceneStates.size());
  currentStateCreation =
      std::make_unique<SceneStateCreateAction>(*sceneStateEditing, model, position, kCurrentStateName, assignments, false);
  currentStateCreation->redo();
  presentStateNames = model.subStateNames(position);
  // A kind the target leaves alone is not blended either.
  for (const SubStateType kind : kCurrentStateKinds) {
    if (targetStateNames.of(kind) == kNoSubStateName) presentStateNames.of(kind) = kNoSubStateName;
  }
}

void TirselApp::dropCurrentSceneState(bool undoCreation) {
  if (!currentStateCreation || !sceneStateEditing) return;
  SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  if (!undoCreation && !model.sceneStates.empty()) {
    model.removeSceneState(static_cast<int>(model.sceneStates.size()) - 1);
    model.refreshUi();
  }
  for (const SubStateType kind : kCurrentStateKinds) {
    // Whatever the temporary sub-state held is now an edit of the kind.
    if (model.currentSubStateName[kindIndex(kind)] == kCurrentStateName) setKindModified(model, kind, true);
    if (model.subStateNameList[kindIndex(kind)].contains(kCurrentStateName))
      model.deleteSubState(kCurrentStateName, kind, false);
  }
  if (undoCreation) currentStateCreation->undo();
  currentStateCreation.reset();
}

void TirselApp::restoreCurrentSceneState() {
  if (!currentStateCreation || !sceneStateEditing) return;
  SceneStatesModel& model = sceneStateEditing->sceneStatesModel();
  const int index = static_cast<int>(model.sceneStateNames().indexOf(kCurrentStateName));
  if (index >= 0) model.applySceneState(index);
  currentStateCreation->undo();
  currentStateCreation.reset();
}
