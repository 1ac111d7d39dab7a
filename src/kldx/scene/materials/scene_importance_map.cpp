// Importance maps for sampling a texture: six passes of the importance-map
// export on device 0 over the map and a working texture, then copies of the
// finished map to every other device (across adapters through a shared
// heap).
#include <string>
#include <vector>

#include "gpu/lights/importance_map_kernel.h"
#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/services/scene_services.h"
#include "scene_texture_bakes.h"
#include "scene_textures_adapter.h"
#include "kldx/tasks/scope_timer.h"

namespace kldx {

namespace {

// Shared by the helpers' Direct3D error reports; the line number passed with it tells the failing
// calls apart.
constexpr char kImportanceMapWhere[] = "kldx::SceneTextureBakes::createImportanceMap";

// The shared heap and its placed resources, per device; empty where a
// device does not take part.
struct ImportanceMapSharing {
  ComPtr<ID3D12Heap> heap;
  // Indexed like the device list, with entry 0 being the heap itself. Both vectors stay at size 0
  // when no sharing was needed, which copyMapToOtherDevices checks before indexing.
  std::vector<ComPtr<ID3D12Heap>> opened;
  std::vector<ComPtr<ID3D12Resource>> placed;
};

// Device `i` is a higher node of device 0's own Direct3D device: it reads
// device 0's map directly.
bool isHigherNodeOfFirst(const std::vector<RenderDevice*>& devices, size_t i) {
  // Nodes of one linked adapter share a single Direct3D device object. The strict comparison makes
  // this false for device 0 itself.
  return isSameCOMObject(devices[i]->device.get(), devices[0]->device.get()) &&
         devices[i]->nodeIndex > devices[0]->nodeIndex;
}

// Blocks until the GPU has finished, so callers may then drop resources the commands used and let
// other devices read the results.
void executeAndWait(RenderDevice& device) {
  device.directWrapper->execute();
  device.directWrapper->waitIdle();
}

// The cross-adapter heap on device 0, opened by every device on another
// adapter, with each one's placed map. False (logged) when device 0 lacks
// the memory for it; failed Direct3D calls are reported and leave that
// device without its placed map.
bool shareAcrossAdapters(const std::vector<RenderDevice*>& devices, uint32_t width, uint32_t height,
                         ImportanceMapSharing& sharing) {
  RenderDevice& first = *devices[0];
  // Direct3D requires the row-major layout for textures shared across adapters. The same
  // description is used for each device's placement, so they agree on how the memory is laid out.
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                 0,
                                 width,
                                 height,
                                 1,
                                 1,
                                 DXGI_FORMAT_R32_FLOAT,
                                 {1, 0},
                                 D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
                                 D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER};
  const D3D12_RESOURCE_ALLOCATION_INFO info = first.device->GetResourceAllocationInfo(first.nodeMask, 1, &desc);
  const auto required = static_cast<long long>(info.SizeInBytes);

  DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
  // Remembers whether the memory figures were already fetched, so the error message below can
  // fetch them if the check was skipped.
  bool queried = false;
  const auto queryMemory = [&] {
    first.adapter->QueryVideoMemoryInfo(static_cast<UINT>(first.nodeIndex), DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory);
    queried = true;
  };
  bool enough = true;
  // The budget is checked up front only in this mode; otherwise CreateHeap alone decides whether
  // the memory suffices.
  if (first.defaultMemory.safeAllocations()) {
    queryMemory();
    // Written as a sum because the values are unsigned: Budget - CurrentUsage would wrap when
    // usage exceeds the budget.
    enough = memory.Budget >= info.SizeInBytes + memory.CurrentUsage;
  }
  if (enough) {
    const D3D12_HEAP_DESC heapDesc{info.SizeInBytes,
                                   {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                    first.nodeMask, first.allNodesMask},
                                   0,
                                   D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER};
    const HRESULT hr = first.device->CreateHeap(&heapDesc, IID_PPV_ARGS(sharing.heap.put()));
    if (FAILED(hr)) {
      sharing.heap.reset();
      // Running out of memory is not reported here, since the missing heap is logged below with
      // its sizes.
      if (hr != E_OUTOFMEMORY) reportD3DError(hr, kImportanceMapWhere, __LINE__);
    }
  }
  if (!sharing.heap) {
    if (!queried) queryMemory();
    // The subtraction is signed, so usage above the budget shows as a negative amount.
    logError("ERROR: Not enough memory for shared EIM buffers (%lld available, %lld required)",
             static_cast<long long>(memory.Budget) - static_cast<long long>(memory.CurrentUsage), required);
    return false;
  }
  sharing.heap->SetName(L"Importance Map Shared Heap");

  sharing.opened.assign(devices.size(), {});
  sharing.placed.assign(devices.size(), {});
  sharing.opened[0] = sharing.heap;
  // The handle carries no name: nothing outside this process opens it.
  HANDLE handle = nullptr;
  HRESULT hr = first.device->CreateSharedHandle(sharing.heap.get(), nullptr, GENERIC_ALL, nullptr, &handle);
  if (FAILED(hr)) {
    reportD3DError(hr, kImportanceMapWhere, __LINE__);
  } else {
    for (size_t i = 1; i < devices.size(); ++i) {
      // These nodes copy straight from device 0's map and need no view of the shared heap.
      if (isHigherNodeOfFirst(devices, i)) continue;
      hr = devices[i]->device->OpenSharedHandle(handle, IID_PPV_ARGS(sharing.opened[i].put()));
      if (FAILED(hr)) {
        sharing.opened[i].reset();
        reportD3DError(hr, kImportanceMapWhere, __LINE__);
      }
    }
    // The opened heaps hold their own references, so the handle is no longer needed.
    CloseHandle(handle);
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    // If the shared handle could not be made, only entry 0 is set and only device 0 gets a placed
    // map.
    if (!sharing.opened[i]) continue;
    // Device 0 writes the shared memory and the others read it, so each placed map starts in the
    // state its copy needs.
    const D3D12_RESOURCE_STATES state = i == 0 ? D3D12_RESOURCE_STATE_COPY_DEST : D3D12_RESOURCE_STATE_COPY_SOURCE;
    // Each map is placed at offset 0 of the same heap, so what device 0 copies into its own is
    // what the others read from theirs.
    hr = devices[i]->device->CreatePlacedResource(sharing.opened[i].get(), 0, &desc, state, nullptr,
                                                  IID_PPV_ARGS(sharing.placed[i].put()));
    if (FAILED(hr)) {
      sharing.placed[i].reset();
      reportD3DError(hr, kImportanceMapWhere, __LINE__);
      continue;
    }
    sharing.placed[i]->SetName(L"Shared Importance Map");
  }
  return true;
}

// Copies device 0's finished map (in copy source) into every other
// device's own map, which stays in unordered access. False when the shared
// heap could not be made or a device got no copy (its map would be read
// unfilled).
bool copyMapToOtherDevices(const std::vector<RenderDevice*>& devices, KUtils::ThreadManager* threadManager,
                           const std::vector<ComPtr<ID3D12Resource>>& maps, uint32_t width, uint32_t height) {
  // Needs at least two devices, since device 1 is used without a check. On entry device 0's passes
  // may still be waiting for submission.
  RenderDevice& first = *devices[0];
  ImportanceMapSharing sharing;
  // More render devices than device 0 has nodes means at least one sits on another adapter. Two
  // nodes of one linked adapter give 2 > 2, and no heap is made.
  if (devices.size() > first.device->GetNodeCount()) {
    if (!shareAcrossAdapters(devices, width, height, sharing)) {
      // Device 0's recorded work is still submitted and finished, so the caller can release the
      // textures it uses.
      executeAndWait(first);
      return false;
    }
    if (sharing.placed[0]) {
      CommandWrapper& wrapper = *first.directWrapper;
      wrapper.list()->CopyResource(sharing.placed[0].get(), maps[0].get());
      wrapper.transition(sharing.placed[0], D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    }
  }
  // Must finish before the other devices' copies are submitted, because they read device 0's map
  // or the shared memory.
  executeAndWait(first);

  bool everyDevice = true;
  for (size_t i = 1; i < devices.size(); ++i) {
    // The conditional makes a temporary pointer, which the reference keeps alive until the end of
    // this iteration.
    const ComPtr<ID3D12Resource>& source =
        isHigherNodeOfFirst(devices, i) ? maps[0] : (i < sharing.placed.size() ? sharing.placed[i] : nullptr);
    if (!source) {
      // The loop carries on so the remaining devices still get their copies; the caller learns of
      // the gap from the return value.
      everyDevice = false;
      continue;
    }
    CommandWrapper& wrapper = *devices[i]->directWrapper;
    wrapper.transition(maps[i], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
    wrapper.list()->CopyResource(maps[i].get(), source.get());
    wrapper.transition(maps[i], D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  // Device 0 has already finished, so only the others are submitted, together when there are
  // several. The wait also keeps the shared heap alive until their copies are done.
  if (devices.size() > 2) {
    submitAndWaitAll(std::vector<RenderDevice*>(devices.begin() + 1, devices.end()), threadManager);
  } else {
    executeAndWait(*devices[1]);
  }
  return everyDevice;
}

}  // namespace

// Device 0 computes the map, and the other devices receive copies. The texture slot is either
// handed to result at the end or released on each failure after its creation, which leaves result
// empty. The total is read back only when the pointer is not null.
TextureHandle SceneTextureBakes::createImportanceMap(TextureHandle& result, const TextureHandle& source, uint32_t width,
                                                     uint32_t height, int32_t mode, float* total) {
  namespace shaders = gpu::shaders;
  const ScopeTimer timer("createImportanceMap");
  // Cleared before source.index is read, so result and source must not be the same handle.
  result = TextureHandle{};
  SceneTextures* textures = hub_.textureManager;
  if (!textures || devices_.devices.empty() || !health_.usable() || width == 0 || height == 0)
    return result;

  // The textures are larger than the sampled grid, while the kernel is given the unpadded width
  // and height.
  const uint32_t mapWidth = width + shaders::kImportanceExtraColumns;
  const uint32_t mapHeight = height + shaders::kImportanceExtraRows;
  std::vector<ComPtr<ID3D12Resource>> maps;
  const int32_t slot = textures->createTexture(mapWidth, mapHeight, 1, 32, true, maps);
  if (slot == -1) return result;
  // The code below indexes the maps by device, so there must be exactly one for each.
  if (maps.size() != devices_.devices.size()) {
    textures->releaseTexture(slot);
    return result;
  }
  RenderDevice& first = *devices_.devices[0];
  // The second texture of the ping-pong, on device 0 only. It has the map's size because
  // CopyResource needs matching dimensions.
  ComPtr<ID3D12Resource> working;
  createTexture2DResource(working, first, mapWidth, mapHeight, DXGI_FORMAT_R32_FLOAT,
                          D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                          heapProperties(D3D12_HEAP_TYPE_DEFAULT, first.nodeMask), 1);
  if (!working) {
    textures->releaseTexture(slot);
    return result;
  }
  // The positions match the kernel's read and written indices: 0 is the map, 1 the working
  // texture. The descriptors are refilled afterwards so that the passes see these two.
  devices_.deviceData[0].tmpSAT[0] = maps[0];
  devices_.deviceData[0].tmpSAT[1] = working;
  descriptors_.fillSceneDescriptors();

  DispatchConstants c = constants_.getDefaultDispatchConstants();
  c.at(12) = static_cast<uint32_t>(hub_.shadingGraphManager->slotsPerThreadTimes32());
  c.at(shaders::kImportanceSource) = static_cast<uint32_t>(source.index);
  c.at(shaders::kImportanceWidth) = width;
  c.at(shaders::kImportanceHeight) = height;
  DispatchDesc full;
  full.width = static_cast<int32_t>(width);
  full.height = static_cast<int32_t>(height);
  full.devices = {0};
  // One ray per row, for the passes that work on a single value for each row.
  DispatchDesc column = full;
  column.width = 1;
  CommandWrapper& wrapper = *first.directWrapper;
  // Writes the current constants before each dispatch, so changes to c take effect with the next
  // pass. Waiting keeps a pass from reading results that are still being written.
  const auto runPass = [&](const DispatchDesc& desc, bool wait) {
    constants_.writeDispatchConstants(c, false);
    rayDispatch_.dispatchRays(desc, kRayGenCreateImportanceMap, false, {});
    if (wait) wrapper.waitIdle();
  };
  // One pass per doubling step over `count` values, the last one marked.
  const auto runSteps = [&](const DispatchDesc& desc, uint32_t count, bool pingPong) {
    uint32_t step = 0;
    // With count 5 the strides are 1, 2 and 4, giving steps 0 to 2, and the last is marked because
    // 2 * 4 >= 5. A count of 1 runs no pass. The 64-bit stride cannot wrap while doubling past a
    // 32-bit count.
    for (uint64_t stride = 1; stride < count; stride *= 2, ++step) {
      // Reads what the previous step wrote and writes the other texture, as 1 - written switches
      // between 0 and 1.
      if (pingPong) {
        c.at(shaders::kImportanceRead) = c.at(shaders::kImportanceWritten);
        c.at(shaders::kImportanceWritten) = 1 - c.at(shaders::kImportanceWritten);
      }
      c.at(shaders::kImportanceModeOrStep) = step;
      c.at(shaders::kImportanceLastStep) = 2 * stride >= count ? 1 : 0;
      runPass(desc, true);
    }
  };

  c.at(shaders::kImportancePass) = 0;
  // This constant holds the mode for pass 0 only; runSteps reuses it for the step number.
  c.at(shaders::kImportanceModeOrStep) = static_cast<uint32_t>(mode);
  c.at(shaders::kImportanceWritten) = 0;
  runPass(full, true);
  c.at(shaders::kImportancePass) = 1;
  runSteps(full, width, true);
  // Each horizontal step switches textures, so the step count decides where the result lands.
  // Width 5 takes three steps, 0 to 1 to 0 to 1, and ends in the working texture.
  const uint32_t lastWritten = c.at(shaders::kImportanceWritten);
  c.at(shaders::kImportancePass) = 2;
  // From here on the read and written indices are equal, so the remaining passes stay on the
  // texture that holds the result.
  c.at(shaders::kImportanceRead) = lastWritten;
  // runSteps leaves the flag at 1 after its last step, so it is cleared for this pass.
  c.at(shaders::kImportanceLastStep) = 0;
  runPass(full, true);
  c.at(shaders::kImportancePass) = 3;
  runSteps(column, height, false);
  const SceneDeviceResources& r = devices_.deviceResources[0];
  // The copy is recorded before pass 4 and read after that pass's wait, when the readback buffer
  // has been filled. Its 4 bytes are the one float of the total.
  if (total) {
    wrapper.transition(r.impMapInfoResult, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    wrapper.list()->CopyBufferRegion(r.impMapInfoReadback.get(), 0, r.impMapInfoResult.get(), 0, 4);
    wrapper.transition(r.impMapInfoResult, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  c.at(shaders::kImportancePass) = 4;
  c.at(shaders::kImportanceLastStep) = 0;
  runPass(column, true);
  if (total) readBuffer(total, r.impMapInfoReadback, sizeof(float));
  c.at(shaders::kImportancePass) = 5;
  DispatchDesc extra = full;
  extra.width = static_cast<int32_t>(shaders::kImportanceExtraColumns);
  extra.height = static_cast<int32_t>(height + 1);
  runPass(extra, false);

  // The last pass was not waited for, so its writes must be ordered before the copies that follow.
  wrapper.uavBarrier(maps[0]);
  // The texture slot refers to the map, so a result that ended in the working texture is copied
  // over. Both branches leave the map in the copy source state that the sharing step expects.
  if (lastWritten == 1) {
    wrapper.uavBarrier(working);
    wrapper.transition(maps[0], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
    wrapper.transition(working, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    wrapper.list()->CopyResource(maps[0].get(), working.get());
    wrapper.transition(maps[0], D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  } else {
    wrapper.transition(maps[0], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  }
  bool shared = true;
  // A single device submits its recorded work here; with several, copyMapToOtherDevices does it.
  if (devices_.devices.size() == 1) {
    wrapper.transition(maps[0], D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_GENERIC_READ);
    executeAndWait(first);
  } else {
    shared = copyMapToOtherDevices(devices_.devices, hub_.threadManager, maps, mapWidth, mapHeight);
  }

  // The views must not keep the map or the working texture once the call
  // ends, on a failed share too.
  devices_.deviceData[0].tmpSAT[0].reset();
  devices_.deviceData[0].tmpSAT[1].reset();
  descriptors_.fillSceneDescriptors();
  constants_.copyDispatchConstants(false);
  // One device without a filled map gives up the whole slot, device 0's finished map included.
  if (!shared) {
    textures->releaseTexture(slot);
    return result;
  }
  result = takeTextureReference(*textures, slot);
  return result;
}

}  // namespace kldx
