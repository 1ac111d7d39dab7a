#pragma once
// What an edit may ask of the render camera: moving it, and reading and
// writing its settings. The scene's camera objects implement it; tests
// implement it with fakes.

#include <cstdint>

#include "kutils/vector.h"

namespace kldx {

class PropertyList;

// The camera's own values beside its properties.
struct CameraMembers {
  float metersPerSceneUnit = 0.01f;  // copied with the camera
  uint8_t apply = 1;                 // the settings cache writes the camera only while set
  uint8_t cameraTracking = 0;        // set by the core's camera tracking
  uint8_t fovTracked = 0;            // the tracking delivers the field of view
  float trackedFovDeg = 0.0f;
};

class CameraEditing {
 public:
  // Sets the camera transform, marks the render camera changed and updates
  // its transform-tree node and its GPU camera matrix. `animated` is set when
  // an animation, not the user, moves the camera.
  virtual void setTransform(const KUtils::Transform& transform, bool animated) = 0;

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
