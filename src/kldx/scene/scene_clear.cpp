// Clearing the scene's content and deleting renderer scenes in the
// background.
#include <chrono>

#include "kldx/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"

namespace kldx {

void Scene::clear(State mode, const std::function<void(const char*, int, int)>& progress) {
  // No GPU work of the old content may be in flight while it is released.
  waitIdleAllDevices();
  if (progress) progress("Clearing previous scene data...", 0, 1);
  const auto started = std::chrono::steady_clock::now();
  if (lights) lights->releaseAllLights();
  changedObjects.clear();
  movedCameras.clear();
  displacedMeshes.clear();
  displacementReset = true;
  if (mainTLAS) mainTLAS->removeAll();
  for (DeviceData& data : deviceData) data.meshCount = 0;
  descriptorHeapCounts = {};
  statistics = {};
  activeCameraId = -1;
  originalCameraId = -1;
  tree.clear();
  bounds = {};
  if (hubData.textureManager) hubData.textureManager->removeScene(sceneIndex);
  animation.clear();
  nodeGraph.clear();
  sceneState = mode;
  releaseFreeHeaps();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  logInfo("Scene cleared in %.2fs.", seconds.count());
}

void Scene::freeBrokenScene() {
  if (sceneState != kBroken) return;
  logProcessMemory();
  logInfo("Freeing memory of broken scene...");
  clear(kFreed);
  logProcessMemory();
}

void Scene::deleteRendererSceneAsync(KUtils::KeloScene* scene) {
  hubData.sceneDeletion.deleteInBackground(hubData.threadManager, scene);
}

}  // namespace kldx
