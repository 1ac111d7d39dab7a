#pragma once
// Camera tracks for the window's playback tests: slots of views along the
// x axis, and a track of two such shots with a transition between them.

#include <QString>

#include <initializer_list>

#include "anim/camera_animation.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"

// A slot of the view at `x` on the x axis, 1 up and 12 back.
inline CameraConfig* cameraSlotAt(TirselApp& app, ViewportRendering& renderer, float x, const QString& name) {
  renderer.placeCamera({KUtils::Matrix::identity(), {x, 1.0f, 12.0f}}, 0.0f);
  return app.addCameraSlot(name);
}

// The camera track: the shot of `first`, a transition of `seconds` and the
// shot of `second`.
inline void buildShotTransitionShot(TirselApp& app, CameraConfig* first, CameraConfig* second, float seconds) {
  app.appProps().setCamTransitionTime(seconds);
  CameraAnimation* from = app.createCameraAnimation(first);
  CameraAnimation* to = app.createCameraAnimation(second);
  AnimationGroupSequential& cameras = *app.animationTracks().cameras;
  for (Animation* item : std::initializer_list<Animation*>{from, app.createCameraTransitionAnimation(from, to), to})
    cameras.insertAnimation(item, -1);
}
