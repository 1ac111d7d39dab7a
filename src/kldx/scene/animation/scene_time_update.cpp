// What depends on the scene time without being a keyed animation sequence:
// image sequences of materials and lights, water surfaces and the
// view-dependent tessellation, brought to a new time; and the upload of what
// animation changed in materials and shading graphs.
#include <chrono>
#include <cmath>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/d3d/render_device.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/render_log.h"
#include "kldx/scene/animation/scene_timed_content.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace kldx {

// Halves round up: 0.1 s at 25 frames per second is 2.5 frames, 2500 thousandths, so frame 3. The
// first rounding also lifts a value within half a thousandth below a half: 2.4996 frames become
// 2500 thousandths and give frame 3 too, where rounding once would give 2.
int32_t SceneTimedContent::sequenceFrameAt(double seconds, double framesPerSecond) {
  // Rounded to a thousandth of a frame first, so that a time just short of
  // a frame's half is not pushed over it by float error.
  const double thousandths = std::floor(seconds * framesPerSecond * 1000.0 + 0.5);
  return static_cast<int32_t>(std::floor(thousandths / 1000.0 + 0.5));
}

void SceneTimedContent::updateViewDependentTessellation() {
  if (!parts_.roles.loadStructures || parts_.renderCamera->renderWidth <= 0) return;
  const CameraEx& camera = *parts_.renderCamera;
  const float anglePerPixel = camera.getEffectiveFov() / static_cast<float>(camera.renderWidth);
  SceneChanges& changes = parts_.changes;
  parts_.roles.loadStructures->createDisplacementUpdateList(camera.transform.offset, anglePerPixel,
                                                            changes.dirtyBLASes);
  // The list may still hold marks from earlier calls; the flag is only raised here, never cleared.
  if (changes.dirtyBLASes.size() != 0) changes.dirtyRebuildPending = true;
}

bool SceneTimedContent::setDisplacementOptions(bool variableTessellation, int32_t quality) {
  SceneChanges& changes = parts_.changes;
  // Without a top level the options are not stored here, so the caller has to hand them over again
  // once there is one.
  if (!parts_.roles.loadStructures ||
      !parts_.roles.loadStructures->setDisplacementParameters(variableTessellation, quality, changes.dirtyBLASes)) {
    return false;
  }
  if (changes.dirtyBLASes.size() != 0) changes.dirtyRebuildPending = true;
  return true;
}

bool SceneTimedContent::updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built,
                                                         std::optional<int32_t> sequenceFrame) {
  // The view and the fog gizmos are brought up to date before the early return below, so they
  // follow even in a scene without timed content.
  updateViewDependentTessellation();
  parts_.environment.followFogGizmoTime(seconds);
  // Null when there is no light set or it is of another type; the light steps below are then
  // skipped.
  SceneLightSet* own = dynamic_cast<SceneLightSet*>(parts_.lights.get());
  // Animated light textures are baked again for the new time.
  if (own) own->followAnimationTime();
  const std::vector<int32_t> sequenceLights = own ? own->animatedProjectorSlots() : std::vector<int32_t>{};
  std::vector<MovableUID> waterSurfaces;
  Graph::ConnectionIterator timeDependent(parts_.graph, {Graph::kTimeDependantList, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* c = timeDependent.next()) {
    const MovableUID id = c->key.out.nodeId;
    if (c->key.out.nodeType != Graph::kMovable || id < 0) continue;
    const MovableObject* object = parts_.tree.getObject(id);
    if (object && object->kind() == ObjectKind::kWaterSurface) waterSurfaces.push_back(id);
  }
  SceneMaterials* materials = parts_.hub.materialManager;
  const bool animatedMaterials = materials && materials->hasAnimatedMaterials();
  // Leaving here avoids the device wait, which would otherwise stall every time change of a static
  // scene.
  if (sequenceLights.empty() && waterSurfaces.empty() && !animatedMaterials &&
      parts_.loads.displacement.animatedDisplacementTextures.empty() && animatedGeometry.empty()) {
    return false;
  }

  const auto started = std::chrono::steady_clock::now();
  // Textures and geometry are replaced below, so work already on the devices has to finish first.
  parts_.devices.waitIdleAllDevices();
  // A light's sequence has no frame rate of its own: the scene's applies.
  // A live host's scene shows the host's frame, whatever the time.
  const std::optional<double> hostFrame = parts_.loads.liveLinkScene ? parts_.liveHost.liveHostFrame() : std::nullopt;
  // The caller's frame wins, then the live host's, then the time. Presence is tested, not the
  // value, so a given frame 0 counts. A host frame of 12.5 becomes 13.
  const int32_t frame = sequenceFrame ? *sequenceFrame
                        : hostFrame   ? static_cast<int32_t>(std::lround(*hostFrame))
                                      : sequenceFrameAt(seconds, parts_.timeline.animation.frameRate);
  const bool materialsChanged = animatedMaterials && materials->updateAnimation(frame);
  for (const int32_t slot : sequenceLights) {
    LightEx* light = own->lightAt(slot);
    if (!light || light->released) continue;
    // The frame has to be set before the projector texture is updated from the sequence.
    light->imageSequence.currentFrame = frame;
    light->updateProjectorTexture();
    own->setLightTexturesChanged();
    parts_.changes.lightsChanged = true;
  }
  std::vector<BLASWrapper*> ownList;
  // With a list from the caller, new structures are only appended and the caller must build them;
  // the local list is built and waited for below.
  std::vector<BLASWrapper*>& made = built ? *built : ownList;
  swapAnimatedGeometry(seconds, made);
  for (const MovableUID id : waterSurfaces) parts_.objects.onMovableObjectChanged(id, ChangeBits::kAnimationTime);
  markAnimatedDisplacements();
  if (!built && !ownList.empty() &&
      parts_.batches.buildNewStructures(ownList, parts_.loads.displacement.displacedMeshes)) {
    submitAndWaitAll(parts_.devices.devices, parts_.hub.threadManager);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logDev("Updating animated meshes and image sequences took %.2f seconds.", elapsed);
  // Reports materials alone; changed lights, geometry and displacement are passed on through the
  // change marks.
  return materialsChanged;
}

void SceneTimedContent::markAnimatedDisplacements() {
  for (const int32_t texture : parts_.loads.displacement.animatedDisplacementTextures) markDisplacedBy(texture, false);
}

void SceneTimedContent::markDisplacedBy(int32_t texture, bool forced) {
  DisplacementState& displacement = parts_.loads.displacement;
  const auto found = displacement.displacementMap.find(texture);
  if (!parts_.roles.loadStructures || found == displacement.displacementMap.end()) return;
  for (const int32_t id : found->second) {
    // By id: a structure released since is not found.
    BLASWrapper* structure = parts_.roles.loadStructures->getBLAS(id);
    if (!structure) continue;
    parts_.changes.dirtyBLASes.mark(structure, 1);
    // The entry joins the same table that is handed to the structure build above.
    if (forced) displacement.displacedMeshes[structure] = 1;
    parts_.changes.dirtyRebuildPending = true;
  }
}

bool SceneTimedContent::uploadAnimatedShading() {
  SceneMaterials* materials = parts_.hub.materialManager;
  SceneShadingGraphs* graphs = parts_.hub.shadingGraphManager;
  // Runs before the graphs are asked for changes, so what it alters in them is uploaded in this
  // same call.
  if (materials) materials->prepareGraphs();
  const bool graphsChanged = graphs && graphs->changed();
  if (!graphsChanged && !(materials && materials->changed())) return false;
  if (graphsChanged && !graphs->updateChangedGPUData()) parts_.health.markBroken();
  // A rewritten node stream can move the graphs the records name.
  if (materials && !materials->updateGPUBuffers()) parts_.health.markBroken();
  // Also true after a failed upload; the failure shows only in the scene's health.
  return true;
}

}  // namespace kldx
