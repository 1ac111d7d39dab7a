#pragma once
// The edits of the scene's transform tree that the transform bar and the
// pivot moves make, with the snapshots their undo steps start from. The
// application implements it over the scene; tests implement it with fakes.

#include <cstdint>

#include "kutils/maths/vector.h"

class TransformTreeEditing {
 public:
  // Applies `delta` to every selected object, in each object's local space
  // or in world space.
  virtual void applyTransformation(const KUtils::Transform& delta, bool localSpace) = 0;
  // The tree's translation step on the object's pivot: along the object's
  // axes in local space, else in world space.
  virtual void addPivotTranslation(int32_t id, const KUtils::Vector& delta, bool localSpace) = 0;
  // Recomputes the manipulator gizmo.
  virtual void updateManipulator() = 0;
  // The application's move snapshot holds the placement of now of one
  // object, or of every selected object.
  virtual void storeMoveSnapshot(int32_t id) = 0;
  virtual void storeSelectionSnapshot() = 0;

 protected:
  ~TransformTreeEditing() = default;
};
