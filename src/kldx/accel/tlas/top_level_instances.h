#pragma once
// What scene objects and the transform tree ask of the scene's top-level
// acceleration structure. The structure implements it; tests implement it
// with fakes.

#include <cstdint>

#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;

// The scene's top-level structure as objects use it.
class TopLevelInstances {
 public:
  // Mask change modes.
  static constexpr int kSetBits = 1;
  static constexpr int kClearBits = 2;

  // Sets or clears mask bits of an instance; true when the mask changed.
  virtual bool changeInstanceMask(int32_t instance, uint8_t bits, int mode) = 0;
  virtual void markInstanceDirty(int32_t instance, uint32_t changeFlags) = 0;
  // False once no instance of the geometry is registered any more.
  virtual bool isGeometryRegistered(const BLASWrapper* geometry) const = 0;
  // A copy of the instance under a new id; -1 when the source is unknown.
  virtual int32_t cloneInstance(int32_t instance) = 0;
  // The local bounds of the instance's geometry and its world transform;
  // false for an id the structure does not have.
  virtual bool instanceBounds(int32_t instance, BoundingBox& localBounds, KUtils::Transform& world) const = 0;

 protected:
  ~TopLevelInstances() = default;
};

}  // namespace kldx
