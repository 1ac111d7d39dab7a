#pragma once
// The physical camera's exposure as a colour multiplier: what the shaders
// scale the traced radiance by so that ISO, aperture, shutter and white
// balance behave as on a real camera.
#include <array>
#include <cstdint>

#include "kutils/colour/color.h"

namespace kldx {

class PropertyList;

// The camera values the exposure depends on.
struct CameraExposureSettings {
  int32_t exposureMode = 0;  // 0 off, 1 from ISO, 2 from the exposure value
  float iso = 100.0f;
  float fNumber = 8.0f;
  float shutterSpeed = 125.0f;  // the denominator of the exposure time
  float exposureValue = 0.0f;
  float focusDist = 0.0f;
  float apertureDist = 0.0f;
  KUtils::Color whiteBalance{1.0f, 1.0f, 1.0f};

  bool operator==(const CameraExposureSettings&) const = default;
};

// Reads the settings from a camera's properties ("exposureMode", "iso",
// "f_number", "shutterSpeed", "exposure_value", "focusDist", "apertureDist",
// "white_balance").
CameraExposureSettings cameraExposureSettings(const PropertyList& camera);

// 1/c per component (0 for components too close to 0), divided by the mean
// of the three. A white balance whose inverses average to 0, such as black,
// counts as white.
std::array<float, 3> normalizedInverseWhiteBalance(const KUtils::Color& whiteBalance);

// The exposure colour for the scene's photometric scale. A focus or
// aperture distance of 0 leaves the f-number as it is.
std::array<float, 3> computeCameraExposureColor(const CameraExposureSettings& camera, float photometricScale);

}  // namespace kldx
