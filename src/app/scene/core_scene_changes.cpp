#include "app/scene/core_scene_changes.h"

#include "kldx/core_editing.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/scene.h"
#include "kldx/scene_editing.h"

namespace {

// Accumulation restarts because the scene's objects changed.
constexpr uint32_t kSceneChangedReason = 1;

kldx::ObjectIdTable oneObject(int32_t id) {
  kldx::ObjectIdTable ids;
  ids.append(id);
  return ids;
}

}  // namespace

void CoreSceneChanges::replaceTransform(int32_t id, const KUtils::Transform& transform) {
  // A clone's recorded transform is a world one even when the clone was made
  // in the program.
  const kldx::TransformType type = !directory.hasOutgoingConnections(id) && directory.isNewObject(id)
                                       ? kldx::TransformType::Local
                                       : kldx::TransformType::World;
  scene.objectEdits.replaceTransformation(oneObject(id), transform, kldx::ChildPropagation::All, type);
  core.resetAccumulation(kSceneChangedReason, true, false);
}

void CoreSceneChanges::setPivot(int32_t id, const KUtils::Vector& pivot) {
  scene.tree.setPivot(id, pivot);
  // The reset also recomputes the manipulator, which stands at a selected
  // object's pivot.
  core.resetAccumulation(kSceneChangedReason, true, false);
}

void CoreSceneChanges::setVisible(int32_t id, bool visible) {
  kldx::CoreEditing* editing = core.editing();
  if (!editing) return;
  const kldx::ObjectIdTable ids = oneObject(id);
  editing->scene().setObjectsVisible(&ids, visible);
  core.resetAccumulation(kSceneChangedReason, true, false);
}

void CoreSceneChanges::rebuildLightGroups() {
  if (kldx::SceneLightSet* lights = scene.ownLights()) lights->table().rebuildGroups();
}

int32_t CoreSceneChanges::mainSceneId() const { return scene.sceneAsset ? scene.sceneAsset->assetId : -1; }
