#pragma once
// The records of cameras and clippers the viewport's gizmo pass draws.
#include <cstdint>
#include <cstring>

#include "kutils/maths/vector.h"

namespace kldx {

// One camera of the camera list as the gizmo pass reads it.
struct CameraGizmoRecord {
  // Three axis columns, then the position.
  float transform[12] = {};
  int32_t objectId = -1;
  float verticalFov = 0.0f;  // radians
  float aspect = 0.0f;
  uint8_t fromSceneFile = 0;  // not made in the program
  uint8_t sceneFlag = 0;
  uint8_t orthographic = 0;
  uint8_t padding = 0;
  float verticalShift = 0.0f;
  float horizontalShift = 0.0f;
  float verticalOffset = 0.0f;
  float horizontalOffset = 0.0f;
};
static_assert(sizeof(CameraGizmoRecord) == 80);

// A clipper without an instance of its own.
struct ClipperGizmoRecord {
  float transform[12] = {};
  int32_t objectId = -1;
  uint8_t enabled = 0;
};

// The twelve floats of a transform in storage order.
inline void storeTransform(const KUtils::Transform& transform, float (&out)[12]) {
  static_assert(sizeof(KUtils::Transform) == sizeof(out), "a transform is twelve floats");
  std::memcpy(out, &transform, sizeof(out));
}

}  // namespace kldx
