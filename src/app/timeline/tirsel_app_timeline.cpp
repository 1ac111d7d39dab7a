// A camera transition's time, handed to the timeline with the transition
// that sent it (a slot, so it stays the application's own).

#include "anim/camera_animation.h"
#include "app/tirsel_app.h"

void TirselApp::onCameraTransitionTime(double timeSec) {
  if (const auto* transition = qobject_cast<const CameraTransitionAnimation*>(sender()))
    appTimeline->onCameraTransitionTime(*transition, timeSec);
}
