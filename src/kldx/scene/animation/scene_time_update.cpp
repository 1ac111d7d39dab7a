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
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace kldx {

int32_t SceneTimedContent::sequenceFrameAt(double seconds, double framesPerSecond) {
  // Rounded to a thousandth of a frame first, so that a time just short of
  // a frame's half is not pushed over it by float error.
  const double thousandths = std::floor(seconds * framesPerSecond * 1000.0 + 0.5);
  return static_cast<int32_t>(std::floor(thousandths / 1000.0 + 0.5));
}

void SceneTimedContent::updateViewDependentTessellation() {
  if (!scene_.loadStructures || scene_.renderCam->renderWidth <= 0) return;
  const float anglePerPixel = scene_.renderCam->getEffectiveFov() / static_cast<float>(scene_.renderCam->renderWidth);
  scene_.loadStructures->createDisplacementUpdateList(scene_.renderCam->transform.offset, anglePerPixel,
                                                      scene_.dirtyBLASes);
  if (scene_.dirtyBLASes.size() != 0) scene_.dirtyRebuildPending = true;
}

bool SceneTimedContent::setDisplacementOptions(bool variableTessellation, int32_t quality) {
  if (!scene_.loadStructures ||
      !scene_.loadStructures->setDisplacementParameters(variableTessellation, quality, scene_.dirtyBLASes)) {
    return false;
  }
  if (scene_.dirtyBLASes.size() != 0) scene_.dirtyRebuildPending = true;
  return true;
}

bool SceneTimedContent::updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built,
                                                         std::optional<int32_t> sequenceFrame) {
  updateViewDependentTessellation();
  scene_.environment.followFogGizmoTime(seconds);
  SceneLightSet* own = scene_.ownLights();
  // Animated light textures are baked again for the new time.
  if (own) own->followAnimationTime();
  const std::vector<int32_t> sequenceLights = own ? own->animatedProjectorSlots() : std::vector<int32_t>{};
  std::vector<MovableUID> waterSurfaces;
  Graph::ConnectionIterator timeDependent(scene_.nodeGraph, {Graph::kTimeDependantList, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* c = timeDependent.next()) {
    const MovableUID id = c->key.out.nodeId;
    if (c->key.out.nodeType != Graph::kMovable || id < 0) continue;
    const MovableObject* object = scene_.tree.getObject(id);
    if (object && object->kind() == ObjectKind::kWaterSurface) waterSurfaces.push_back(id);
  }
  SceneMaterials* materials = scene_.hubData.materialManager;
  const bool animatedMaterials = materials && materials->hasAnimatedMaterials();
  if (sequenceLights.empty() && waterSurfaces.empty() && !animatedMaterials &&
      scene_.displacement.animatedDisplacementTextures.empty() && animatedGeometry.empty()) {
    return false;
  }

  const auto started = std::chrono::steady_clock::now();
  scene_.waitIdleAllDevices();
  // A light's sequence has no frame rate of its own: the scene's applies.
  // A live host's scene shows the host's frame, whatever the time.
  const std::optional<double> hostFrame = scene_.liveLinkScene ? scene_.liveHostFrame() : std::nullopt;
  const int32_t frame = sequenceFrame ? *sequenceFrame
                        : hostFrame   ? static_cast<int32_t>(std::lround(*hostFrame))
                                      : sequenceFrameAt(seconds, scene_.animation.frameRate);
  const bool materialsChanged = animatedMaterials && materials->updateAnimation(frame);
  for (const int32_t slot : sequenceLights) {
    LightEx* light = own->lightAt(slot);
    if (!light || light->released) continue;
    light->imageSequence.currentFrame = frame;
    light->updateProjectorTexture();
    own->setLightTexturesChanged();
    scene_.lightsChanged = true;
  }
  std::vector<BLASWrapper*> ownList;
  std::vector<BLASWrapper*>& made = built ? *built : ownList;
  swapAnimatedGeometry(seconds, made);
  for (const MovableUID id : waterSurfaces) scene_.onMovableObjectChanged(id, ChangeBits::kAnimationTime);
  markAnimatedDisplacements();
  if (!built && !ownList.empty() && scene_.batches.buildNewStructures(ownList, scene_.displacement.displacedMeshes)) {
    submitAndWaitAll(scene_.devices, scene_.hubData.threadManager);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logDev("Updating animated meshes and image sequences took %.2f seconds.", elapsed);
  return materialsChanged;
}

void SceneTimedContent::markAnimatedDisplacements() {
  for (const int32_t texture : scene_.displacement.animatedDisplacementTextures) markDisplacedBy(texture, false);
}

void SceneTimedContent::markDisplacedBy(int32_t texture, bool forced) {
  const auto found = scene_.displacement.displacementMap.find(texture);
  if (!scene_.loadStructures || found == scene_.displacement.displacementMap.end()) return;
  for (const int32_t id : found->second) {
    // By id: a structure released since is not found.
    BLASWrapper* structure = scene_.loadStructures->getBLAS(id);
    if (!structure) continue;
    scene_.dirtyBLASes.mark(structure, 1);
    if (forced) scene_.displacement.displacedMeshes[structure] = 1;
    scene_.dirtyRebuildPending = true;
  }
}

bool SceneTimedContent::uploadAnimatedShading() {
  SceneMaterials* materials = scene_.hubData.materialManager;
  SceneShadingGraphs* graphs = scene_.hubData.shadingGraphManager;
  if (materials) materials->prepareGraphs();
  const bool graphsChanged = graphs && graphs->changed();
  if (!graphsChanged && !(materials && materials->changed())) return false;
  if (graphsChanged && !graphs->updateChangedGPUData()) scene_.sceneState = Scene::kBroken;
  // A rewritten node stream can move the graphs the records name.
  if (materials && !materials->updateGPUBuffers()) scene_.sceneState = Scene::kBroken;
  return true;
}

}  // namespace kldx
