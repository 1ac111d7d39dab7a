/*
 * Gives each registered instance a dense slot and keeps, per device, one buffer of previous-frame
 * records and one of ids, both sized to the slots. Registering only changes the map and sets a
 * dirty flag; the next update allocates the buffers, rewrites the views and uploads the ids. Every
 * update with registered instances then runs the pass callback per device, with the two resources
 * that binding supplied. Binding may come before or after the first allocation, because both write
 * the views.
 */
#include "kldx/gizmos/moving_instance_tracker.h"

#include <utility>

#include "kldx/d3d/command_wrapper.h"
#include "gpu/com.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

constexpr uint32_t kMovingIdStride = 4;
// Threads of the per-device pass's group.
constexpr int32_t kMovingGroupSize = 64;

RenderDevice& checkedMovingDevice(RenderDevice* device) {
  if (!device || !device->device || !device->directWrapper) throw ComError(E_POINTER);
  return *device;
}

}  // namespace

MovingInstanceTracker::MovingInstanceTracker(std::vector<RenderDevice*> devices, DevicePassRun runPass)
    : devices_(std::move(devices)), runPass_(std::move(runPass)), buffers_(devices_.size()) {}

int32_t MovingInstanceTracker::registerMovingInstance(uint32_t instance) {
  // The map's size is read before the insertion, so it is the next free slot: ids 40, 7, 40 get
  // slots 0, 1, 0. Single ids are never removed, which keeps the slots dense until clear.
  const auto [entry, added] = index_.try_emplace(instance, static_cast<int32_t>(index_.size()));
  if (added) dirty_ = true;
  return entry->second;
}

void MovingInstanceTracker::writeViews(size_t device) {
  RenderDevice& d = checkedMovingDevice(devices_[device]);
  DeviceBuffers& b = buffers_[device];
  // A device without a bound location or without buffers is skipped here; whichever of the two
  // arrives later writes the views.
  if (b.location.ptr == 0 || !b.previousFrame || !b.ids) return;
  const uint32_t increment = d.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_CPU_DESCRIPTOR_HANDLE at = b.location;
  // The device's own count, not the map's size, so a view never spans more elements than its
  // buffers hold.
  const auto count = static_cast<uint32_t>(b.count);
  createStructuredBufferUAV(d.device, &at, increment, b.previousFrame, count, kInstanceDataStride, 0);
  createStructuredBufferSRV(d.device, &at, increment, b.ids, count, kMovingIdStride, 0);
}

bool MovingInstanceTracker::update() {
  const int32_t count = movingCount();
  if (count == 0) return true;
  if (dirty_) {
    for (size_t i = 0; i < devices_.size(); ++i) {
      RenderDevice& d = checkedMovingDevice(devices_[i]);
      const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                       D3D12_MEMORY_POOL_UNKNOWN, d.nodeMask, d.nodeMask};
      ComPtr<ID3D12Resource> previous, ids;
      // Three instances take 3 * 212 = 636 bytes here and 12 bytes for the ids.
      createBufferResource(previous, d, static_cast<uint64_t>(count) * kInstanceDataStride,
                           D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, heap);
      // The ids start as a copy destination, the state the upload's copy and barrier expect.
      createBufferResource(ids, d, static_cast<uint64_t>(count) * kMovingIdStride, D3D12_RESOURCE_FLAG_NONE,
                           D3D12_RESOURCE_STATE_COPY_DEST, heap);
      // Returning before the flag is cleared makes the next update try every device again; this
      // device's former pair is still in place.
      if (!previous || !ids) return false;
      setResourceName(previous, {}, "Moving instances prev frame");
      setResourceName(ids, {}, "Moving instances IDs");
      // The pass of an earlier frame may still read the old buffers.
      DeviceBuffers& b = buffers_[i];
      if (b.previousFrame) d.directWrapper->holdResource(b.previousFrame, 0);
      if (b.ids) d.directWrapper->holdResource(b.ids, 0);
      b.previousFrame = std::move(previous);
      b.ids = std::move(ids);
      b.count = count;
      bufferCount_ = count;
      writeViews(i);
    }
    dirty_ = false;
    uploadMovingInstanceIDs();
  }
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (groupCount_ > 0 && runPass_) {
      runPass_(i, buffers_[i].instanceData.get(), buffers_[i].second.get(), static_cast<uint32_t>(groupCount_));
    }
  }
  return true;
}

void MovingInstanceTracker::uploadMovingInstanceIDs() {
  const int32_t count = movingCount();
  std::vector<uint32_t> ids(static_cast<size_t>(count));
  // Slots run from 0 to count - 1 without gaps, so this inverts the map and fills every element.
  for (const auto& [instance, slot] : index_) ids[static_cast<size_t>(slot)] = instance;
  const uint64_t bytes = static_cast<uint64_t>(count) * kMovingIdStride;
  for (size_t i = 0; i < devices_.size(); ++i) {
    RenderDevice& d = checkedMovingDevice(devices_[i]);
    const ComPtr<ID3D12Resource> target = buffers_[i].ids;
    if (!target || bytes == 0) continue;
    GPUResourceRef upload;
    d.uploadMemory.newBufferResource(upload, MemoryTier::Temp1, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                     D3D12_RESOURCE_STATE_GENERIC_READ, {}, "moving instance IDs - CPU");
    if (!upload) continue;
    fillBuffer(upload.getResource(), ids.data(), static_cast<size_t>(bytes));
    CommandWrapper& commands = *d.directWrapper;
    commands.list()->CopyResource(target.get(), upload.getResource().get());
    commands.transition(target, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
    // The GPU copies after this function has moved on, so the wrapper must hold the upload memory
    // before the list is executed.
    commands.holdBuffer(upload, bytes);
    commands.execute();
  }
  // Rounds up so that a partial group still runs: 64 instances give 1 group, 65 give 2.
  groupCount_ = (count + kMovingGroupSize - 1) / kMovingGroupSize;
}

void MovingInstanceTracker::clear() {
  index_.clear();
  for (size_t i = 0; i < devices_.size(); ++i) {
    // Work still in flight may read them: the device's list keeps them
    // until that work ends.
    DeviceBuffers& b = buffers_[i];
    CommandWrapper& commands = *checkedMovingDevice(devices_[i]).directWrapper;
    if (b.previousFrame) commands.holdResource(std::exchange(b.previousFrame, nullptr), 0);
    if (b.ids) commands.holdResource(std::exchange(b.ids, nullptr), 0);
    b.count = 0;
  }
  bufferCount_ = 0;
  groupCount_ = 0;
  dirty_ = false;
}

void MovingInstanceTracker::bindDevice(size_t device, ComPtr<ID3D12Resource> instanceData,
                                       ComPtr<ID3D12Resource> second, D3D12_CPU_DESCRIPTOR_HANDLE location) {
  DeviceBuffers& b = buffers_[device];
  b.location = location;
  b.instanceData = std::move(instanceData);
  b.second = std::move(second);
  writeViews(device);
}

}  // namespace kldx
