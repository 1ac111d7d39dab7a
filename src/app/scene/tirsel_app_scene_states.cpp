// The application's scene states, as the camera moves reach them: kept by
// its scene-states object.

#include "app/tirsel_app.h"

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
