#pragma once
// What the scene's object layer keeps about instances: geometry that lost
// its last instance, the animation of copied instances, and the flags of
// its content that the frame's dispatch constants carry.

#include <cstdint>

#include "kldx/objects/object_scene.h"

namespace kldx {

class BLASWrapper;

class InstanceObjectLayer {
 public:
  virtual void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) = 0;
  virtual void dropOrphanGeometry(const OrphanGeometry& names) = 0;
  virtual void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) = 0;
  virtual uint32_t contentFlag(int which) const = 0;
  virtual bool offlineAnimation() const = 0;

 protected:
  ~InstanceObjectLayer() = default;
};

}  // namespace kldx
