/*
 * Restores the scene track's default flags and camera choice, and signals when the chosen camera
 * changes.
 */
#include "anim/scene_animation.h"

SceneAnimation::SceneAnimation(QObject* parent) : Animation(parent) { setUnclamped(true); }

void SceneAnimation::reset() {
  useFlags = DefaultUseFlags;
  cameras.clear();
  // Uses the setter so that listeners hear of a dropped camera.
  setUsedCamUID(UnsetCamera);
  Animation::reset();
}

void SceneAnimation::setUsedCamUID(kldx::MovableUID uid) {
  if (uid == usedCamera) return;
  usedCamera = uid;
  Q_EMIT usedCamUIDChanged(uid);
}
