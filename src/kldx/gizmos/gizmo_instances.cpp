#include "kldx/gizmos/gizmo_instances.h"

#include <algorithm>
#include <cmath>

namespace kldx {

namespace {

// The frustum's extent in gizmo units.
constexpr float kFrustumDepth = 60.0f;
constexpr float kFrustumHalfSize = 30.0f;

void setFrameRows(GizmoInstanceRecord& r, const float (&transform)[12]) {
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 3; ++k) r.rows[row][k] = transform[row * 3 + k];
    r.rows[row][3] = row == 3 ? 1.0f : 0.0f;
  }
}

}  // namespace

GizmoInstanceRecord cameraGizmoInstance(const CameraGizmoRecord& camera) {
  GizmoInstanceRecord r;
  setFrameRows(r, camera.transform);
  r.objectId = camera.objectId;
  r.flags = (camera.fromSceneFile != 0 ? kCameraInstanceMarker : 0) | (camera.sceneFlag != 0 ? kCameraInstanceFilm : 0) |
            (camera.orthographic != 0 ? kCameraInstanceOrthographic : 0);
  const float aspect = camera.aspect;
  // The rectangle that fits 30 units across its longer side.
  const auto fitted = [aspect](bool wider, float& w, float& h) {
    if (wider) {
      w = kFrustumHalfSize;
      h = kFrustumHalfSize / aspect;
    } else {
      w = kFrustumHalfSize * aspect;
      h = kFrustumHalfSize;
    }
  };
  float w = 0, h = 0, d = kFrustumDepth;
  const bool orthographic = camera.orthographic != 0;
  if (orthographic) {
    fitted(aspect > 1.0f, w, h);
  } else {
    const float w0 = kFrustumDepth * std::tan(camera.verticalFov / 2.0f);
    const float h0 = w0 / aspect;
    if (w0 > kFrustumHalfSize || h0 > kFrustumHalfSize) {
      d = kFrustumDepth * kFrustumHalfSize / std::max(w0, h0);
      fitted(w0 > h0, w, h);
    } else {
      w = w0;
      h = h0;
    }
  }
  const float base[4][2] = {{-w, h}, {w, h}, {-w, -h}, {w, -h}};
  for (int i = 0; i < 4; ++i) {
    r.corners[i][0] = base[i][0];
    r.corners[i][1] = base[i][1];
    r.corners[i][2] = -d;
    r.corners[i][3] = 1.0f;
  }
  if (orthographic) return r;

  // Tilts about the rectangle's centre: a positive vertical tilt moves the
  // top edge away from the camera, a positive horizontal one the right edge.
  // The record carries the tilts where the scene writes its lens shifts,
  // and the shifts after them.
  const float a = std::atan(camera.verticalShift);
  const float b = -std::atan(camera.horizontalShift);
  for (auto& corner : r.corners) {
    const float x = corner[0], y = corner[1], c = corner[2] + d;
    const float y1 = y * std::cos(a) + c * std::sin(a);
    const float c1 = c * std::cos(a) - y * std::sin(a);
    const float x2 = x * std::cos(b) - c1 * std::sin(b);
    const float c2 = x * std::sin(b) + c1 * std::cos(b);
    corner[0] = x2;
    corner[1] = y1;
    corner[2] = c2 - d;
  }
  float vertical[3], horizontal[3];
  for (int k = 0; k < 3; ++k) {
    vertical[k] = r.corners[0][k] - r.corners[2][k];
    horizontal[k] = r.corners[1][k] - r.corners[0][k];
  }
  for (auto& corner : r.corners) {
    for (int k = 0; k < 3; ++k) {
      corner[k] -= camera.verticalOffset * aspect * vertical[k] + camera.horizontalOffset * horizontal[k];
    }
  }
  return r;
}

GizmoInstanceRecord clipperGizmoInstance(const ClipperGizmoRecord& clipper) {
  GizmoInstanceRecord r;
  setFrameRows(r, clipper.transform);
  r.objectId = clipper.objectId;
  return r;
}

}  // namespace kldx
