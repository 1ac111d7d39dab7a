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
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"

namespace kldx {

void Scene::clear(State mode, const std::function<void(const char*, int, int)>& progress) {
  // The report may render a frame of the old content (a caller that keeps
  // its window painted): the wait comes after it, so that no GPU work of
  // the old content is in flight while it is released.
  if (progress) progress("Clearing previous scene data...", 0, 1);
  waitIdleAllDevices();
  const auto started = std::chrono::steady_clock::now();
  removal.releaseTreeContent(true);
  // The records' renderer scenes go to the deletion thread as they go.
  loadedAssets.clear();
  loadedAssetsById.clear();
  fileLoading.failedMeshFiles.clear();
  fileLoading.alembicArchives.clear();
  liveLinkAsset.reset();
  sceneAsset.reset();
  environment.environmentTexture.release();
  environment.environmentTexture = {};
  displacement.displacedMeshes.clear();
  displacement.displacementMap.clear();
  displacement.animatedDisplacementTextures.clear();
  timedContent.animatedGeometry.clear();
  environment.forgetFogGizmoSource();
  animatedThisFrame.clear();
  animatedLastFrame.clear();
  displacement.displacementReset = true;
  resetFrameHistory();
  for (DeviceData& data : deviceData) data.meshCount = 0;
  descriptors.descriptorHeapCounts = {};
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
