/*
 * Maps film points to camera-space rays through a thin lens, takes the horizontal field of view
 * from the rays at the two film edges, and inverts that relation by search. The search calls the
 * field-of-view function, which calls the ray function twice, so all three share one lens model
 * and a change to the ray formula reaches both others.
 */
#include "camera_lens.h"

#include <algorithm>
#include <cmath>

namespace kldx {

KUtils::Vector cameraRayDirection(float x, float y, const CameraLensParams& lens) {
  const float imageDistance = lens.focalLength * lens.focusDistance / (lens.focusDistance - lens.focalLength);
  const float s = -lens.filmGate * lens.focusDistance / (imageDistance * lens.zoomFactor);
  const float dx = (x + lens.horizontalShift) * s / std::sqrt(lens.horizontalTilt * lens.horizontalTilt + 1.0f);
  const float dy = (y + lens.verticalShift) * s / std::sqrt(lens.verticalTilt * lens.verticalTilt + 1.0f);
  const float dz = -(lens.verticalTilt * dy + lens.focusDistance + lens.horizontalTilt * dx);
  const KUtils::Vector d{dx, dy, dz};
  return d / KUtils::length(d);
}

float cameraHorizontalFov(const CameraLensParams& lens) {
  const KUtils::Vector left = cameraRayDirection(-0.5f, 0.0f, lens);
  const KUtils::Vector right = cameraRayDirection(0.5f, 0.0f, lens);
  const float fov = 2.0f * std::atan(0.5f * (right.x / right.z - left.x / left.z));
  // x / z is the tangent of an edge ray's angle. Without tilts or shifts the edges give +t and -t,
  // so half their difference is t: t = 0.5 gives 2 * atan(0.5) = 0.927 radians.
  return std::min(fov, kMaxHorizontalFov);
}

float focalLengthForFov(float fov, CameraLensParams& lens) {
  // Bisection from the middle of 0.0001 to 500 scene units: at most 24
  // halvings, 25 evaluations.
  constexpr int kHalvings = 24;
  float low = 1e-4f;
  float high = 500.0f;
  float focal = 250.00005f;
  for (int halving = 0;; ++halving) {
    lens.focalLength = focal;
    const float current = cameraHorizontalFov(lens);
    if (std::abs(fov - current) <= 1e-5f || halving == kHalvings) break;
    // A shorter focal length widens the view.
    (fov > current ? high : low) = focal;
    focal = 0.5f * (low + high);
  }
  return lens.focalLength;
}

}  // namespace kldx
