#include "kldx/scene/scene.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/generate_mips_pass.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/scene/records/top_level_highlighting.h"
#include "kutils/maths/radical_inverse.h"
#include "vendor/rtxdi.h"

namespace kldx {

namespace {

// Logical processors less two, leaving the render and GUI threads theirs;
// the task manager makes at least one thread.
int32_t asyncTaskThreads() { return static_cast<int32_t>(std::thread::hardware_concurrency()) - 2; }

}  // namespace

void Scene::StringManagerRelease::operator()(KUtils::StringManager* manager) const {
  KUtils::deleteDefaultStringManager(manager);
}

Scene::Scene(SceneHubData& hub)
    : SceneDevices(hub.devices),
      constants(sceneFrameParts(*this, hub), descriptors),
      descriptors(sceneFrameParts(*this, hub), constants, lightPowerMaps),
      rayDispatch(sceneFrameParts(*this, hub), constants),
      lightPreparation(sceneFrameParts(*this, hub)),
      environment({*this, hub, *this, *this, *this, *this, constants, sceneConversion, lights, liveLinkRecords}),
      hubData(hub),
      sceneIndex(hub.sceneCounter++),
      mtlxUnwrap(mtlxSequence.get(), hub.pluginManager),
      tree(*this, hub.materialManager) {
  shaderTables.resize(static_cast<int32_t>(devices.size()));
  for (size_t i = 0; i < devices.size(); ++i) {
    shaderTables.devices[static_cast<int32_t>(i)].device = devices[i];
    DeviceData& data = deviceData[i];
    RenderDevice& device = *devices[i];
    const HRESULT hr = device.directWrapper->commandQueue()->GetTimestampFrequency(&data.timestampFrequency);
    if (FAILED(hr)) reportD3DError(hr, "kldx::Scene::Scene", 68);
    data.globalRootSignature = createSceneGlobalRootSignature(device.device);
  }
  asyncTasks = std::make_unique<AsyncTaskManager>(hub.threadManager, asyncTaskThreads());
  liveInstancers = std::make_unique<LiveInstancers>();
  KUtils::initRadicalInverseTables();
  environment.createSkyBakeResources();
  renderCam = std::make_unique<CameraEx>(*this, -1);
  renderCam->setName("Rendering Camera");
  stringManager.reset(KUtils::newDefaultStringManager());
  exportNodeNameKey = stringManager->getStringID("KELO_EXPORT_NODE_NAME");
  // Each device reduces its own light power map.
  for (RenderDevice* device : devices)
    lightPreparation.mipGenerators.push_back(std::make_unique<GenerateMipsPassInstance>(&device->passes.mips));
  // The pass reads the instance data and writes the previous frame's
  // records through the tracker's views in the scene's heap; it is
  // submitted at once, so a later heap rebuild cannot strand it.
  movingInstances = std::make_unique<MovingInstanceTracker>(
      devices, [this](size_t device, ID3D12Resource*, ID3D12Resource*, uint32_t groups) {
        const DeviceData& data = deviceData[device];
        ComputeShaderPass& pass = devices[device]->passes[DevicePass::UpdateMovingInstances];
        if (!data.sceneHeap || !data.samplerHeap || !pass.pipelineState()) return;
        pass.dispatch(data.sceneHeap.get(), data.samplerHeap.get(), groups, 1);
      });
  // Scenes without unit settings keep the default scale.
  sceneConversion.shareSceneScale();
}

Scene::~Scene() {
  // The live-link scene outlives the structure it highlights.
  if (liveLink) liveLink->showHighlightsIn(nullptr, nullptr);
  clear(kUsable);
  // The scale the clear kept for later content.
  if (hubData.materialManager) hubData.materialManager->removeSceneMaterials(sceneIndex);
  // Nothing may still run on the buffers about to go.
  if (!devices.empty()) submitAndWaitAll(devices, hubData.threadManager);
  stringManager.reset();
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i]->allocateShadowRayBuffer(sceneIndex, -1, static_cast<int32_t>(i));
  }
  if (hubData.materialManager) hubData.materialManager->detachSceneOptions(sceneIndex);
  if (hubData.textureManager) {
    hubData.textureManager->removeScene(sceneIndex);
    if (liveLinkRecords) hubData.textureManager->forgetNodeRecording(liveLinkRecords.get());
  }
  asyncTasks.reset();
  for (auto slot = cloudTextures.rbegin(); slot != cloudTextures.rend(); ++slot) {
    if (*slot != -1 && hubData.textureManager) hubData.textureManager->releaseTexture(*slot, true);
  }
  environment.skyBake.reset();
  lightPreparation.mipGenerators.clear();
  descriptors.rtxdiContext.reset();
}

void Scene::onMovableObjectChanged(MovableUID id, uint32_t bits) {
  if (id < 0) return;
  // The mark climbs to the parents as "a child changed" and stops at the
  // first node that already holds the bits.
  uint32_t climbing = bits;
  for (MovableUID current = id; current >= 0;) {
    const auto [entry, added] = changedObjects.try_emplace(current, climbing);
    if (!added) {
      if ((entry->second & climbing) == climbing) break;
      entry->second |= climbing;
    }
    if (!treeByIndex || tree.idKeyed() || current >= tree.nodeCount()) break;
    current = tree.getParent(current);
    climbing = kChildChangedBit;
  }
  const MovableObject* object = tree.getObject(id);
  if (object && object->wantsImmediateUpdate(bits)) frameUpdate.proceduralUpdatePending = true;
}

void Scene::forgetChanges(MovableUID id) { changedObjects.erase(id); }

TopLevelInstances& Scene::topLevel() {
  if (!mainTLAS) throw std::logic_error("the scene has no top-level structure before its first load");
  return *mainTLAS;
}

BLASWrapper* Scene::removeInstance(int32_t instance) {
  timedContent.animatedGeometry.erase(instance);
  return mainTLAS ? mainTLAS->removeInstance(instance) : nullptr;
}

std::vector<BLASWrapper*> Scene::removeInstances(std::span<const int32_t> instances) {
  if (!timedContent.animatedGeometry.empty()) {
    for (const int32_t instance : instances) timedContent.animatedGeometry.erase(instance);
  }
  return mainTLAS ? mainTLAS->removeInstances(instances) : std::vector<BLASWrapper*>{};
}

BLASWrapper* Scene::releaseLight(int32_t lightIndex) { return lights ? lights->releaseLight(lightIndex) : nullptr; }

void Scene::copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) {
  timedContent.copyAnimatedGeometryEntry(newInstance, sourceInstance);
}

CameraEx* Scene::activeCamera() {
  if (activeCameraId < 0) return nullptr;
  return dynamic_cast<CameraEx*>(tree.getObject(activeCameraId));
}

void Scene::syncRenderCamera() {
  const CameraEx* active = activeCamera();
  if (!active) return;
  const bool stale = renderCam->transformChanged;
  const int32_t mode = renderCam->testMode;
  renderCam->copyFrom(*active);
  // The copied cached vectors are only as fresh as the active camera's: a
  // stale copy is marked stale whatever the render camera's own flag was.
  renderCam->transformChanged = stale || active->transformChanged;
  renderCam->testMode = mode;
}

void Scene::setActiveCamera(MovableUID id) {
  if (id == activeCameraId) return;
  activeCameraId = id;
  syncRenderCamera();
  animationTargets.activeCamera = activeCamera();
  animationTargets.cameraAnimated = true;
  activeCameraSet = true;
  renderCam->transformChanged = true;
}

void Scene::storeMovedCamera(MovableUID id, const KUtils::Transform& transform, float rollDeg) {
  movedCameras[id] = {transform, rollDeg};
  camerasMoved.store(true, std::memory_order_release);
}

}  // namespace kldx
