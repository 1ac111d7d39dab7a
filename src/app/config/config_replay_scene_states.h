#pragma once
// The program's scene states as the configuration reader fills them: the
// sub-states the file stores are staged as read and handed to the program's
// model in one go before the first state is applied (or at the end), so
// that applying the file's current state sees every sub-state. The present
// scene's captures ("ORIGINAL SCENE" of a file without states, or of its
// environment) go to the model at once. GUI thread only.

#include <string>

#include "kldx/config/config_scene_states.h"

class ProgramSceneStates;

class ReplayedSceneStates final : public kldx::SceneStateModelEditing {
 public:
  explicit ReplayedSceneStates(ProgramSceneStates& states) : states(states) {}

  kldx::SceneStatesContent& content() override { return staged; }
  void clear() override;
  void ensureOriginalScene() override;
  void registerSubStateName(const std::string& name, kldx::SubStateCategory category) override;
  void captureSubState(const std::string& name, kldx::SubStateCategory category) override;
  // A name neither staged nor held by the model becomes "NONE", with a
  // warning.
  void resolveSubStates(const kldx::SceneStateEntry& state, bool atFront) override;
  int indexOfSceneState(const std::string& name) const override;
  void applySceneState(int index) override;
  void applySubState(const std::string& name, kldx::SubStateCategory category) override;
  void refreshUi() override;

  // Hands the staged sub-states and states to the model; nothing when they
  // went already.
  void commit();

 private:
  bool holds(const std::string& name, kldx::SubStateCategory category) const;

  ProgramSceneStates& states;
  kldx::SceneStatesContent staged;
  bool committed = false;
};
