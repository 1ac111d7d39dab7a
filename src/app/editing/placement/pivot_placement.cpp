/*
 * Works out a target pivot for each selected object, applies the difference as a pivot translation
 * and bundles the resulting actions into one undo step. Each object passes through the same order:
 * read its transform and pivot, choose the target, snapshot, move, then create its action. Local
 * and world mode differ in the space in which pivot, box and delta are expressed.
 */
#include "app/editing/placement/pivot_placement.h"

#include <memory>
#include <utility>

#include "app/editing/app_editing.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "kldx/core_editing.h"
#include "kldx/scene_editing.h"
#include "kldx/transform_tree_access.h"
#include "undo/multi_action.h"
#include "undo/object_actions.h"

namespace {

// Inverted extents mark an empty box; a flat box, with equal extents on an axis, still counts as
// valid.
bool validPivotBox(const PivotBox& box) {
  return box.minimum.x <= box.maximum.x && box.minimum.y <= box.maximum.y && box.minimum.z <= box.maximum.z;
}

// A fraction of 0.25 between 2 and 10 gives 4, while -1 gives back the current value.
float pivotBoxComponent(float minimum, float maximum, float fraction, float current) {
  return fraction >= 0.0f && fraction <= 1.0f ? minimum + (maximum - minimum) * fraction : current;
}

}  // namespace

PivotPlacement::PivotPlacement(kldx::CoreEditing& core, AppEditing& app, PivotEditingScene& scene, UndoHistory& undo,
                               ObjectStateTable& objectStates)
    : core(core), app(app), scene(scene), undo(undo), objectStates(objectStates) {}

KUtils::Vector PivotPlacement::targetPivot(int32_t id, const KUtils::Vector& current, const KUtils::Vector& point,
                                           bool factorMode, bool worldSpace) const {
  if (factorMode) return {current.x * point.x, current.y * point.y, current.z * point.z};
  PivotBox box = scene.objectBounds(id, worldSpace);
  if (!validPivotBox(box)) return current;
  // Mirroring Z swaps the ends as well as the signs: 2 to 5 becomes -5 to -2, so minimum stays the
  // smaller one and fraction 0 means -5.
  if (!worldSpace && scene.leftHanded()) {
    const float minimumZ = box.minimum.z;
    box.minimum.z = -box.maximum.z;
    box.maximum.z = -minimumZ;
  }
  return {pivotBoxComponent(box.minimum.x, box.maximum.x, point.x, current.x),
          pivotBoxComponent(box.minimum.y, box.maximum.y, point.y, current.y),
          pivotBoxComponent(box.minimum.z, box.maximum.z, point.z, current.z)};
}

void PivotPlacement::moveSelectedPivots(const std::vector<int32_t>& selected, const KUtils::Vector& point,
                                        bool factorMode, bool worldSpace) {
  const kldx::TransformTreeAccess& tree = core.scene().transformTree();
  std::vector<std::unique_ptr<Action>> moves;
  for (int32_t id : selected) {
    const KUtils::Transform transform = tree.getTransform(id);
    KUtils::Vector current = tree.getPivot(id);
    if (worldSpace) {
      current = transform.m * current + transform.offset;
    } else if (scene.leftHanded()) {
      current.z = -current.z;
    }
    KUtils::Vector delta = targetPivot(id, current, point, factorMode, worldSpace) - current;
    // A local delta is multiplied per component by the length of the matching matrix column, which
    // is the object's scale on that axis: 3 along a column of length 2 becomes 6.
    if (!worldSpace) {
      delta = {delta.x * KUtils::length(transform.m.c0), delta.y * KUtils::length(transform.m.c1),
               delta.z * KUtils::length(transform.m.c2)};
    }
    // The snapshot has to come before the translation, or it would hold the pivot already moved.
    scene.storeMoveSnapshot(id);
    scene.addPivotTranslation(id, delta, !worldSpace);
    scene.updateManipulator();
    moves.push_back(std::make_unique<ManipulateObjectsAction>(core, app, app.sceneStatesModel()));
  }
  // A moved pivot is saved only with its own mark, besides the transform's.
  objectStates.mark(selected, object_state::kTransformChanged);
  objectStates.mark(selected, object_state::kPivotChanged);
  undo.push(std::make_unique<MultiAction>(std::move(moves)), false);
  scene.refreshTransformReadout();
}
