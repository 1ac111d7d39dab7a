// The application's timeline, as the window, the configuration and the
// animation editor reach it: kept by its timeline object.

#include "anim/camera_animation.h"
#include "app/tirsel_app.h"

KUtils::CharString TirselApp::animationSnapshot() const { return appTimeline->animationSnapshot(); }

void TirselApp::restoreAnimationSnapshot(const KUtils::CharString& snapshot) {
  appTimeline->restoreAnimationSnapshot(snapshot);
}

CameraTransitionAnimation* TirselApp::createCameraTransitionAnimation(CameraAnimation* before,
                                                                     CameraAnimation* after) {
  return appTimeline->createCameraTransitionAnimation(before, after);
}

void TirselApp::setViewCameraState(const CameraKeyframe& state, bool fovFromFocalLength) {
  appTimeline->setViewCameraState(state, fovFromFocalLength);
}

void TirselApp::onCameraTransitionTime(double timeSec) {
  if (const auto* transition = qobject_cast<const CameraTransitionAnimation*>(sender()))
    appTimeline->onCameraTransitionTime(*transition, timeSec);
}

void TirselApp::onSunGeoAnimationToggled(int32_t sunUid, bool enabled) {
  appTimeline->onSunGeoAnimationToggled(sunUid, enabled);
}

void TirselApp::onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
  appTimeline->onSunGeoAnimationUpdated(sunUid, startKeyframe);
}
