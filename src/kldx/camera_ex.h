#pragma once
// The render camera as the undo actions use it.

#include "kutils/vector.h"

namespace kldx {

class CameraEx {
 public:
  // Sets the camera transform, marks the render camera changed and updates
  // its transform-tree node and its GPU camera matrix.
  virtual void setTransform(const KUtils::Transform& transform) = 0;

 protected:
  ~CameraEx() = default;
};

}  // namespace kldx
