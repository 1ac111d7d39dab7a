// The scene's per-device buffers and descriptor heaps, and the shader
// binding tables that point into them.
#include <mutex>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "dispatch_split.h"
#include "kldx/scene/scene.h"
#include "vendor/kits.h"
#include "vendor/rtxdi.h"

namespace kldx {

SceneDescriptors::SceneDescriptors(Scene& scene) : scene_(scene) {}

SceneDescriptors::~SceneDescriptors() = default;

ID3D12Device* SceneDescriptors::d3d(int32_t device) const {
  return scene_.devices[static_cast<size_t>(device)]->device.get();
}

DescriptorHeapGenerations SceneDescriptors::currentGenerations() const {
  return {scene_.hubData.textureManager->generation(), scene_.hubData.shadingGraphManager->generation(),
          scene_.hubData.materialManager->generation(), scene_.lights ? scene_.lights->generation() : 0};
}

bool SceneDescriptors::createSceneResourcesAndDescriptorHeap(const SceneResourceRequest& request) {
  const SceneResourceOptions& options = request.options;
  SceneResourceExtent extent{static_cast<uint32_t>(scene_.renderCam->renderWidth),
                             static_cast<uint32_t>(scene_.renderCam->renderHeight), scene_.outputWidth,
                             scene_.outputHeight, 0.0f};
  if (options.lightCache) {
    scene_.lightCacheFactor =
        computeLightCacheFactor(extent.width, extent.height, options.finalQuality, options.lightCacheSpacing);
    logDev("Light cache factor set to %.2f", scene_.lightCacheFactor);
    extent.lightCacheFactor = scene_.lightCacheFactor;
  } else {
    scene_.lightCacheFactor = 0.0f;
  }
  // Without the kit the many-light sampler counts as off.
  SceneResourceOptions used = options;
  used.rtxdi = options.rtxdi && vendor::currentKits().rtxdi.present;
  RtxdiBufferSizes rtxdiSizes;
  if (used.rtxdi) {
    rtxdiContext = std::make_unique<rtxdi::Context>(rtxdi::ContextParameters{
        extent.width, extent.height, scene_.devices.size() < 2 ? rtxdi::ReGIRMode::Onion : rtxdi::ReGIRMode::Disabled});
    rtxdiSizes = {rtxdiContext->getReservoirArrayPitch(), rtxdiContext->getNeighborOffsetCount(),
                  rtxdiContext->getPresamplingElementCount()};
  } else {
    rtxdiContext.reset();
  }
  rtxdiFrameMarker.reset();
  for (size_t i = 0; i < scene_.devices.size() && i < request.outputs.size(); ++i) {
    scene_.deviceData[i].outputs = request.outputs[i];
  }
  const SceneResourceSources sources{request.multimatteElements, used.rtxdi ? &rtxdiSizes : nullptr,
                                     scene_.constants.lutData};
  if (!createSceneResources(scene_.deviceResources, scene_.devices, extent, used, sources)) {
    scene_.sceneState = Scene::kBroken;
    return false;
  }
  createAndFillDescriptorHeap();
  return true;
}

bool SceneDescriptors::createAndFillDescriptorHeap() {
  SceneTextures& textures = *scene_.hubData.textureManager;
  // Held to the end, whichever way the rebuild ends.
  std::lock_guard lock(textures);
  const int highestSlot = textures.highestSlot();
  const int64_t geometries = scene_.mainTLAS ? scene_.mainTLAS->geometryCount() : 0;
  const int64_t meshLights = scene_.mainTLAS ? scene_.mainTLAS->meshLightGeometryCount() : 0;
  const auto count = static_cast<UINT>(sceneHeapDescriptorCount(highestSlot, geometries, meshLights));
  if (!textures.updateTextureInfoBuffer()) scene_.sceneState = Scene::kBroken;
  descriptorHeapCounts.textures = textures.generation();

  // The heaps about to be replaced may still be in use.
  submitAndWaitAll(scene_.devices, scene_.hubData.threadManager);
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    RenderDevice& device = *scene_.devices[i];
    Scene::DeviceData& data = scene_.deviceData[i];
    data.sceneHeap =
        createDescriptorHeap(device.device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, count, true, device.nodeMask);
    if (!data.sceneHeap) {
      // Reported as it failed (a stage of some 90,000 meshes asks for more
      // descriptors than one heap holds): the scene cannot render, and the
      // program goes on.
      scene_.sceneState = Scene::kBroken;
      return false;
    }
    writeTextureViews(device.device.get(), data.sceneHeap.get(), textures, static_cast<int>(i));
    createBufferResource(data.timestampReadback, device, 32, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                         heapProperties(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
    data.timestampQueries = createTimestampQueryHeap(device.device.get(), device.nodeMask);
  }

  const int32_t minMipCount = textures.textureCount() * 5;
  if (minMipCount != scene_.minMipElementCount) {
    scene_.minMipElementCount = minMipCount;
    const uint64_t bytes = static_cast<uint64_t>(minMipCount) * 4;
    for (size_t i = 0; i < scene_.devices.size(); ++i) {
      RenderDevice& device = *scene_.devices[i];
      Scene::DeviceData& data = scene_.deviceData[i];
      device.readbackMemory.newBufferResource(data.minMipReadback, MemoryTier::Forever, bytes, nullptr,
                                              D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "",
                                              "TextureManager::MinMip::ReadBack");
      device.defaultMemory.newBufferResource(data.minMipGpu, MemoryTier::Forever, bytes, nullptr,
                                             D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                             D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "", "TextureManager::MinMip::GPU");
      if (!data.minMipReadback || !data.minMipGpu) scene_.sceneState = Scene::kBroken;
    }
  }

  createSamplerHeaps();
  fillSceneDescriptors();
  if (scene_.sceneState != Scene::kUsable) return false;
  if (scene_.mainTLAS) {
    const int64_t first = sceneGeometryTablesOffset(highestSlot);
    for (size_t i = 0; i < scene_.devices.size(); ++i) {
      ID3D12Device* d3dDevice = d3d(static_cast<int32_t>(i));
      const UINT64 offset = static_cast<UINT64>(first) *
                            d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      D3D12_CPU_DESCRIPTOR_HANDLE handle = scene_.deviceData[i].sceneHeap->GetCPUDescriptorHandleForHeapStart();
      handle.ptr += static_cast<SIZE_T>(offset);
      D3D12_GPU_DESCRIPTOR_HANDLE gpuHandle = scene_.deviceData[i].sceneHeap->GetGPUDescriptorHandleForHeapStart();
      gpuHandle.ptr += offset;
      scene_.mainTLAS->writeGeometryTables(static_cast<int>(i), d3dDevice, handle, gpuHandle);
    }
  }
  return true;
}

void SceneDescriptors::createSamplerHeaps() {
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    scene_.deviceData[i].samplerHeap =
        createSceneSamplerHeap(scene_.devices[i]->device.get(), scene_.devices[i]->nodeMask);
    if (!scene_.deviceData[i].samplerHeap) throw ComError(E_POINTER);
  }
}

void SceneDescriptors::ensureDescriptorHeap() {
  if (scene_.devices.empty() || !scene_.deviceData[0].sceneHeap) return;
  switch (heapRefreshNeeded(true, descriptorHeapCounts, currentGenerations())) {
    case HeapRefresh::Rebuild:
      // Texture slots moved the geometry tables the hit records point at.
      if (createAndFillDescriptorHeap()) updateShaderBindingTables();
      break;
    case HeapRefresh::RewriteFixed:
      fillSceneDescriptors();
      break;
    case HeapRefresh::None:
      break;
  }
}

bool SceneDescriptors::isDescriptorHeapOutdated() const {
  return kldx::isDescriptorHeapOutdated(descriptorHeapCounts, currentGenerations());
}

void SceneDescriptors::updateShaderBindingTables() {
  if (scene_.sceneState != Scene::kUsable) return;
  for (size_t i = 0; i < scene_.devices.size() && i < scene_.shaderIdentifierBlocks.size(); ++i) {
    scene_.shaderTables.devices[static_cast<int32_t>(i)].identifiers = scene_.shaderIdentifierBlocks[i];
  }
  std::vector<const HitRecordSource*> sources;
  if (scene_.mainTLAS) sources.push_back(scene_.mainTLAS.get());
  const int32_t callables = scene_.hubData.pipelineTable ? scene_.hubData.pipelineTable->callableCount.load() : 0;
  // Dispatching through a table that could not be written would read
  // garbage records.
  if (!scene_.shaderTables.map(sources, callables)) {
    scene_.sceneState = Scene::kBroken;
    return;
  }
  const UINT64 stride = scene_.shaderTables.recordStride;
  for (size_t i = 0; i < scene_.devices.size(); ++i) {
    const D3D12_GPU_VIRTUAL_ADDRESS a =
        scene_.shaderTables.devices[static_cast<int32_t>(i)].gpuBuffer->GetGPUVirtualAddress();
    D3D12_DISPATCH_RAYS_DESC& desc = scene_.deviceData[i].dispatchDesc;
    desc.RayGenerationShaderRecord = {a, stride};
    desc.MissShaderTable = {a + scene_.shaderTables.missOffset, scene_.shaderTables.missSize, stride};
    desc.HitGroupTable = {a + scene_.shaderTables.hitGroupOffset, scene_.shaderTables.hitGroupSize, stride};
    desc.CallableShaderTable = {a + scene_.shaderTables.callableOffset, scene_.shaderTables.callableSize, stride};
  }
}

}  // namespace kldx
