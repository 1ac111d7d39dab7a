#pragma once
// The kind of a saved camera as the lister's filter sees it.

#include "anim/camera_config.h"

// 0 still, 1 recorded (a path of two or more samples), 2 imported (made for
// a camera of the loaded scene file).
inline int cameraTypeOf(const CameraConfig& cam) {
  if (cam.sceneFileCamera) return 2;
  return cam.keyframes.size() >= 2 ? 1 : 0;
}
inline bool cameraRecorded(const CameraConfig& cam) { return cam.keyframes.size() >= 2; }
