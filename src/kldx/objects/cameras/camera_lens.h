#pragma once
// Lens maths of the camera panels and the camera object: rays through the
// film of a thin lens with tilts and shifts, its horizontal field of view,
// and the focal length that gives a wanted field of view.

#include "kutils/maths/vector.h"

namespace kldx {

// Lengths in scene units.
struct CameraLensParams {
  float filmGate = 0.0f;
  float focalLength = 0.0f;
  float zoomFactor = 1.0f;
  float focusDistance = 0.0f;
  float verticalTilt = 0.0f;
  float horizontalTilt = 0.0f;
  float horizontalShift = 0.0f;
  float verticalShift = 0.0f;
};

// The widest horizontal field of view a camera reports, 0.99 π.
inline constexpr float kMaxHorizontalFov = 3.1101768f;

// The unit camera-space direction through film point (x, y), given as
// fractions of the film width.
KUtils::Vector cameraRayDirection(float x, float y, const CameraLensParams& lens);

// Radians, at most kMaxHorizontalFov.
float cameraHorizontalFov(const CameraLensParams& lens);

// The focal length giving `fov` (radians), by bisection; leaves the last
// focal length tried in `lens`.
float focalLengthForFov(float fov, CameraLensParams& lens);

}  // namespace kldx
