#pragma once
// What an edit (an undo action, a hub helper) may ask of the render core:
// its scene, the selection and restarts of accumulation. The render core
// implements it; tests implement it with fakes.

#include <cstdint>

#include "kldx/object_ids.h"

namespace kldx {

class SceneEditing;

class CoreEditing {
 public:
  // Reason bit of resetAccumulation for a change of the render camera.
  static constexpr uint32_t kResetCameraChanged = 0x2;

  virtual SceneEditing& scene() = 0;

  // Removes the first ids from the selection and adds the second, then
  // updates the highlights and the manipulator.
  virtual void changeSelection(const ObjectIdTable& removed, const ObjectIdTable& added) = 0;

  // Restarts progressive accumulation.
  virtual void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) = 0;

 protected:
  ~CoreEditing() = default;
};

}  // namespace kldx
