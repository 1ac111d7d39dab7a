#pragma once
// The program's scene states: the list of scene states, the sub-state names
// of every kind with the current one, and the rules that keep the names in
// step when sub-states are stored, applied, renamed or deleted, when a scene
// opens without states and when the configuration is saved. Owns the
// sub-state store. The views (scene-states panel, camera-list labels, the
// transform readout) are refreshed through the hook the application gives.
// GUI thread only.

#include <functional>

#include "scene_states/program_sub_states.h"
#include "scene_states/scene_states_model.h"

class ProgramSceneStates final : public SceneStatesModel {
 public:
  explicit ProgramSceneStates(std::function<void()> refreshViews);

  ProgramSubStates& store() { return store_; }
  const ProgramSubStates& store() const { return store_; }
  // Told first of every named sub-state applied through applySubState (the
  // live-link host follows the choice).
  void setSubStateChosenHook(std::function<void(const QString& name, SubStateType kind)> hook) {
    subStateChosen_ = std::move(hook);
  }
  // Told of every applySceneState, an index outside the list included (the
  // usage record counts the attempt).
  void setSceneStateAppliedHook(std::function<void()> hook) { sceneStateApplied_ = std::move(hook); }
  // Told of the index at which storeCurrentChanges put a new "SAVED SCENE",
  // so that links to states by index can follow the ones it moved down.
  void setSceneStateInsertedHook(std::function<void(int index)> hook) { sceneStateInserted_ = std::move(hook); }

  // SceneStatesModel
  SubStatesManager& subStatesManager() override { return store_; }
  void refreshUi() override;
  void applySceneState(int index) override;
  void applySubState(const QString& name, SubStateType kind) override;
  void storeSubState(const QString& name, SubStateType kind, const SubStateData& data, bool setLastApplied) override;
  void deleteSubState(const QString& name, SubStateType kind, bool switchToFirst) override;
  void renameSubState(const QString& previous, const QString& name, SubStateType kind) override;
  SubStateNames subStateNames(int index) const override;
  QStringList sceneStateNames() const override;
  void insertSceneState(int index, const SubStateNames& names, const QString& name) override;
  void removeSceneState(int index) override;
  void renameSceneState(const QString& previous, const QString& name) override;
  void setSceneStateSubStates(int index, const SubStateNames& names) override;

  // The first scene state of that name, -1 for none.
  int indexOfSceneState(const QString& name) const;
  void applySceneStateByName(const QString& name);
  // The kind's live contents become the sub-state `name`, which becomes
  // current and joins the kind's list.
  void captureSubState(const QString& name, SubStateType kind);

  // Forgets every scene state and sub-state (before a scene's states load).
  void clear();
  // A scene opened without states: every kind's contents of now become
  // "ORIGINAL SCENE", and a scene state of that name leads the list.
  void addDefaultStates();
  // Before a save: each kind's unsaved edits become its "SAVED SCENE"
  // sub-state (an older one goes when the kind holds none), and the "SAVED
  // SCENE" scene state, second in the list, names what is current.
  void storeCurrentChanges();

 private:
  ProgramSubStates store_;
  std::function<void()> refreshViews_;
  std::function<void(const QString&, SubStateType)> subStateChosen_;
  std::function<void()> sceneStateApplied_;
  std::function<void(int)> sceneStateInserted_;
};
