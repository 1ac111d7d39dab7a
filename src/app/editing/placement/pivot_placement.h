#pragma once
// Moves the pivots of the selected objects to a point of their bounding
// boxes (fractions of the box) or to a multiple of the current pivot, in
// the objects' local space or in world space, as one undo step.

#include <cstdint>
#include <vector>

#include "app/editing/transforms/transform_tree_editing.h"
#include "kutils/maths/vector.h"

class AppEditing;
class ObjectStateTable;
class UndoHistory;

namespace kldx {
class CoreEditing;
}

// A bounding box; the empty box runs from +1e20 to -1e20.
struct PivotBox {
  KUtils::Vector minimum{1e20f, 1e20f, 1e20f};
  KUtils::Vector maximum{-1e20f, -1e20f, -1e20f};
};

// What the pivot moves ask of the scene beyond the transform tree's reads.
class PivotEditingScene : public TransformTreeEditing {
 public:
  // The scene came from a mirrored, left-handed coordinate system.
  virtual bool leftHanded() const = 0;
  // The object's bounds through its instance: local, or in world space;
  // the empty box without an instance.
  virtual PivotBox objectBounds(int32_t id, bool worldSpace) const = 0;
  // Recomputes the transform readout and shows it in the transform bar.
  virtual void refreshTransformReadout() = 0;

 protected:
  ~PivotEditingScene() = default;
};

class PivotPlacement {
 public:
  PivotPlacement(kldx::CoreEditing& core, AppEditing& app, PivotEditingScene& scene, UndoHistory& undo,
                 ObjectStateTable& objectStates);

  // `point`: fractions of the box (a fraction outside 0-1 keeps that
  // component), or with `factorMode` factors of the current pivot. One undo
  // step, even for an empty selection.
  void moveSelectedPivots(const std::vector<int32_t>& selected, const KUtils::Vector& point, bool factorMode,
                          bool worldSpace);

 private:
  // The pivot the object's move starts from and the one it goes to.
  KUtils::Vector targetPivot(int32_t id, const KUtils::Vector& current, const KUtils::Vector& point, bool factorMode,
                             bool worldSpace) const;

  kldx::CoreEditing& core;
  AppEditing& app;
  PivotEditingScene& scene;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
};
