// The scene's per-device buffers and descriptor heaps, and the shader
// binding tables that point into them.
#include <mutex>

#include "kldx/d3d/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "dispatch_split.h"
#include "kldx/scene/scene.h"
#include "vendor/kits.h"
#include "vendor/rtxdi.h"

namespace kldx {

ID3D12Device* Scene::d3d(int32_t device) const { return devices[static_cast<size_t>(device)]->device.get(); }

DescriptorHeapGenerations Scene::currentGenerations() const {
  return {hubData.textureManager->generation(), hubData.shadingGraphManager->generation(),
          hubData.materialManager->generation(), lights ? lights->generation() : 0};
}

bool Scene::createSceneResourcesAndDescriptorHeap(const SceneResourceRequest& request) {
  const SceneResourceOptions& options = request.options;
  SceneResourceExtent extent{static_cast<uint32_t>(renderCam->renderWidth),
                             static_cast<uint32_t>(renderCam->renderHeight), outputWidth, outputHeight, 0.0f};
  if (options.lightCache) {
    lightCacheFactor = computeLightCacheFactor(extent.width, extent.height, options.finalQuality,
                                               options.lightCacheSpacing);
    logDev("Light cache factor set to %.2f", lightCacheFactor);
    extent.lightCacheFactor = lightCacheFactor;
  } else {
    lightCacheFactor = 0.0f;
  }
  // Without the kit the many-light sampler counts as off.
  SceneResourceOptions used = options;
  used.rtxdi = options.rtxdi && vendor::currentKits().rtxdi.present;
  RtxdiBufferSizes rtxdiSizes;
  if (used.rtxdi) {
    rtxdiContext = std::make_unique<rtxdi::Context>(rtxdi::ContextParameters{
        extent.width, extent.height, devices.size() < 2 ? rtxdi::ReGIRMode::Onion : rtxdi::ReGIRMode::Disabled});
    rtxdiSizes = {rtxdiContext->getReservoirArrayPitch(), rtxdiContext->getNeighborOffsetCount(),
                  rtxdiContext->getPresamplingElementCount()};
  } else {
    rtxdiContext.reset();
  }
  rtxdiFrameMarker.reset();
  for (size_t i = 0; i < devices.size() && i < request.outputs.size(); ++i) {
    deviceData[i].outputs = request.outputs[i];
  }
  const SceneResourceSources sources{request.multimatteElements, used.rtxdi ? &rtxdiSizes : nullptr, lutData};
  if (!createSceneResources(deviceResources, devices, extent, used, sources)) {
    sceneState = kBroken;
    return false;
  }
  createAndFillDescriptorHeap();
  return true;
}

bool Scene::createAndFillDescriptorHeap() {
  SceneTextures& textures = *hubData.textureManager;
  // Held to the end, whichever way the rebuild ends.
  std::lock_guard lock(textures);
  const int highestSlot = textures.highestSlot();
  const int64_t geometries = mainTLAS ? mainTLAS->geometryCount() : 0;
  const int64_t meshLights = mainTLAS ? mainTLAS->meshLightGeometryCount() : 0;
  const auto count = static_cast<UINT>(sceneHeapDescriptorCount(highestSlot, geometries, meshLights));
  if (!textures.updateTextureInfoBuffer()) sceneState = kBroken;
  descriptorHeapCounts.textures = textures.generation();

  // The heaps about to be replaced may still be in use.
  submitAndWaitAll(devices, hubData.threadManager);
  for (size_t i = 0; i < devices.size(); ++i) {
    RenderDevice& device = *devices[i];
    DeviceData& data = deviceData[i];
    data.sceneHeap =
        createDescriptorHeap(device.device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, count, true, device.nodeMask);
    if (!data.sceneHeap) {
      // Reported as it failed (a stage of some 90,000 meshes asks for more
      // descriptors than one heap holds): the scene cannot render, and the
      // program goes on.
      sceneState = kBroken;
      return false;
    }
    writeTextureViews(device.device.get(), data.sceneHeap.get(), textures, static_cast<int>(i));
    createBufferResource(data.timestampReadback, device, 32, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                         heapProperties(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
    data.timestampQueries = createTimestampQueryHeap(device.device.get(), device.nodeMask);
  }

  const int32_t minMipCount = textures.textureCount() * 5;
  if (minMipCount != minMipElementCount) {
    minMipElementCount = minMipCount;
    const uint64_t bytes = static_cast<uint64_t>(minMipCount) * 4;
    for (size_t i = 0; i < devices.size(); ++i) {
      RenderDevice& device = *devices[i];
      DeviceData& data = deviceData[i];
      device.readbackMemory.newBufferResource(data.minMipReadback, MemoryTier::Forever, bytes, nullptr,
                                              D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "",
                                              "TextureManager::MinMip::ReadBack");
      device.defaultMemory.newBufferResource(data.minMipGpu, MemoryTier::Forever, bytes, nullptr,
                                             D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                             D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "", "TextureManager::MinMip::GPU");
      if (!data.minMipReadback || !data.minMipGpu) sceneState = kBroken;
    }
  }

  createSamplerHeaps();
  fillSceneDescriptors();
  if (sceneState != kUsable) return false;
  if (mainTLAS) {
    const int64_t first = sceneGeometryTablesOffset(highestSlot);
    for (size_t i = 0; i < devices.size(); ++i) {
      ID3D12Device* d3dDevice = d3d(static_cast<int32_t>(i));
      const UINT64 offset = static_cast<UINT64>(first) *
                            d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      D3D12_CPU_DESCRIPTOR_HANDLE handle = deviceData[i].sceneHeap->GetCPUDescriptorHandleForHeapStart();
      handle.ptr += static_cast<SIZE_T>(offset);
      D3D12_GPU_DESCRIPTOR_HANDLE gpuHandle = deviceData[i].sceneHeap->GetGPUDescriptorHandleForHeapStart();
      gpuHandle.ptr += offset;
      mainTLAS->writeGeometryTables(static_cast<int>(i), d3dDevice, handle, gpuHandle);
    }
  }
  return true;
}

void Scene::createSamplerHeaps() {
  for (size_t i = 0; i < devices.size(); ++i) {
    deviceData[i].samplerHeap = createSceneSamplerHeap(devices[i]->device.get(), devices[i]->nodeMask);
    if (!deviceData[i].samplerHeap) throw ComError(E_POINTER);
  }
}

void Scene::ensureDescriptorHeap() {
  if (devices.empty() || !deviceData[0].sceneHeap) return;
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

bool Scene::isDescriptorHeapOutdated() const {
  return kldx::isDescriptorHeapOutdated(descriptorHeapCounts, currentGenerations());
}

void Scene::updateShaderBindingTables() {
  if (sceneState != kUsable) return;
  for (size_t i = 0; i < devices.size() && i < shaderIdentifierBlocks.size(); ++i) {
    shaderTables.devices[static_cast<int32_t>(i)].identifiers = shaderIdentifierBlocks[i];
  }
  std::vector<const HitRecordSource*> sources;
  if (mainTLAS) sources.push_back(mainTLAS.get());
  const int32_t callables = hubData.pipelineTable ? hubData.pipelineTable->callableCount.load() : 0;
  // Dispatching through a table that could not be written would read
  // garbage records.
  if (!shaderTables.map(sources, callables)) {
    sceneState = kBroken;
    return;
  }
  const UINT64 stride = shaderTables.recordStride;
  for (size_t i = 0; i < devices.size(); ++i) {
    const D3D12_GPU_VIRTUAL_ADDRESS a =
        shaderTables.devices[static_cast<int32_t>(i)].gpuBuffer->GetGPUVirtualAddress();
    D3D12_DISPATCH_RAYS_DESC& desc = deviceData[i].dispatchDesc;
    desc.RayGenerationShaderRecord = {a, stride};
    desc.MissShaderTable = {a + shaderTables.missOffset, shaderTables.missSize, stride};
    desc.HitGroupTable = {a + shaderTables.hitGroupOffset, shaderTables.hitGroupSize, stride};
    desc.CallableShaderTable = {a + shaderTables.callableOffset, shaderTables.callableSize, stride};
  }
}

}  // namespace kldx
