#pragma once
// The per-instance GPU records of the camera and clipper gizmo passes: the
// object's frame as four rows, for cameras the four far corners of the
// frustum drawn in gizmo units, the instance flags and the object id.
#include <cstdint>

#include "kldx/gizmos/gizmo_records.h"

namespace kldx {

struct GizmoInstanceRecord {
  float rows[4][4] = {};     // x axis, y axis, z axis (w 0), position (w 1)
  float corners[4][4] = {};  // (-w, +h), (+w, +h), (-w, -h), (+w, -h) at depth -d, w 1
  int32_t flags = 0;         // 1 marker, 2 film camera, 4 orthographic
  int32_t objectId = -1;
  int32_t unused[2] = {};
};
static_assert(sizeof(GizmoInstanceRecord) == 144);

// Instance flags of a camera.
inline constexpr int32_t kCameraInstanceMarker = 1;
inline constexpr int32_t kCameraInstanceFilm = 2;
inline constexpr int32_t kCameraInstanceOrthographic = 4;

// A camera's instance: its frustum 60 gizmo units deep, narrowed to fit 30
// units across, tilted about its centre and shifted (perspective only).
GizmoInstanceRecord cameraGizmoInstance(const CameraGizmoRecord& camera);
GizmoInstanceRecord clipperGizmoInstance(const ClipperGizmoRecord& clipper);

}  // namespace kldx
