// Clearing the scene's content and deleting renderer scenes in the
// background.
#include <algorithm>
#include <chrono>
#include <vector>

#include "kldx/d3d/render_device.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/render_log.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/live_link/scene_live_instancers.h"
#include "kldx/scene/loading/load_context.h"
#include "kldx/scene/scene.h"

namespace kldx {

void Scene::clear(State mode, const std::function<void(const char*, int, int)>& progress) {
  // The report may render a frame of the old content (a caller that keeps
  // its window painted): the wait comes after it, so that no GPU work of
  // the old content is in flight while it is released.
  if (progress) progress("Clearing previous scene data...", 0, 1);
  waitIdleAllDevices();
  const auto started = std::chrono::steady_clock::now();
  releaseTreeContent(true);
  // The records' renderer scenes go to the deletion thread as they go.
  loadedAssets.clear();
  loadedAssetsById.clear();
  fileLoading.failedMeshFiles.clear();
  fileLoading.alembicArchives.clear();
  liveLinkAsset.reset();
  sceneAsset.reset();
  environment.environmentTexture.release();
  environment.environmentTexture = {};
  displacedMeshes.clear();
  displacementMap.clear();
  animatedDisplacementTextures.clear();
  timedContent.animatedGeometry.clear();
  environment.forgetFogGizmoSource();
  animatedThisFrame.clear();
  animatedLastFrame.clear();
  displacementReset = true;
  resetFrameHistory();
  for (DeviceData& data : deviceData) data.meshCount = 0;
  descriptorHeapCounts = {};
  nextAssetId = 0;
  statistics = {};
  treeByIndex = true;
  treeById = false;
  hierarchyMode = true;
  bounds = {};
  liveLinkScene = false;
  if (hubData.textureManager) hubData.textureManager->removeScene(sceneIndex);
  // Their sequences live in the registry cleared below.
  if (hubData.materialManager) hubData.materialManager->removeSceneMaterials(sceneIndex);
  retiredResolvers.clear();
  // The unit scale outlives the content: later materials read it still.
  sceneConversion.shareSceneScale();
  // Before the registry goes: the graphs release their own sequences.
  environment.releaseEnvironmentFogGraphs();
  animation.clear();
  animationStart = 0.0;
  animationEnd = 0.0;
  sceneState = mode;
  rayDispatch.releaseFreeHeaps();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  logInfo("Scene cleared in %.2fs.", seconds.count());
}

void Scene::releaseTreeContent(bool emptyTopLevel) {
  // The live link 2 listener watches lights released below: it lets go of
  // them while they live, and keeps reporting what it reported.
  if (liveLinkChanges) liveLinkChanges->forgetObjects();
  // Cameras and other objects of the tree go with their material uses and
  // their own instances.
  tree.releaseObjects(&animation);
  const std::vector<LiveInstancers::Item> copies = liveInstancers->clear();
  // The lights stay with their slots through that: released too, none is
  // left on a node of the tree cleared below.
  if (lights) lights->releaseAllLights();
  if (emptyTopLevel) {
    if (mainTLAS) mainTLAS->removeAll();
    if (SceneLightSet* own = ownLights()) own->forgetUnitMeshes();
  } else {
    // The loaded files' geometry caches still name their structures: only
    // what no instance uses any more goes, as by a deletion.
    std::vector<int32_t> instances = tree.nodeInstances();
    for (const LiveInstancers::Item& copy : copies)
      if (copy.instance != -1) instances.push_back(copy.instance);
    SceneRemoval::AssetNameSet assets;
    // An instance listed twice is gone the second time.
    for (const int32_t instance : instances) removal.releaseIfUnused(removeInstance(instance), assets);
    removal.releaseUnusedAssets(assets);
  }
  // The previous content's moving ids would name the next content's
  // instances; its vegetation sways from rest again.
  if (movingInstances) movingInstances->clear();
  movingRefreshPending = false;
  tree.clear();
  // The new nodes take their ids from 0 again and would inherit the
  // selection, the marks and every connection of the nodes before.
  forgetTreeIds();
  nodeGraph.clear();
  ++cameraListRevision;
}

void Scene::forgetTreeIds() {
  resetManipulation();
  hoveredObjectId = -1;
  changedObjects.clear();
  movedCameras.clear();
  camerasMoved.store(false, std::memory_order_relaxed);
  multiMatteGroupNode = -1;
  activeCameraId = -1;
  originalCameraId = -1;
}

void Scene::freeBrokenScene() {
  if (sceneState != kBroken) return;
  batches.logProcessMemory();
  logInfo("Freeing memory of broken scene...");
  clear(kFreed);
  batches.logProcessMemory();
}

void Scene::deleteRendererSceneAsync(KUtils::KeloScene* scene) {
  hubData.sceneDeletion.deleteInBackground(hubData.threadManager, scene);
}

}  // namespace kldx
