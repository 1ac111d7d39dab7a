#pragma once
// The views a camera move passes through: a camera slot's keyframe as a
// view, and the view between two views at a fraction.

#include <QSize>

#include <cstdint>

#include "anim/camera_transition.h"
#include "app/navigation/walkthrough_keyframes.h"

// Where a camera move ends: the view, the render resolution (invalid:
// kept), the camera type (-1: kept) and the scene camera object followed
// (-1: none).
struct CameraMoveTarget {
  CameraView view;
  QSize resolution;
  int cameraType = -1;
  int32_t sceneCamera = -1;
};

// The keyframe's view transform, roll and focal length.
CameraView cameraViewOfKeyframe(const CameraKeyframe& keyframe);

// The view at `t` (0 the first, 1 the second): the rotation blended through
// its Euler angles the short way round, positions, roll and focal length in
// a straight line.
CameraView interpolateCameraView(const CameraView& from, const CameraView& to, double t);
