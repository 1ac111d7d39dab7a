#pragma once
// The application's scene states members: TirselApp takes them from here, and each
// hands the call to AppSceneStates.

#include <memory>

#include "app/scene/app_scene_states.h"

class SceneStateCalls {
 public:
  QString currentSceneStateName() const { return area->currentSceneStateName(); }
  void createSceneState(const QString& name, int index) { area->createSceneState(name, index); }
  void applySceneState(int index) { area->applySceneState(index); }
  void setSceneStateEditing(AppEditing* editing) { area->setEditing(editing); }
  void captureCurrentSceneState() { area->captureCurrentSceneState(); }
  void dropCurrentSceneState(bool undoCreation) { area->dropCurrentSceneState(undoCreation); }
  bool hasCurrentSceneState() const { return area->hasCurrentSceneState(); }

 protected:
  // The owner's AppSceneStates, bound before it is made; called only once it is.
  explicit SceneStateCalls(const std::unique_ptr<AppSceneStates>& owned) : area(owned) {}
  ~SceneStateCalls() = default;

 private:
  const std::unique_ptr<AppSceneStates>& area;
};
