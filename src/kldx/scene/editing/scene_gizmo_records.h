#pragma once
// The records of cameras and clippers the viewport's gizmo pass draws, and
// the bounding sphere framing uses.
#include <cstdint>
#include <vector>

#include "kldx/objects/transforms/movable_uid.h"
#include "kutils/vector.h"

namespace kldx {

class CameraEx;
class Scene;

// The cameras connected to the scene graph's camera list, in its order.
std::vector<CameraEx*> listedCameras(Scene& scene);
// The same into `cameras`, whose storage a caller asking every frame reuses.
void listedCameras(Scene& scene, std::vector<CameraEx*>& cameras);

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
void storeTransform(const KUtils::Transform& transform, float (&out)[12]);

struct BoundingSphere {
  KUtils::Vector centre;
  float radius = 0.0f;
};
// The box's centre, and half its diagonal (0 for the empty box).
BoundingSphere centerAndRadius(const BoundingBox& box);

}  // namespace kldx
