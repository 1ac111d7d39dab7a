/*
 * Turns a camera's properties into a per-channel exposure multiplier. Absent properties keep the
 * defaults of the settings record. The multiplier is one scalar, from ISO, f-number, shutter and
 * photometric scale, times a white-balance tint whose mean is 1.
 */
#include "kldx/hub/exposure_color.h"

#include <cmath>

#include "props/kldx_property.h"

namespace kldx {
namespace {

float floatOf(const PropertyList& list, const char* key, float fallback) {
  const Property* property = list.find(key);
  return property ? property->value().asFloat() : fallback;
}

}  // namespace

CameraExposureSettings cameraExposureSettings(const PropertyList& camera) {
  CameraExposureSettings settings;
  if (const Property* mode = camera.find("exposureMode")) settings.exposureMode = mode->value().asInt();
  settings.iso = floatOf(camera, "iso", settings.iso);
  settings.fNumber = floatOf(camera, "f_number", settings.fNumber);
  settings.shutterSpeed = floatOf(camera, "shutterSpeed", settings.shutterSpeed);
  settings.exposureValue = floatOf(camera, "exposure_value", settings.exposureValue);
  settings.focusDist = floatOf(camera, "focusDist", settings.focusDist);
  settings.apertureDist = floatOf(camera, "apertureDist", settings.apertureDist);
  if (const Property* white = camera.find("white_balance")) settings.whiteBalance = white->value().asColor();
  return settings;
}

std::array<float, 3> normalizedInverseWhiteBalance(const KUtils::Color& whiteBalance) {
  // Magnitudes up to 1e-18 give 0 instead of a huge or infinite inverse.
  const auto inverse = [](float c) { return std::fabs(c) * 1e18f <= 1.0f ? 0.0f : 1.0f / c; };
  std::array<float, 3> result{inverse(whiteBalance.r), inverse(whiteBalance.g), inverse(whiteBalance.b)};
  const float mean = (result[0] + result[1] + result[2]) / 3.0f;
  // Dividing by a zero mean would hand the shaders infinities.
  if (mean == 0.0f) return {1.0f, 1.0f, 1.0f};
  // White balance (1, 0.5, 0.5) has inverses (1, 2, 2) with mean 5/3, giving (0.6, 1.2, 1.2).
  for (float& c : result) c /= mean;
  return result;
}

std::array<float, 3> computeCameraExposureColor(const CameraExposureSettings& camera, float photometricScale) {
  // Mode 0 skips the white balance too.
  if (camera.exposureMode == 0) return {1.0f, 1.0f, 1.0f};
  const float n = camera.fNumber;
  const float s = camera.shutterSpeed;
  // Mode 2 derives the ISO as 100 * n * n * s / 2^EV: n = 8, s = 125 and EV 13 give about 97.7. In
  // `e` below, n and s then cancel out unless the distances change `effectiveN`.
  const float iso =
      camera.exposureMode == 2 ? 100.0f * std::exp2(std::log2(n * n * s) - camera.exposureValue) : camera.iso;
  float effectiveN = n;
  if (camera.focusDist != 0.0f && camera.apertureDist != 0.0f) {
    const float c = camera.focusDist / camera.apertureDist;
    // focusDist 100 with apertureDist 10 makes c = 10, so an f-number of 8 counts as 8.8 and `e`
    // falls by a factor of 1.21.
    effectiveN = n * (c + 1.0f) / c;
  }
  const float e = iso / (120.0f * effectiveN * effectiveN * photometricScale * s);
  std::array<float, 3> result = normalizedInverseWhiteBalance(camera.whiteBalance);
  for (float& c : result) c *= e;
  return result;
}

}  // namespace kldx
