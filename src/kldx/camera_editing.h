#pragma once
// What an edit may ask of the render camera: moving it, and reading and
// writing its settings. The scene's camera objects (kldx::CameraEx)
// implement it; tests implement it with fakes.

#include <array>
#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

class PropertyList;

// One eye's lens as the headset gives it: the image-plane shifts and the
// two field-of-view angles (radians).
struct StereoEyeLens {
  float horizontalShift = 0.0f;
  float verticalShift = 0.0f;
  float horizontalFov = 0.0f;
  float verticalFov = 0.0f;
};

// The camera's own values beside its properties.
struct CameraMembers {
  float metersScale = 0.01f;     // metres per scene unit; copied with the camera
  bool physicalSettings = true;  // the settings cache writes the camera only while set
  bool trackingActive = false;   // set by the core's camera tracking
  bool useTrackedFov = true;     // the tracking's field of view replaces `fov`
  float trackedFovDeg = 0.0f;    // 0: the tracking delivers none
  int32_t upAxisZ = 1;           // 1 Z-up, 0 Y-up
  // The internal and output sizes the scene gives the camera.
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  // The camera renders at its own base resolution.
  bool ownResolution = false;
  KUtils::Vector orbitPivot;
  float orbitDistance = 30.0f;
  // The image-plane right and up vectors and the view direction the last
  // render-camera update derived.
  KUtils::Vector cachedRight;
  KUtils::Vector cachedUp;
  KUtils::Vector cachedDir;
  // The headset session's lenses, left eye then right eye.
  std::array<StereoEyeLens, 2> stereoLenses{};

  // The field of view in radians that replaces `fov` while tracking
  // delivers one; none otherwise.
  bool fovOverridden() const { return trackingActive && useTrackedFov && trackedFovDeg > 0.0f; }
};

class CameraEditing {
 public:
  // Sets the camera transform and marks the camera changed; with
  // `updateTree` a scene camera's transform-tree node moves along.
  virtual void setTransform(const KUtils::Transform& transform, bool updateTree) = 0;
  // The transform as last set.
  virtual KUtils::Transform currentTransform() const = 0;
  // Turns the camera by (yaw, pitch) degrees about its orbit pivot.
  virtual void orbit(float yaw, float pitch) = 0;
  // Turns the camera in place by (yaw, pitch) degrees, the yaw about the
  // scene's up axis.
  virtual void rotateYawPitch(float yaw, float pitch) = 0;
  // The camera's derived values are out of date and the scene copies it.
  virtual void markChanged() = 0;

  // The properties of the camera's "Camera" group (`fov`, `focal_length`, ...).
  virtual PropertyList& cameraProperties() = 0;
  virtual CameraMembers& members() = 0;

  // Switches clipping and sets its planes; a near plane not below the far one
  // stands for no clipping planes.
  virtual void setClipping(bool on, float nearDistance, float farDistance) = 0;

  // The render pixel that sees `point` (x right, y down, from the image's
  // top-left corner) and the point's distance from the camera; false when
  // the camera's projection does not reach it (behind the camera).
  virtual bool projectPoint(const KUtils::Vector& point, float pixel[2], float& depth) const = 0;

 protected:
  ~CameraEditing() = default;
};

}  // namespace kldx
