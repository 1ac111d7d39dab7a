#pragma once
// What scene objects and the transform tree ask of the scene that holds
// them. The roles of its top-level acceleration structure and of its
// material manager that they reach through it stand beside those.
// The GPU scene implements it; tests implement it with fakes.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "kldx/accel/orphan_geometry.h"
#include "kldx/accel/tlas/top_level_instances.h"
#include "kldx/material_records/material_users.h"
#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;
class CameraEx;
class Graph;
class InstanceRecordPool;
class MovableObject;
class PropertyDescriptionsManager;
class TransformTree;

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
