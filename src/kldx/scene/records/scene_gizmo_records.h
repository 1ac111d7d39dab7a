#pragma once
// The scene's cameras and clippers as the viewport's gizmo pass reads them
// (kldx/gizmos/gizmo_records.h), and the bounding sphere framing uses.
#include <cstdint>
#include <vector>

#include "kldx/gizmos/gizmo_records.h"
#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class CameraEx;
class ObjectScene;

// The cameras connected to the scene graph's camera list, in its order.
std::vector<CameraEx*> listedCameras(ObjectScene& scene);
// The same into `cameras`, whose storage a caller asking every frame reuses.
void listedCameras(ObjectScene& scene, std::vector<CameraEx*>& cameras);

struct BoundingSphere {
  KUtils::Vector centre;
  float radius = 0.0f;
};
// The box's centre, and half its diagonal (0 for the empty box).
BoundingSphere centerAndRadius(const BoundingBox& box);

}  // namespace kldx
