#pragma once
// The render core's record of the active camera's settings, the scene's walk
// navigation and the manipulator settings. Callers store it, read or change
// fields, and restore it: the restore writes the whole record back.

#include <array>
#include <cstdint>

#include "kldx/hub/core/gizmo_settings.h"

namespace kldx {

class CameraEditing;
struct WalkNavigation;

struct CameraSettingsCache {
  float metersPerSceneUnit = 0.0f;
  // The saved-camera settings block runs from here to clipFar.
  float fieldOfViewDeg = 0.0f;
  float orthoWidth = 0.0f;
  int32_t lensMode = 0;
  uint8_t apply = 1;  // the restore writes the camera only while set
  float filmWidth = 0.0f;
  float focalLength = 0.0f;  // millimetres
  float zoomFactor = 0.0f;
  float verticalTilt = 0.0f;
  float horizontalTilt = 0.0f;
  int32_t verticalTiltCorrection = 0;
  float horizontalShift = 0.0f;
  float verticalShift = 0.0f;
  int32_t dofOn = 0;
  int32_t apertureOverride = 0;
  float apertureSizeMM = 0.0f;  // the aperture while overridden: the camera's from a store, or a caller's
  float aperture = 0.0f;        // scene units; read only, the restore derives it
  float focusDistance = 0.0f;
  float fNumber = 0.0f;
  float iso = 0.0f;
  float shutterSpeed = 0.0f;
  float dofCenterBias = 0.0f;
  int32_t polygonalAperture = 0;
  int32_t apertureSides = 0;
  float apertureRotation = 0.0f;
  float dofAnisotropy = 0.0f;
  int32_t exposureMode = 0;
  float exposureValue = 0.0f;
  std::array<float, 3> whiteBalance{};
  int32_t clippingOn = 0;
  float clipNear = 0.0f;
  float clipFar = 0.0f;
  float moveSpeed = 0.0f;
  uint8_t collisionsOn = 0;
  float avatarHeight = 0.0f;
  float stepHeightRatio = 0.0f;
  float heightTolerance = 0.0f;
  float gravity = 0.0f;
  GizmoSettings gizmo;
  uint8_t pending = 0;  // set from a store until the next restore
};

// Refreshes the cache from the camera, the walk navigation and the
// manipulator settings, and returns it. The last four manipulator switches
// and the first three manipulator values keep what the callers last wrote.
CameraSettingsCache& storeCameraSettings(CameraSettingsCache& cache, CameraEditing& camera,
                                         const WalkNavigation& navigation, const GizmoSettings& gizmo);

// Writes the cache back: into the camera while the cache's apply byte is set,
// and always into the manipulator settings and the walk navigation. Returns
// whether an exposure setting of the camera was changed. An f-number not
// above 0 leaves `aperture`, and a focus distance not beyond the focal length
// leaves `apertureDist`, as they are.
bool restoreCameraSettings(CameraSettingsCache& cache, CameraEditing& camera, WalkNavigation& navigation,
                           GizmoSettings& gizmo);

}  // namespace kldx
