#pragma once
// What an animated camera change carries from its start to its target: the
// view and the camera settings at both ends, and the function that places the
// camera between them.

#include <cstdint>
#include <functional>

#include "kutils/maths/vector.h"

// Where the camera is at one end of a transition.
struct CameraView {
  KUtils::Transform transform;
  float rollAngle = 0.0f;    // degrees
  float focalLength = 0.0f;  // millimetres
};

// The lens, exposure and clipping values of the camera at one end of a
// transition; members named by their keys in the scene configuration file.
// All members are four-byte values, so that records compare byte for byte.
struct CameraSettings {
  float hfovDeg = 0.0f;
  float orthoWidth = 0.0f;
  int32_t useFov = 0;
  int32_t initialized = 1;  // set in every new record
  float filmGate = 0.0f;
  float focalLength = 0.0f;
  float zoomFactor = 0.0f;
  float vertTilt = 0.0f;
  float horTilt = 0.0f;
  int32_t vertTiltCorrection = 0;
  float horShift = 0.0f;
  float vertShift = 0.0f;
  int32_t dofEnable = 0;
  int32_t apertureOverride = 0;
  float apertureSizeMm = 0.0f;
  float apertureSize = 0.0f;  // in scene units
  float focusDist = 0.0f;
  float fNumber = 0.0f;
  float iso = 0.0f;
  float shutterSpeed = 0.0f;
  float centerBias = 0.0f;
  int32_t sidesOn = 0;
  int32_t numSides = 0;
  float sidesRotationDeg = 0.0f;
  float aniso = 0.0f;
  int32_t exposureMode = 0;
  float exposureValue = 0.0f;
  float whiteBalance[3] = {0.0f, 0.0f, 0.0f};
  int32_t clipEnabled = 0;
  float clipNear = 0.0f;
  float clipFar = 0.0f;
};
static_assert(sizeof(CameraSettings) == 33 * sizeof(int32_t), "camera settings must be free of padding");

// Places the camera between `from` and `to` at the eased progress `t` (0..1).
using CameraApplier = std::function<void(const CameraView& from, const CameraSettings& fromSettings,
                                         const CameraView& to, const CameraSettings& toSettings, double t)>;
