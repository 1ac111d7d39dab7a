#pragma once
// The render core as the undo actions use it.

#include <cstdint>

#include "kldx/object_ids.h"

namespace kldx {

class Scene;

class TirselCore {
 public:
  // Reason bit of resetAccumulation for a change of the render camera.
  static constexpr uint32_t kResetCameraChanged = 0x2;

  virtual Scene& scene() = 0;

  // Removes the first ids from the selection and adds the second, then
  // updates the highlights and the manipulator.
  virtual void changeSelection(const ObjectIdTable& removed, const ObjectIdTable& added) = 0;

  // Restarts progressive accumulation.
  virtual void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) = 0;

 protected:
  ~TirselCore() = default;
};

}  // namespace kldx
