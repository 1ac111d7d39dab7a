#pragma once
// What the scene's object layer keeps about instances: geometry that lost
// its last instance, the animation of copied instances and whether the
// frame belongs to an offline animation.

#include <cstdint>

#include "kldx/accel/orphan_geometry.h"

namespace kldx {

class BLASWrapper;

class InstanceObjectLayer {
 public:
  virtual void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) = 0;
  virtual void dropOrphanGeometry(const OrphanGeometry& names) = 0;
  virtual void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) = 0;
  virtual bool offlineAnimation() const = 0;

 protected:
  ~InstanceObjectLayer() = default;
};

}  // namespace kldx
