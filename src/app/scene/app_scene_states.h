#pragma once
// The application's scene states: what the window's scene-states panel
// shows and changes (each change one step of the scene history), the
// temporary scene state "CURRENT" that camera moves and offline batches keep
// of the scene as it is, the scene state a camera move aims at, and the
// blending of sub-states between two scene states.

#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "gui/browsers/scene_states_panel.h"
#include "scene_states/scene_states_model.h"

class Action;
class AppEditing;
class TirselApp;

class AppSceneStates {
 public:
  explicit AppSceneStates(TirselApp& app);
  ~AppSceneStates();
  AppSceneStates(const AppSceneStates&) = delete;
  AppSceneStates& operator=(const AppSceneStates&) = delete;

  // The scene states for the window's scene-states panel: each change one
  // step of the scene history; without scene states (before init) the
  // lists are empty and changes do nothing.
  std::vector<SceneStateEntry> sceneStateList() const;
  QString currentSceneStateName() const;
  QString uniqueSceneStateName(const QString& base) const;
  std::array<bool, kSubStateTypeCount> exclusiveSubStates(int index) const;
  void changeSceneState(int previousIndex, int index);
  void createSceneState(const QString& name, int index);
  void updateSceneState(int index, const SubStateNames& previous, const SubStateNames& names);
  void deleteSceneState(int index, const SubStateNames& names, const QString& name,
                        const std::array<bool, kSubStateTypeCount>& deleteSubStates);
  void renameSceneState(const QString& previous, const QString& name);
  void refreshSceneStateViews();
  // The chooser's apply: no undo step.
  void applySceneState(int index);
  SubStateKindView subStatesOf(SubStateType kind) const;
  bool sceneStateChangedByHand() const;
  void changeSubState(SubStateType kind, const QString& previous, const QString& name);
  void createSubState(SubStateType kind);
  void updateSubState(SubStateType kind);
  void deleteSubState(SubStateType kind, const QString& name);
  void renameSubState(SubStateType kind, const QString& previous, const QString& name);
  // A named sub-state chosen for a kind goes to a connected live-link host.
  void onSubStateChange(const QString& subStateName, SubStateType type);

  // The open scene's scene states and material assignments, which camera
  // moves and batches keep as the temporary scene state "CURRENT": the
  // edit session's, from its making until the scene closes.
  void setEditing(AppEditing* session) { sceneStateEditing = session; }
  AppEditing* editing() const { return sceneStateEditing; }
  // Creates "CURRENT" silently at the end of the scene states (a temporary
  // state still there is dropped first); kinds the target names "NONE"
  // are not blended from it.
  void captureCurrentSceneState();
  // Removes "CURRENT" with its sub-states; `undoCreation` undoes its
  // creation instead of only taking it off the list.
  void dropCurrentSceneState(bool undoCreation);
  // Applies "CURRENT" again and undoes its creation.
  void restoreCurrentSceneState();
  bool hasCurrentSceneState() const { return currentStateCreation != nullptr; }
  // The scene closed: "CURRENT" belonged to its states and the edit
  // session it refers to goes, so a later move must not take another
  // scene's state for it; no scene state waits for a move's end.
  void sceneClosed();

  // A slot's move aims at the slot's scene state, else the one of its
  // camera group, applied at the move's end; without one every target name
  // is "NONE", so nothing blends.
  void aimMoveAt(int sceneStateIndex, int cameraGroupIndex);
  // One step of an animated move: the scene between "CURRENT" and the
  // target at `t`.
  void blendTowardsTarget(double t) { blendSceneStates(presentStateNames, targetStateNames, t); }
  // The move ended: its target scene state is applied, and the next move
  // of another kind leaves the scene alone.
  void endMove();

  // Blends each kind's sub-state from `from`'s name to `to`'s at `t`, or at
  // its own fraction of `fractions` (indexed by kind).
  void blendSceneStates(const SubStateNames& from, const SubStateNames& to, double t);
  void blendSceneStatesPerComponent(const SubStateNames& from, const SubStateNames& to,
                                    const std::array<double, kSubStateTypeCount>& fractions);

 private:
  // Applies and records a change of the panel.
  void record(std::unique_ptr<Action> action);

  TirselApp& app;
  AppEditing* sceneStateEditing = nullptr;
  // The creation of "CURRENT" while it exists.
  std::unique_ptr<Action> currentStateCreation;
  // The names a move blends from and to, and the scene state it applies at
  // its end (-1 none).
  SubStateNames presentStateNames;
  SubStateNames targetStateNames;
  int pendingSceneStateIndex = -1;
};
