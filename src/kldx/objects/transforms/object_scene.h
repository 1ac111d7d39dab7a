#pragma once
// What scene objects and the transform tree ask of the scene that holds
// them, of its top-level acceleration structure and of its material
// manager. The GPU scene, the acceleration structures and the material
// manager implement these; tests implement them with fakes.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "kldx/accel/orphan_geometry.h"
#include "movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;
class CameraEx;
class Graph;
class InstanceRecordPool;
class MovableObject;
class PropertyDescriptionsManager;
class TransformTree;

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

// Material use counts of the material manager.
class MaterialUses {
 public:
  // Adds `delta` (+1 or -1) to the material's use count; the manager raises
  // its changed-use flag when a count leaves or reaches 0.
  virtual void changeUseCount(int32_t material, int delta) = 0;

 protected:
  ~MaterialUses() = default;
};

class ObjectScene {
 public:
  // ORs the bits into the dirty entry of the id (nothing for a negative id).
  virtual void onMovableObjectChanged(MovableUID id, uint32_t bits) = 0;
  // Drops the id's pending changes.
  virtual void forgetChanges(MovableUID id) = 0;

  virtual TransformTree& transformTree() = 0;
  virtual Graph& graph() = 0;
  virtual PropertyDescriptionsManager& propertyDescriptions() = 0;
  virtual InstanceRecordPool& instanceRecords() = 0;
  virtual TopLevelInstances& topLevel() = 0;

  // Removes a top-level instance; the geometry it referenced, or null.
  virtual BLASWrapper* removeInstance(int32_t instance) = 0;
  // Removes top-level instances; the geometries they referenced, each once.
  virtual std::vector<BLASWrapper*> removeInstances(std::span<const int32_t> instances) {
    std::vector<BLASWrapper*> geometries;
    for (const int32_t instance : instances) {
      BLASWrapper* geometry = removeInstance(instance);
      if (geometry && std::find(geometries.begin(), geometries.end(), geometry) == geometries.end())
        geometries.push_back(geometry);
    }
    return geometries;
  }
  // Releases a light of the light table and raises the lights-changed flag;
  // the light's geometry, or null.
  virtual BLASWrapper* releaseLight(int32_t lightIndex) = 0;
  // Adds the geometry's name unless the scene keeps the geometry anyway.
  virtual void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) = 0;
  virtual void dropOrphanGeometry(const OrphanGeometry& names) = 0;
  // Gives a new instance the animated-geometry entry of another.
  virtual void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) = 0;

  // The camera every frame is rendered through; null while the scene makes it.
  virtual CameraEx* renderCamera() = 0;
  virtual CameraEx* activeCamera() = 0;
  // The id of the scene camera named "Original Camera".
  virtual void setOriginalCameraId(MovableUID id) = 0;
  // Records a scene camera's new transform and roll for the camera slots.
  virtual void storeMovedCamera(MovableUID id, const KUtils::Transform& transform, float rollDeg) = 0;

 protected:
  ~ObjectScene() = default;
};

}  // namespace kldx
