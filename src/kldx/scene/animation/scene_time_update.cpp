// What depends on the scene time without being a keyed animation sequence:
// image sequences of materials and lights, water surfaces and the
// view-dependent tessellation, brought to a new time; and the upload of what
// animation changed in materials and shading graphs.
#include <chrono>
#include <cmath>
#include <vector>

#include "kldx/accel/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/render_device.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace kldx {

int32_t Scene::sequenceFrameAt(double seconds, double framesPerSecond) {
  // Rounded to a thousandth of a frame first, so that a time just short of
  // a frame's half is not pushed over it by float error.
  const double thousandths = std::floor(seconds * framesPerSecond * 1000.0 + 0.5);
  return static_cast<int32_t>(std::floor(thousandths / 1000.0 + 0.5));
}

void Scene::updateViewDependentTessellation() {
  if (!loadStructures || renderCam->renderWidth <= 0) return;
  const float anglePerPixel = renderCam->getEffectiveFov() / static_cast<float>(renderCam->renderWidth);
  loadStructures->createDisplacementUpdateList(renderCam->transform.offset, anglePerPixel, dirtyBLASes);
  if (dirtyBLASes.size() != 0) dirtyRebuildPending = true;
}

bool Scene::setDisplacementOptions(bool variableTessellation, int32_t quality) {
  if (!loadStructures || !loadStructures->setDisplacementParameters(variableTessellation, quality, dirtyBLASes)) {
    return false;
  }
  if (dirtyBLASes.size() != 0) dirtyRebuildPending = true;
  return true;
}

bool Scene::updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built,
                                              std::optional<int32_t> sequenceFrame) {
  updateViewDependentTessellation();
  environment.followFogGizmoTime(seconds);
  SceneLightSet* own = ownLights();
  // Animated light textures are baked again for the new time.
  if (own) own->followAnimationTime();
  const std::vector<int32_t> sequenceLights = own ? own->animatedProjectorSlots() : std::vector<int32_t>{};
  std::vector<MovableUID> waterSurfaces;
  Graph::ConnectionIterator timeDependent(nodeGraph, {Graph::kTimeDependantList, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* c = timeDependent.next()) {
    const MovableUID id = c->key.out.nodeId;
    if (c->key.out.nodeType != Graph::kMovable || id < 0) continue;
    const MovableObject* object = tree.getObject(id);
    if (object && object->kind() == ObjectKind::kWaterSurface) waterSurfaces.push_back(id);
  }
  SceneMaterials* materials = hubData.materialManager;
  const bool animatedMaterials = materials && materials->hasAnimatedMaterials();
  if (sequenceLights.empty() && waterSurfaces.empty() && !animatedMaterials && animatedDisplacementTextures.empty() &&
      animatedGeometry.empty()) {
    return false;
  }

  const auto started = std::chrono::steady_clock::now();
  waitIdleAllDevices();
  // A light's sequence has no frame rate of its own: the scene's applies.
  // A live host's scene shows the host's frame, whatever the time.
  const std::optional<double> hostFrame = liveLinkScene ? liveHostFrame() : std::nullopt;
  const int32_t frame = sequenceFrame ? *sequenceFrame
                        : hostFrame   ? static_cast<int32_t>(std::lround(*hostFrame))
                                      : sequenceFrameAt(seconds, animation.frameRate);
  const bool materialsChanged = animatedMaterials && materials->updateAnimation(frame);
  for (const int32_t slot : sequenceLights) {
    LightEx* light = own->lightAt(slot);
    if (!light || light->released) continue;
    light->imageSequence.currentFrame = frame;
    light->updateProjectorTexture();
    own->setLightTexturesChanged();
    lightsChanged = true;
  }
  std::vector<BLASWrapper*> ownList;
  std::vector<BLASWrapper*>& made = built ? *built : ownList;
  swapAnimatedGeometry(seconds, made);
  for (const MovableUID id : waterSurfaces) onMovableObjectChanged(id, ChangeBits::kAnimationTime);
  markAnimatedDisplacements();
  if (!built && !ownList.empty() && buildNewStructures(ownList, displacedMeshes)) {
    submitAndWaitAll(devices, hubData.threadManager);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logDev("Updating animated meshes and image sequences took %.2f seconds.", elapsed);
  return materialsChanged;
}

void Scene::markAnimatedDisplacements() {
  for (const int32_t texture : animatedDisplacementTextures) markDisplacedBy(texture, false);
}

void Scene::markDisplacedBy(int32_t texture, bool forced) {
  const auto found = displacementMap.find(texture);
  if (!loadStructures || found == displacementMap.end()) return;
  for (const int32_t id : found->second) {
    // By id: a structure released since is not found.
    BLASWrapper* structure = loadStructures->getBLAS(id);
    if (!structure) continue;
    dirtyBLASes.mark(structure, 1);
    if (forced) displacedMeshes[structure] = 1;
    dirtyRebuildPending = true;
  }
}

bool Scene::uploadAnimatedShading() {
  SceneMaterials* materials = hubData.materialManager;
  SceneShadingGraphs* graphs = hubData.shadingGraphManager;
  if (materials) materials->prepareGraphs();
  const bool graphsChanged = graphs && graphs->changed();
  if (!graphsChanged && !(materials && materials->changed())) return false;
  if (graphsChanged && !graphs->updateChangedGPUData()) sceneState = kBroken;
  // A rewritten node stream can move the graphs the records name.
  if (materials && !materials->updateGPUBuffers()) sceneState = kBroken;
  return true;
}

}  // namespace kldx
