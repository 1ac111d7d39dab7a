#pragma once
// Render-camera arithmetic of the viewport and the headset: dolly and pan
// steps, framing a point, and the two matrix helpers they share.
#include <array>
#include <cstdint>
#include <optional>

#include "kutils/maths/vector.h"

namespace kldx {

struct CameraMembers;

// What the camera helpers read of the render camera.
struct CameraFrameInput {
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  float metersPerUnit = 0.01f;
  bool orthographic = false;
  float orthoWidth = 1.0f;
  // The active horizontal field of view, in radians.
  float fov = 1.0f;
  bool zUp = true;
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
};

// The field of view the camera renders with: the tracked override while it
// is active, else `fov`.
float activeFov(const CameraMembers& members, float fov);

// The camera position after a dolly by `factor` towards `target` (none:
// the point one unit ahead).
KUtils::Vector dollyPosition(const CameraFrameInput& camera, float factor, const std::optional<KUtils::Vector>& target);

// The camera position after a pan by (dx, dy) of the view, `aspect` the
// view's width over height; a perspective pan moves by the target's depth.
KUtils::Vector panPosition(const CameraFrameInput& camera, float dx, float dy, float aspect, const KUtils::Vector& target);

// The view that frames `target` within `size`: the new transform, the
// distance to the target and, for an orthographic camera, the new
// orthographic width.
struct FrameView {
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  float distance = 0.0f;
  float orthoWidth = 0.0f;
};
FrameView computeFrameView(const CameraFrameInput& camera, const KUtils::Vector& target, float size);

// x normalised; y the normalised z × x; z = x × y.
void orthonormalizeMatrix(KUtils::Matrix& matrix);

// The nine rotation values of the unit quaternion (w, x, y, z), row by row.
std::array<float, 9> matrixFromQuaternion(const std::array<float, 4>& q);

}  // namespace kldx
