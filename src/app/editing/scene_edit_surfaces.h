#pragma once
// What the application's edit commands reach of the loaded scene: the render
// core's editing role, the object host, the pivot edits, and the placement
// writes that applying a sub-state makes. The renderer makes them for its
// scene; they stay valid while that scene stays loaded.

#include <cstdint>

#include "app/editing/object_states.h"
#include "app/editing/scene_object_host.h"
#include "app/editing/placement/scene_pivot_editing.h"
#include "kutils/maths/vector.h"

namespace kldx {
class CoreEditing;
}

class ObjectCreationScene;
class PlacementScene;

// The application's side of the object host and the pivot edits.
struct SceneEditHooks {
  SceneObjectHost::WindowHooks window;
  ScenePivotEditing::ApplicationHooks application;
};

class SceneEditSurfaces {
 public:
  virtual ~SceneEditSurfaces() = default;

  virtual kldx::CoreEditing& core() = 0;
  virtual ObjectEditingHost& objects() = 0;
  virtual PivotEditingScene& pivots() = 0;

  // Replaces the object's world transform (its descendants stay where they
  // are) or its pivot; the manipulator follows.
  virtual void setObjectTransform(int32_t id, const KUtils::Transform& transform) = 0;
  virtual void setObjectPivot(int32_t id, const KUtils::Vector& pivot) = 0;
  // What the object-state record of a loaded object starts from.
  virtual RegisteredObjectFacts objectFacts(int32_t id) = 0;
  // New objects and clones; null where the scene makes none.
  virtual ObjectCreationScene* creation() { return nullptr; }
  // Lights and decals placed under the mouse; null where the scene takes
  // none.
  virtual PlacementScene* placement() { return nullptr; }
};
