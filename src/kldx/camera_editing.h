#pragma once
// What an edit may ask of the render camera: moving it, and reading and
// writing its settings. The scene's camera objects (kldx::CameraEx)
// implement it; tests implement it with fakes.

#include <cstdint>

#include "kutils/vector.h"

namespace kldx {

class PropertyList;

// The camera's own values beside its properties.
struct CameraMembers {
  float metersScale = 0.01f;     // metres per scene unit; copied with the camera
  bool physicalSettings = true;  // the settings cache writes the camera only while set
  bool trackingActive = false;   // set by the core's camera tracking
  bool useTrackedFov = true;     // the tracking's field of view replaces `fov`
  float trackedFovDeg = 0.0f;    // 0: the tracking delivers none
};

class CameraEditing {
 public:
  // Sets the camera transform and marks the camera changed; with
  // `updateTree` a scene camera's transform-tree node moves along.
  virtual void setTransform(const KUtils::Transform& transform, bool updateTree) = 0;

  // The properties of the camera's "Camera" group (`fov`, `focal_length`, ...).
  virtual PropertyList& cameraProperties() = 0;
  virtual CameraMembers& members() = 0;

  // Switches clipping and sets its planes; a near plane not below the far one
  // stands for no clipping planes.
  virtual void setClipping(bool on, float nearDistance, float farDistance) = 0;

 protected:
  ~CameraEditing() = default;
};

}  // namespace kldx
