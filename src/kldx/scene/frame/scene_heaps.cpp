// The scene's per-device buffers and descriptor heaps, and the shader
// binding tables that point into them.
#include <mutex>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/frame/dispatch_split.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_outputs.h"
#include "kldx/services/scene_services.h"
#include "vendor/kits.h"
#include "vendor/rtxdi.h"

namespace kldx {

// This only stores its arguments. The first heap is made by createSceneResourcesAndDescriptorHeap,
// and until then ensureDescriptorHeap does nothing.
SceneDescriptors::SceneDescriptors(const SceneFrameParts& parts, const SceneConstants& constants,
                                   const LightPowerMaps& powerMaps)
    : parts_(parts), constants_(constants), powerMaps_(powerMaps) {}

SceneDescriptors::~SceneDescriptors() = default;

ID3D12Device* SceneDescriptors::d3d(int32_t device) const {
  return parts_.devices.devices[static_cast<size_t>(device)]->device.get();
}

// A snapshot of the counters that ensureDescriptorHeap and isDescriptorHeapOutdated compare with
// descriptorHeapCounts. The values are positional: textures, shading graphs, materials, lights. A
// scene without lights reports 0 for them.
DescriptorHeapGenerations SceneDescriptors::currentGenerations() const {
  return {parts_.hub.textureManager->generation(), parts_.hub.shadingGraphManager->generation(),
          parts_.hub.materialManager->generation(), parts_.lights ? parts_.lights->generation() : 0};
}

// Settles the sizes first, then makes the device resources, and builds the heap last. The render
// camera must exist, as its size is read unchecked. False means the device resources could not be
// made. A failure while building the heap is recorded in the scene's health, not in this return
// value.
bool SceneDescriptors::createSceneResourcesAndDescriptorHeap(const SceneResourceRequest& request) {
  const SceneResourceOptions& options = request.options;
  // Render size and output size are separate here. The light cache and the many-light sampler are
  // sized from the render size. The trailing zero is the light cache factor, which stays 0 unless
  // the cache is on.
  SceneResourceExtent extent{static_cast<uint32_t>(parts_.renderCamera->renderWidth),
                             static_cast<uint32_t>(parts_.renderCamera->renderHeight), parts_.frameState.outputWidth,
                             parts_.frameState.outputHeight, 0.0f};
  if (options.lightCache) {
    parts_.frameState.lightCacheFactor =
        computeLightCacheFactor(extent.width, extent.height, options.finalQuality, options.lightCacheSpacing);
    logDev("Light cache factor set to %.2f", parts_.frameState.lightCacheFactor);
    extent.lightCacheFactor = parts_.frameState.lightCacheFactor;
  } else {
    parts_.frameState.lightCacheFactor = 0.0f;
  }
  // Without the kit the many-light sampler counts as off.
  SceneResourceOptions used = options;
  used.rtxdi = options.rtxdi && vendor::currentKits().rtxdi.present;
  RtxdiBufferSizes rtxdiSizes;
  if (used.rtxdi) {
    // Onion mode needs a scene of fewer than two devices. scenePassResources makes a matching
    // choice when it fills the ReGIR fields, so change the two together.
    const rtxdi::ReGIRMode regir =
        parts_.devices.devices.size() < 2 ? rtxdi::ReGIRMode::Onion : rtxdi::ReGIRMode::Disabled;
    // The context comes before the resources because createSceneResources takes its buffer sizes
    // from it.
    rtxdiContext =
        std::make_unique<rtxdi::Context>(rtxdi::ContextParameters{extent.width, extent.height, regir});
    rtxdiSizes = {rtxdiContext->getReservoirArrayPitch(), rtxdiContext->getNeighborOffsetCount(),
                  rtxdiContext->getPresamplingElementCount()};
  } else {
    rtxdiContext.reset();
  }
  rtxdiFrameMarker.reset();
  // Bounded by both lists: with two devices and one output set, device 1 keeps the outputs it had.
  for (size_t i = 0; i < parts_.devices.devices.size() && i < request.outputs.size(); ++i) {
    parts_.devices.deviceData[i].outputs = request.outputs[i];
  }
  // A null sizes pointer stands for the sampler being off. It otherwise points at a local, so the
  // sources must not be kept beyond this call.
  const SceneResourceSources sources{request.multimatteElements, used.rtxdi ? &rtxdiSizes : nullptr,
                                     constants_.lutData};
  if (!createSceneResources(parts_.devices.deviceResources, parts_.devices.devices, extent, used, sources)) {
    parts_.health.markBroken();
    return false;
  }
  createAndFillDescriptorHeap();
  return true;
}

// Replaces the scene heap of each device, then fills it in stages: texture views, the scene's own
// descriptors, and last the geometry tables. False means a heap could not be made or the scene is
// not usable by the end, even if it was broken before the call. The hit records are not rewritten
// here; ensureDescriptorHeap does that after a successful rebuild.
bool SceneDescriptors::createAndFillDescriptorHeap() {
  SceneTextures& textures = *parts_.hub.textureManager;
  // Held to the end, whichever way the rebuild ends.
  std::lock_guard lock(textures);
  // Read once, under the lock, because it sets both the heap's size and the place of the geometry
  // tables. Two differing values would put the tables at an offset the heap was not sized for.
  const int highestSlot = textures.highestSlot();
  const int64_t geometries = parts_.topLevel ? parts_.topLevel->geometryCount() : 0;
  const int64_t meshLights = parts_.topLevel ? parts_.topLevel->meshLightGeometryCount() : 0;
  const auto count = static_cast<UINT>(sceneHeapDescriptorCount(highestSlot, geometries, meshLights));
  // A failure here does not stop the rebuild at once; the health check after the descriptors are
  // filled makes it return false.
  if (!textures.updateTextureInfoBuffer()) parts_.health.markBroken();
  // Taken under the same lock as the slot count, so a later texture change shows up as a differing
  // generation.
  descriptorHeapCounts.textures = textures.generation();

  // The heaps about to be replaced may still be in use.
  submitAndWaitAll(parts_.devices.devices, parts_.hub.threadManager);
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    RenderDevice& device = *parts_.devices.devices[i];
    SceneDeviceData& data = parts_.devices.deviceData[i];
    data.sceneHeap =
        createDescriptorHeap(device.device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, count, true, device.nodeMask);
    if (!data.sceneHeap) {
      // Reported as it failed (a stage of some 90,000 meshes asks for more
      // descriptors than one heap holds): the scene cannot render, and the
      // program goes on.
      parts_.health.markBroken();
      return false;
    }
    writeTextureViews(device.device.get(), data.sceneHeap.get(), textures, static_cast<int>(i));
    // Direct3D 12 requires a buffer in a readback heap to be in the copy-destination state.
    createBufferResource(data.timestampReadback, device, 32, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                         heapProperties(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
    data.timestampQueries = createTimestampQueryHeap(device.device.get(), device.nodeMask);
  }

  // Five elements of four bytes for each texture: 100 textures give 500 elements and 2000 bytes.
  // The buffers are remade only when this count changes, so a rebuild for other reasons keeps
  // them.
  const int32_t minMipCount = textures.textureCount() * 5;
  if (minMipCount != parts_.devices.minMipElementCount) {
    parts_.devices.minMipElementCount = minMipCount;
    const uint64_t bytes = static_cast<uint64_t>(minMipCount) * 4;
    for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
      RenderDevice& device = *parts_.devices.devices[i];
      SceneDeviceData& data = parts_.devices.deviceData[i];
      device.readbackMemory.newBufferResource(data.minMipReadback, MemoryTier::Forever, bytes, nullptr,
                                              D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "",
                                              "TextureManager::MinMip::ReadBack");
      device.defaultMemory.newBufferResource(data.minMipGpu, MemoryTier::Forever, bytes, nullptr,
                                             D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                             D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "", "TextureManager::MinMip::GPU");
      if (!data.minMipReadback || !data.minMipGpu) parts_.health.markBroken();
    }
  }

  createSamplerHeaps();
  fillSceneDescriptors();
  if (!parts_.health.usable()) return false;
  if (parts_.topLevel) {
    // The offset is counted in descriptors, while handles move in bytes, and the size of a
    // descriptor depends on the device. With an offset of 1000 and an increment of 32, both
    // handles move 32000 bytes. The CPU and GPU handles must move equally to name the same
    // descriptor.
    const int64_t first = sceneGeometryTablesOffset(highestSlot);
    for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
      ID3D12Device* d3dDevice = d3d(static_cast<int32_t>(i));
      const UINT64 offset = static_cast<UINT64>(first) *
                            d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      ID3D12DescriptorHeap* heap = parts_.devices.deviceData[i].sceneHeap.get();
      D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
      handle.ptr += static_cast<SIZE_T>(offset);
      D3D12_GPU_DESCRIPTOR_HANDLE gpuHandle = heap->GetGPUDescriptorHandleForHeapStart();
      gpuHandle.ptr += offset;
      parts_.topLevel->writeGeometryTables(static_cast<int>(i), d3dDevice, handle, gpuHandle);
    }
  }
  return true;
}

// Unlike a failed scene heap, a missing sampler heap throws instead of marking the scene broken.
// Thrown during a rebuild, it still releases the texture lock as the stack unwinds.
void SceneDescriptors::createSamplerHeaps() {
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    parts_.devices.deviceData[i].samplerHeap =
        createSceneSamplerHeap(parts_.devices.devices[i]->device.get(), parts_.devices.devices[i]->nodeMask);
    if (!parts_.devices.deviceData[i].samplerHeap) throw ComError(E_POINTER);
  }
}

// Brings an existing heap up to date with the managers' generations. Without devices, or before
// device 0 has a heap, there is nothing to refresh.
void SceneDescriptors::ensureDescriptorHeap() {
  if (parts_.devices.devices.empty() || !parts_.devices.deviceData[0].sceneHeap) return;
  switch (heapRefreshNeeded(true, descriptorHeapCounts, currentGenerations())) {
    case HeapRefresh::Rebuild:
      // Texture slots moved the geometry tables the hit records point at.
      if (createAndFillDescriptorHeap()) updateShaderBindingTables();
      break;
    // The heap and its table offsets stay as they are, so the hit records need no update.
    case HeapRefresh::RewriteFixed:
      fillSceneDescriptors();
      break;
    case HeapRefresh::None:
      break;
  }
}

bool SceneDescriptors::isDescriptorHeapOutdated() const {
  // The qualifier is needed: the bare name would find this member, which takes no arguments,
  // instead of the free function.
  return kldx::isDescriptorHeapOutdated(descriptorHeapCounts, currentGenerations());
}

// Hands each device its shader identifiers, writes the tables, then points the dispatch
// descriptions at them. The addresses are read after the mapping, so run this again whenever the
// tables are remapped or the geometry tables move.
void SceneDescriptors::updateShaderBindingTables() {
  if (!parts_.health.usable()) return;
  SceneDevices& scene = parts_.devices;
  ShaderBindingTable& tables = scene.shaderTables;
  for (size_t i = 0; i < scene.devices.size() && i < scene.shaderIdentifierBlocks.size(); ++i) {
    tables.devices[static_cast<int32_t>(i)].identifiers = scene.shaderIdentifierBlocks[i];
  }
  std::vector<const HitRecordSource*> sources;
  // Without a top level the tables are still mapped, with no source of hit records.
  if (parts_.topLevel) sources.push_back(parts_.topLevel.get());
  const int32_t callables = parts_.hub.pipelineTable ? parts_.hub.pipelineTable->callableCount.load() : 0;
  // Dispatching through a table that could not be written would read
  // garbage records.
  if (!tables.map(sources, callables)) {
    parts_.health.markBroken();
    return;
  }
  const UINT64 stride = tables.recordStride;
  for (size_t i = 0; i < scene.devices.size(); ++i) {
    const D3D12_GPU_VIRTUAL_ADDRESS a = tables.devices[static_cast<int32_t>(i)].gpuBuffer->GetGPUVirtualAddress();
    D3D12_DISPATCH_RAYS_DESC& desc = scene.deviceData[i].dispatchDesc;
    // The four tables share one buffer and one stride. Ray generation starts at the buffer's
    // beginning and covers a single record, so its size is the stride; the others are given as
    // offset, size and stride.
    desc.RayGenerationShaderRecord = {a, stride};
    desc.MissShaderTable = {a + tables.missOffset, tables.missSize, stride};
    desc.HitGroupTable = {a + tables.hitGroupOffset, tables.hitGroupSize, stride};
    desc.CallableShaderTable = {a + tables.callableOffset, tables.callableSize, stride};
  }
}

}  // namespace kldx
