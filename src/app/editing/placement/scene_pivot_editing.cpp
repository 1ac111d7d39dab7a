/*
 * Carries out pivot edits on the render core's scene and passes snapshots and readout updates to
 * optional application callbacks. Whole-selection transforms use the tree's picks, while pivot
 * translations address a single object id. The scene is held by reference, so it must outlive this
 * object.
 */
#include "app/editing/placement/scene_pivot_editing.h"

#include <utility>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/scene/scene.h"

namespace {

kldx::CoordinateSpace pivotEditSpace(bool localSpace) {
  return localSpace ? kldx::CoordinateSpace::Local : kldx::CoordinateSpace::World;
}

}  // namespace

ScenePivotEditing::ScenePivotEditing(kldx::Scene& scene, ApplicationHooks hooks)
    : scene(scene), hooks(std::move(hooks)) {}

void ScenePivotEditing::applyTransformation(const KUtils::Transform& delta, bool localSpace) {
  kldx::ObjectIdTable picked;
  scene.tree.picks().collectIds(picked);
  scene.objectEdits.applyTransformation(picked, delta, pivotEditSpace(localSpace));
}

void ScenePivotEditing::addPivotTranslation(int32_t id, const KUtils::Vector& delta, bool localSpace) {
  scene.tree.movePivot(id, delta, pivotEditSpace(localSpace));
}

void ScenePivotEditing::updateManipulator() { scene.gizmoManager.updateManipulator(); }

void ScenePivotEditing::storeMoveSnapshot(int32_t id) {
  // Without this hook the pivot still moves, but no snapshot is stored for it.
  if (hooks.storeMoveSnapshot) hooks.storeMoveSnapshot(id);
}

void ScenePivotEditing::storeSelectionSnapshot() {
  if (hooks.storeSelectionSnapshot) hooks.storeSelectionSnapshot();
}

bool ScenePivotEditing::leftHanded() const { return scene.leftHanded; }

PivotBox ScenePivotEditing::objectBounds(int32_t id, bool worldSpace) const {
  const int32_t instance = scene.tree.getInstanceId(id);
  // A negative id, absent load structures or an unknown instance all give the default inverted
  // box, which PivotPlacement takes as a reason to keep the current pivot.
  if (instance < 0 || !scene.loadStructures || !scene.loadStructures->getInstance(instance)) return {};
  const kldx::Bounds6 b = worldSpace ? scene.loadStructures->getInstanceWorldBounds(instance)
                                     : scene.loadStructures->getInstanceLocalBounds(instance);
  // The first three values are the minimum corner, the last three the maximum.
  return {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
}

void ScenePivotEditing::refreshTransformReadout() {
  if (hooks.refreshTransformReadout) hooks.refreshTransformReadout();
}
