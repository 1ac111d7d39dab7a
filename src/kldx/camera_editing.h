#pragma once
// What an edit may ask of the render camera: moving it. The scene's camera
// objects implement it; tests implement it with fakes.

#include "kutils/vector.h"

namespace kldx {

class CameraEditing {
 public:
  // Sets the camera transform, marks the render camera changed and updates
  // its transform-tree node and its GPU camera matrix. `animated` is set when
  // an animation, not the user, moves the camera.
  virtual void setTransform(const KUtils::Transform& transform, bool animated) = 0;

 protected:
  ~CameraEditing() = default;
};

}  // namespace kldx
