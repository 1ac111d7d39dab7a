/*
 * Works out new camera positions and views from a plain snapshot of the camera, without changing
 * the camera itself. Dolly and pan return a position, framing returns a whole view, and directions
 * go through normalizedIfSound().
 */
#include "kldx/hub/camera_helpers.h"

#include <cmath>

#include "kldx/camera_editing.h"
#include "kldx/lights/sun_sky/light_vector_math.h"

namespace kldx {
namespace {

constexpr float kDollyNearest = 0.01f;
constexpr float kDollyLeast = 1e-6f;
constexpr float kFramePi = 3.14159265358979f;

}  // namespace

// The tracked angle is in degrees and the result in radians: 90 becomes about 1.571.
float activeFov(const CameraMembers& members, float fov) {
  return members.fovOverridden() ? members.trackedFovDeg * kFramePi / 180.0f : fov;
}

KUtils::Vector dollyPosition(const CameraFrameInput& camera, float factor, const std::optional<KUtils::Vector>& target) {
  const KUtils::Vector position = camera.transform.offset;
  const KUtils::Vector ahead = -camera.transform.m.c2;
  KUtils::Vector v = target ? *target - position : ahead;
  // A target at the camera's own position gives no direction, so the view direction replaces it.
  if (KUtils::length(v) < kDollyLeast) v = ahead;
  // With a target the remaining distance is divided by the factor: 2 at distance 10 moves 5.
  // Without one, 1.1 at 0.01 metres per unit moves 10 units.
  const float step = target ? (factor - 1.0f) / factor : (factor - 1.0f) / camera.metersPerUnit;
  // Proportional steps would shrink towards nothing near the target; a fixed step lets the camera
  // pass it.
  if (factor > 1.0f && KUtils::length(v) < kDollyNearest) return position + normalizedIfSound(v) * kDollyNearest;
  return position + v * step;
}

KUtils::Vector panPosition(const CameraFrameInput& camera, float dx, float dy, float aspect, const KUtils::Vector& target) {
  const KUtils::Matrix& axes = camera.transform.m;
  const KUtils::Vector position = camera.transform.offset;
  if (camera.orthographic) {
    return position - axes.c0 * (dx * camera.orthoWidth) + axes.c1 * (dy * camera.orthoWidth / aspect);
  }
  const float depth = KUtils::dot(target - position, -axes.c2);
  return position - axes.c0 * (dx * 2.0f * depth * std::tan(camera.fov / 2.0f)) +
         axes.c1 * (dy * 2.0f * depth * std::tan(camera.fov / aspect / 2.0f));
}

FrameView computeFrameView(const CameraFrameInput& camera, const KUtils::Vector& target, float size) {
  const KUtils::Vector position = camera.transform.offset;
  const KUtils::Vector forward = normalizedIfSound(target - position);
  const KUtils::Vector up = camera.zUp ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
  const KUtils::Vector right = normalizedIfSound(KUtils::cross(forward, up));
  const KUtils::Vector trueUp = normalizedIfSound(KUtils::cross(right, forward));
  FrameView view;
  view.transform = {{right, trueUp, -forward}, position};
  // The field of view is horizontal, so a wide image sees less vertically. At 1920 by 1080 a size
  // of 1 grows to 1.78.
  if (camera.renderWidth > camera.renderHeight && camera.renderHeight > 0) {
    size *= static_cast<float>(camera.renderWidth) / static_cast<float>(camera.renderHeight);
  }
  if (camera.orthographic) {
    view.distance = KUtils::length(target - position);
    view.orthoWidth = 2.0f * size;
    return view;
  }
  // A sphere of radius `size` then touches the side planes: at 60 degrees the distance is twice
  // the size.
  view.distance = size / std::sin(camera.fov / 2.0f);
  view.transform.offset = target - forward * view.distance;
  return view;
}

void orthonormalizeMatrix(KUtils::Matrix& matrix) {
  const KUtils::Vector x = matrix.c0 / KUtils::length(matrix.c0);
  const KUtils::Vector y = normalizedIfSound(KUtils::cross(matrix.c2, matrix.c0));
  matrix = {x, y, KUtils::cross(x, y)};
}

std::array<float, 9> matrixFromQuaternion(const std::array<float, 4>& q) {
  const auto [w, x, y, z] = q;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
          2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
          2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

}  // namespace kldx
