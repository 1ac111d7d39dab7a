#pragma once
// What the sub-state store asks of the open scene when it records or applies
// object contents and material assignments, and what it reports back for the
// object-state records. The application implements it over the loaded
// scene; tests implement it with fakes.

#include <cstdint>
#include <optional>

#include "app/editing/placement/object_placement.h"
#include "app/editing/materials/table_of_modified_material_assignment.h"

namespace kldx {
class PropertyOwner;
}

class SceneStateScene {
 public:
  // The object's transform and own pivot offset now; none for no object.
  virtual std::optional<ObjectPlacement> objectPlacement(int32_t id) const = 0;
  // Replaces the object's transform, or its pivot; the manipulator follows.
  virtual void setObjectTransform(int32_t id, const KUtils::Transform& transform) = 0;
  virtual void setObjectPivot(int32_t id, const KUtils::Vector& pivot) = 0;
  virtual void setObjectVisible(int32_t id, bool visible) = 0;
  // Cameras are moved but their placement is not part of object contents.
  virtual bool isCamera(int32_t id) const = 0;

  // The user's material assignments of the moment, and their restore (every
  // object back to its scene-file material first).
  virtual void collectMaterialAssignments(TableOfModifiedMaterialAssignment& table) = 0;
  virtual void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) = 0;

  // After the store wrote an object's transform, pivot or visibility: the
  // marks the configuration file stores.
  virtual void transformApplied(int32_t id) = 0;
  virtual void pivotApplied(int32_t id) = 0;
  virtual void visibilityApplied(int32_t id, bool visible) = 0;

  // The owner is the scene's default sun, whose values belong to the
  // environment rather than to the lights.
  virtual bool isDefaultSun(const kldx::PropertyOwner& owner) const = 0;

 protected:
  ~SceneStateScene() = default;
};
