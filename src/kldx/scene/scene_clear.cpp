// Clearing the scene's content and deleting renderer scenes in the
// background.
#include <chrono>

#include "kelo/scene.h"
#include "kldx/hub/delete_scene_thread.h"
#include "kldx/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kutils/thread_manager.h"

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
  logDev("Deleting scene asynchronously...");
  hubData.pendingDeletions.fetch_add(1);
  DeleteSceneThread* deleter = hubData.deleteSceneThread;
  if (deleter && hubData.threadManager && hubData.threadManager->startThread(deleter, scene) == 0) return;
  // Without a worker the scene is deleted here, so the count still comes
  // down and nothing waits on it for ever.
  DeleteSceneThread here(&hubData.pendingDeletions);
  (deleter ? *deleter : here).run(scene);
}

}  // namespace kldx
