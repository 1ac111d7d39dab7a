// The application's scene states, as the window and the camera moves reach
// them: kept by its scene-states object.

#include "app/tirsel_app.h"

QString TirselApp::uniqueSceneStateName(const QString& base) const {
  return appSceneStates->uniqueSceneStateName(base);
}

std::array<bool, kSubStateTypeCount> TirselApp::exclusiveSubStates(int index) const {
  return appSceneStates->exclusiveSubStates(index);
}

void TirselApp::changeSceneState(int previousIndex, int index) {
  appSceneStates->changeSceneState(previousIndex, index);
}

void TirselApp::updateSceneState(int index, const SubStateNames& previous, const SubStateNames& names) {
  appSceneStates->updateSceneState(index, previous, names);
}

void TirselApp::deleteSceneState(int index, const SubStateNames& names, const QString& name,
                                 const std::array<bool, kSubStateTypeCount>& deleteSubStates) {
  appSceneStates->deleteSceneState(index, names, name, deleteSubStates);
}

void TirselApp::renameSceneState(const QString& previous, const QString& name) {
  appSceneStates->renameSceneState(previous, name);
}

void TirselApp::changeSubState(SubStateType kind, const QString& previous, const QString& name) {
  appSceneStates->changeSubState(kind, previous, name);
}

void TirselApp::renameSubState(SubStateType kind, const QString& previous, const QString& name) {
  appSceneStates->renameSubState(kind, previous, name);
}

void TirselApp::onSubStateChange(const QString& subStateName, SubStateType type) {
  appSceneStates->onSubStateChange(subStateName, type);
}

void TirselApp::blendSceneStates(const SubStateNames& from, const SubStateNames& to, double t) {
  appSceneStates->blendSceneStates(from, to, t);
}

void TirselApp::blendSceneStatesPerComponent(const SubStateNames& from, const SubStateNames& to,
                                             const std::array<double, kSubStateTypeCount>& fractions) {
  appSceneStates->blendSceneStatesPerComponent(from, to, fractions);
}
