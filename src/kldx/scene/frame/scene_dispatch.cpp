// Every ray-traced pass of the scene: one DispatchRays of one ray-generation
// export on each listed device, bound, sized, split, time-stamped and
// submitted at once, and the frame pass's per-device constants with the
// interleaved row split between devices.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "gpu/path/scene_kernels.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/services/scene_services.h"

namespace kldx {

namespace {

// The one frame-buffer slot whose writes a time-stamped pass does not wait
// for: the virtual-reality depth.
constexpr size_t kUnwaitedFrameSlot = 25;

// Records lie one stride apart, so record `index` starts `index` strides into the table. The range
// covers exactly one record, as DispatchRays runs a single ray-generation shader.
D3D12_GPU_VIRTUAL_ADDRESS_RANGE rayGenRecord(const D3D12_DISPATCH_RAYS_DESC& tables, int32_t index, UINT64 stride) {
  return {tables.RayGenerationShaderRecord.StartAddress + static_cast<UINT64>(index) * stride, stride};
}

}  // namespace

// Binds everything a DispatchRays needs on the device's direct list. It runs for every device of
// every pass because other work on that list, such as the sky bake, binds its own heaps and root
// signature. False means the scene is not usable and nothing was bound.
bool SceneRayDispatch::bindRayTracingState(int32_t device) {
  if (!parts_.health.usable()) return false;
  const SceneDeviceData& data = parts_.devices.deviceData[static_cast<size_t>(device)];
  const ComPtr<ID3D12GraphicsCommandList4> list =
      getCommandList4(*parts_.devices.devices[static_cast<size_t>(device)]->directWrapper);
  ID3D12DescriptorHeap* heaps[] = {data.sceneHeap.get(), data.samplerHeap.get()};
  // Both heaps go in one call because each call replaces the heaps bound before. The descriptor
  // tables below point into them, so the heaps come first.
  list->SetDescriptorHeaps(2, heaps);
  list->SetPipelineState1(parts_.hub.pipelineTable->entries[static_cast<size_t>(device)].stateObject.get());
  list->SetComputeRootSignature(data.globalRootSignature.get());
  list->SetComputeRootDescriptorTable(0, data.sceneHeap->GetGPUDescriptorHandleForHeapStart());
  list->SetComputeRootDescriptorTable(1, data.samplerHeap->GetGPUDescriptorHandleForHeapStart());
  return true;
}

// Runs the counter-clearing shader as a single thread. It overwrites the size and the
// ray-generation record in the caller's `desc`, so the caller must set those again before its own
// dispatch. The ray-tracing state must already be bound.
void SceneRayDispatch::clearCounters(int32_t device, D3D12_DISPATCH_RAYS_DESC& desc) {
  RenderDevice& record = *parts_.devices.devices[static_cast<size_t>(device)];
  desc.Width = 1;
  desc.Height = 1;
  desc.RayGenerationShaderRecord = rayGenRecord(parts_.devices.deviceData[static_cast<size_t>(device)].dispatchDesc,
                                                kRayGenClearCounters, parts_.devices.shaderTables.recordStride);
  getCommandList4(*record.directWrapper)->DispatchRays(&desc);
  // Without this barrier the next dispatch could touch the counters before the clear has finished.
  record.directWrapper->uavBarrier(record.deviceCounters.resource);
}

// dispatchFrame uses the result to write the parts' records and dispatchRays to loop over them.
// Both must get the same answer, so the frame state it reads must not change between the two.
DispatchSplit SceneRayDispatch::computeDispatchSplit(int32_t device, int32_t width, int32_t height) const {
  return kldx::computeDispatchSplit(parts_.frameState.dispatchSplitting,
                                    parts_.devices.devices[static_cast<size_t>(device)]->persistentThreadCount,
                                    int64_t{width} * height, parts_.frameState.framesPerSecond);
}

// Records and submits the pass for one listed device after another. `rows` goes by position in
// `desc.devices`, not by device index; a position past its end takes the full `desc.height`. Path
// tracing with splitting on also needs the part records that dispatchFrame writes beforehand.
void SceneRayDispatch::dispatchRays(const DispatchDesc& desc, int32_t rayGenIndex, bool timestamps,
                                    std::span<const int32_t> rows) {
  if (!parts_.health.usable() || (rayGenIndex == kRayGenUpdateOverlay && !parts_.frameState.overlayUpdate)) return;
  const UINT64 stride = parts_.devices.shaderTables.recordStride;
  // Each parity has its own pair of queries and its own 16 bytes of readback. Parity 1 uses
  // queries 2 and 3 and resolves to offset 16, which leaves the results of parity 0 in place.
  const auto parity = static_cast<UINT>(parts_.frameState.frameParity & 1);
  for (size_t k = 0; k < desc.devices.size(); ++k) {
    const int32_t index = desc.devices[k];
    RenderDevice& device = *parts_.devices.devices[static_cast<size_t>(index)];
    SceneDeviceData& data = parts_.devices.deviceData[static_cast<size_t>(index)];
    const SceneDeviceResources& r = parts_.devices.deviceResources[static_cast<size_t>(index)];
    CommandWrapper& wrapper = *device.directWrapper;
    const ComPtr<ID3D12GraphicsCommandList4> list = getCommandList4(wrapper);
    if (timestamps) list->EndQuery(data.timestampQueries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 2 * parity);
    if (!bindRayTracingState(index)) return;

    // A copy, so the sizes, record and emptied hit table set below do not leak into the next pass.
    D3D12_DISPATCH_RAYS_DESC d = data.dispatchDesc;
    d.Depth = 1;
    const auto threads = static_cast<UINT>(device.persistentThreadCount);
    // A pending overlay update runs ahead of path tracing as well as on its own. The counters are
    // cleared before it, so that it starts from fresh ones, and again after it, so that path
    // tracing does not see what it counted.
    if (parts_.frameState.overlayUpdate && (rayGenIndex == kRayGenUpdateOverlay || rayGenIndex == kRayGenPathTracing)) {
      clearCounters(index, d);
      d.Width = threads;
      d.Height = 1;
      d.RayGenerationShaderRecord = rayGenRecord(data.dispatchDesc, kRayGenUpdateOverlay, stride);
      list->DispatchRays(&d);
      wrapper.uavBarrier(device.deviceCounters.resource);
      clearCounters(index, d);
    }
    // For the overlay pass itself the block above was all the work.
    if (rayGenIndex != kRayGenUpdateOverlay) {
      const int32_t rowCount = k < rows.size() ? rows[k] : desc.height;
      switch (rayGenIndex) {
        case kRayGenPathTracing: {
          // Threads past the frame's runs of pixels would find none left:
          // each costs a call and its reads of the frame's constants.
          const uint64_t pixels = uint64_t(std::max(desc.width, 0)) * uint64_t(std::max(rowCount, 0));
          // Rounded up so that a last, partly filled run still gets a thread. The clamp keeps one
          // thread for an empty frame and relies on a thread count of at least 1.
          const uint64_t runs = (pixels + gpu::shaders::kPathPixelsPerTake - 1) / gpu::shaders::kPathPixelsPerTake;
          d.Width = static_cast<UINT>(std::clamp<uint64_t>(runs, 1, threads));
          d.Height = 1;
          break;
        }
        case kRayGenDisplaceMesh:
        case kRayGenDisplaceMeshPass2:
        case kRayGenDisplaceMeshPrepass:
          // One thread per row, up to the device's persistent thread count.
          d.Width = std::min(static_cast<UINT>(rowCount), threads);
          d.Height = 1;
          // The displacement traces no rays, and writes the refined
          // vertices the hit groups read: it reaches none of them.
          d.HitGroupTable = {};
          break;
        case kRayGenFindDist:
        case kRayGenBakeTexture:
          // Texture baking, and distance finding without a size, run as one row of persistent
          // threads on cleared counters. Distance finding with a size falls through to one ray per
          // pixel. The width and height are set after clearCounters because it changes them.
          if (rayGenIndex == kRayGenBakeTexture || (desc.width == 0 && desc.height == 0)) {
            clearCounters(index, d);
            d.Width = threads;
            d.Height = 1;
            break;
          }
          [[fallthrough]];
        default:
          d.Width = static_cast<UINT>(desc.width);
          d.Height = static_cast<UINT>(rowCount);
          break;
      }
      // Set after the switch, as clearCounters may have left its own record here.
      d.RayGenerationShaderRecord = rayGenRecord(data.dispatchDesc, rayGenIndex, stride);
      if (rayGenIndex == kRayGenPathTracing && parts_.frameState.dispatchSplitting != 0) {
        const DispatchSplit split = computeDispatchSplit(index, desc.width, desc.height);
        ID3D12Resource* constants = r.controlDataGpu.get();
        // All parts read their constants from the one GPU buffer, so each part's record is copied
        // in just before its dispatch. The transitions keep a copy from overtaking the reads of
        // the part before it. The dispatch size stays the same; the record tells a part where to
        // stop.
        for (int32_t i = 0; i < split.count; ++i) {
          wrapper.transition(r.controlDataGpu, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
          list->CopyBufferRegion(constants, 0, r.controlDataCpuSplit.get(),
                                 static_cast<UINT64>(i) * DispatchConstants::kSize, DispatchConstants::kSize);
          wrapper.transition(r.controlDataGpu, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
          list->DispatchRays(&d);
        }
      } else {
        list->DispatchRays(&d);
      }
    }

    if (timestamps) {
      // The end time is stamped after barriers on the pass's outputs, so that it covers their
      // writes and not just the launch.
      std::vector<D3D12_RESOURCE_BARRIER> barriers;
      const auto addBarrier = [&barriers](const ComPtr<ID3D12Resource>& resource) {
        // A UAV barrier with a null resource would stand for all unordered accesses, including the
        // slot left out on purpose.
        if (!resource) return;
        D3D12_RESOURCE_BARRIER b{};
        b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
        b.UAV.pResource = resource.get();
        barriers.push_back(b);
      };
      for (size_t slot = 0; slot < kSceneOutputSlotCount; ++slot) {
        if (slot != kUnwaitedFrameSlot) addBarrier(data.outputs.frames[parity][slot]);
      }
      addBarrier(r.matteCounter);
      addBarrier(r.rtxdiReservoirs);
      for (const ComPtr<ID3D12Resource>& element : r.multimatteElements) addBarrier(element);
      if (!barriers.empty()) list->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
      list->EndQuery(data.timestampQueries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 2 * parity + 1);
      list->ResolveQueryData(data.timestampQueries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 2 * parity, 2,
                             data.timestampReadback.get(), 16 * static_cast<UINT64>(parity));
    }
    // Device k works while device k + 1 is recorded.
    wrapper.execute();
  }
  releaseFreeHeaps();
}

// Builds the constants of each listed device, writes them to its buffers, then hands over to
// dispatchRays with time stamps on. The numbers passed to `at` are byte offsets into the block.
void SceneRayDispatch::dispatchFrame(const DispatchDesc& desc, std::span<const uint32_t> weights, int32_t rayGenIndex) {
  DispatchConstants base = constants_.getDefaultDispatchConstants();
  base.at(0) = static_cast<uint32_t>(desc.sampleIndex);
  base.at(4) = desc.flag;
  if (desc.disableWideShadowRays) base.at(16) = 0;
  base.at(128) = desc.kind;

  const size_t n = desc.devices.size();
  // These hold for a single device, which takes the whole height; the words at 20, 24 and 28 then
  // keep their defaults.
  std::vector<int32_t> renderRows{desc.height};
  std::vector<int32_t> outputRows{static_cast<int32_t>(parts_.frameState.outputHeight)};
  std::vector<uint32_t> listed(n, 0);
  uint32_t weightSum = 0;
  if (n > 1) {
    for (size_t k = 0; k < n; ++k) {
      const auto index = static_cast<size_t>(desc.devices[k]);
      // `weights` goes by device index, `listed` by position in the list, and a device without an
      // entry counts as 0. Devices {2, 0} with weights {3, 1} give {0, 3}, so device 2 gets no
      // rows.
      if (index < weights.size()) listed[k] = weights[index];
    }
    // Without a positive weight the devices share evenly.
    listed = effectiveRowWeights(listed);
    renderRows = distributeRows(listed, desc.height);
    // The output can differ in size from the render, and its rows are then shared out separately
    // by the same weights. Just the widths are compared.
    outputRows = parts_.frameState.outputWidth == static_cast<uint32_t>(desc.width)
                     ? renderRows
                     : distributeRows(listed, static_cast<int32_t>(parts_.frameState.outputHeight));
    for (uint32_t w : listed) weightSum += w;
  }

  uint32_t before = 0;
  for (size_t k = 0; k < n; ++k) {
    const int32_t index = desc.devices[k];
    RenderDevice& device = *parts_.devices.devices[static_cast<size_t>(index)];
    const SceneDeviceResources& r = parts_.devices.deviceResources[static_cast<size_t>(index)];
    DispatchConstants block = base;
    if (n > 1) {
      // Weights 2 and 1 give the words 3, 0, 2 on the first device and 3, 2, 1 on the second: the
      // round's length, where the device's rows start in it and how many it takes. This is the
      // same round that distributeRows walks.
      block.at(20) = weightSum;
      block.at(24) = before;
      block.at(28) = listed[k];
      before += listed[k];
    }
    block.at(32) = static_cast<uint32_t>(renderRows[k]);
    block.at(36) = static_cast<uint32_t>(outputRows[k]);
    // Word 16 is 0 when wide shadow rays are turned off or the default left it so. Devices of
    // other vendors than Intel then get a 32nd of the capacity: 3200 becomes 100.
    const bool narrow = device.vendorId != kIntelVendorId && block.at(16) == 0;
    block.at(8) = static_cast<uint32_t>(narrow ? device.shadowRayCapacity / 32 : device.shadowRayCapacity);
    block.at(12) = static_cast<uint32_t>(parts_.hub.shadingGraphManager->slotsPerThreadTimes32());

    if (rayGenIndex == kRayGenPathTracing && parts_.frameState.dispatchSplitting != 0) {
      const DispatchSplit split = computeDispatchSplit(index, desc.width, desc.height);
      const int64_t total = int64_t{desc.width} * desc.height;
      std::vector<DispatchConstants> records(static_cast<size_t>(split.count), block);
      for (size_t i = 0; i < records.size(); ++i) {
        // The element where part `i` ends, capped at the total. With 131000 per part and 2073600
        // in all, the first part ends at 131000 and the sixteenth at 2073600 instead of 2096000.
        records[i].at(40) = static_cast<uint32_t>(std::min(static_cast<int64_t>(i + 1) * split.perDispatch, total));
      }
      // This fills just the upload side; dispatchRays copies one record at a time to the GPU
      // buffer.
      fillBuffer(r.controlDataCpuSplit, records.data(), records.size() * DispatchConstants::kSize);
    } else {
      constants_.uploadConstants(static_cast<size_t>(index), r.controlDataCpu, r.controlDataGpu,
                                       block.words.data(), DispatchConstants::kSize);
    }
  }
  dispatchRays(desc, rayGenIndex, true, renderRows);
}

// Covers all devices of the scene, including those the pass did not list. dispatchRays calls it
// once its last device has been submitted.
void SceneRayDispatch::releaseFreeHeaps() {
  for (RenderDevice* device : parts_.devices.devices) {
    device->defaultMemory.releaseFreeHeaps();
    device->uploadMemory.releaseFreeHeaps();
  }
}

}  // namespace kldx
