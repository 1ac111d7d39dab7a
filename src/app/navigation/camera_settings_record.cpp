/*
 * Converts between the render core's cached camera settings and the record a camera slot keeps,
 * and works out the focal length such a record renders with. Both functions depend only on their
 * arguments, and the meters per scene unit passed in links the core's scene units to the record's
 * millimetres.
 */
#include "app/navigation/camera_settings_record.h"

#include <algorithm>
#include <numbers>

#include "kldx/objects/cameras/camera_lens.h"

CameraSettings cameraSettingsRecord(const kldx::CameraSettingsCache& cache, float metersScale) {
  CameraSettings record;
  record.hfovDeg = cache.fieldOfViewDeg;
  record.orthoWidth = cache.orthoWidth;
  // The lens mode is kept as a number; cameraFocalLength treats 0 as focal-length mode and
  // anything else as field-of-view mode.
  record.useFov = cache.lensMode;
  record.initialized = 1;
  record.filmGate = cache.filmWidth;
  record.focalLength = cache.focalLength;
  record.zoomFactor = cache.zoomFactor;
  record.vertTilt = cache.verticalTilt;
  record.horTilt = cache.horizontalTilt;
  record.vertTiltCorrection = cache.verticalTiltCorrection;
  record.horShift = cache.horizontalShift;
  record.vertShift = cache.verticalShift;
  record.dofEnable = cache.dofOn;
  record.apertureOverride = cache.apertureOverride;
  // Both forms of the aperture are kept: at 0.01 meters per unit, 0.5 scene units becomes 5 mm
  // here, while apertureSize below stays 0.5.
  record.apertureSizeMm = cache.aperture * metersScale * 1000.0f;
  record.apertureSize = cache.aperture;
  record.focusDist = cache.focusDistance;
  record.fNumber = cache.fNumber;
  record.iso = cache.iso;
  record.shutterSpeed = cache.shutterSpeed;
  record.centerBias = cache.dofCenterBias;
  record.sidesOn = cache.polygonalAperture;
  record.numSides = cache.apertureSides;
  record.sidesRotationDeg = cache.apertureRotation;
  record.aniso = cache.dofAnisotropy;
  record.exposureMode = cache.exposureMode;
  record.exposureValue = cache.exposureValue;
  std::copy(cache.whiteBalance.begin(), cache.whiteBalance.end(), record.whiteBalance);
  record.clipEnabled = cache.clippingOn;
  // Placeholder
  record.clipNear = cache.clipNear;
  record.clipFar = cache.clipFar;
  return record;
}

float cameraFocalLength(const CameraSettings& settings, float metersScale) {
  // The scale is a divisor below, so zero or a negative value falls back to the stored focal
  // length.
  if (settings.useFov == 0 || metersScale <= 0.0f) return settings.focalLength;
  // The settings hold film gate and focal length in millimetres.
  const float sceneUnitsPerMm = 0.001f / metersScale;
  // Only film gate and focal length are converted: at 0.01 meters per unit the factor is 0.1, so a
  // 36 mm gate becomes 3.6 units. The other values go in as stored.
  kldx::CameraLensParams lens{settings.filmGate * sceneUnitsPerMm, settings.focalLength * sceneUnitsPerMm,
                              settings.zoomFactor, settings.focusDist, settings.vertTilt, settings.horTilt,
                              settings.horShift, settings.vertShift};
  const float fov = settings.hfovDeg * std::numbers::pi_v<float> / 180.0f;
  // Turns scene units back into millimetres: 5 units at 0.01 meters per unit is 50 mm.
  return kldx::focalLengthForFov(fov, lens) * metersScale * 1000.0f;
}
