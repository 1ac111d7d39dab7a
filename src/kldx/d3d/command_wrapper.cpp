/*
 * Records GPU commands into an open list, submits them and tracks their completion with a rising
 * fence value. Work is recorded and its objects are held in the current allocator slot; execute
 * submits and signals, and advanceFrame moves to the next slot once the GPU has passed that slot's
 * last value. A frame therefore calls execute before advanceFrame, since reopening the list drops
 * commands that were not submitted. The set at the end builds many wrappers that share their
 * device's direct queue, on worker threads if a thread manager is given.
 */
#include "command_wrapper.h"

#include "kldx/d3d/com/d3d_report.h"
#include "gpu_resources.h"
#include "render_device.h"
#include "kutils/threads/multithreaded.h"

namespace kldx {

namespace {
// The source lines the failure reports name for each creation step.
constexpr int kAllocatorLine = 22;
constexpr int kQueueLine = 37;
constexpr int kListLine = 42;
constexpr int kFenceLine = 45;
constexpr int kCommandSharedHandleLine = 62;
constexpr const char* kConstructor = "kldx::CommandWrapper::CommandWrapper";

}  // namespace

// Dropping these references may destroy the objects, so waitIdle and advanceFrame wait on the
// fence before calling this.
void CommandAllocatorSlot::releaseKept() {
  keptObjects.clear();
  keptBuffers.clear();
  keptBytes = 0;
}

// Failed creations are reported and not thrown, so construction runs on to the end. The allocator
// count must be at least 1, because the current slot is used as an index and advanceFrame divides
// by the count.
CommandWrapper::CommandWrapper(ComPtr<ID3D12Device> device_, uint32_t nodeMask_, ComPtr<ID3D12CommandQueue> queue_,
                               int32_t allocatorCount_, D3D12_COMMAND_LIST_TYPE listType)
    : device(std::move(device_)), nodeMask(nodeMask_), allocatorCount(allocatorCount_) {
  allocators.resize(static_cast<size_t>(allocatorCount));
  for (CommandAllocatorSlot& slot : allocators) {
    const HRESULT hr = device->CreateCommandAllocator(listType, IID_PPV_ARGS(slot.allocator.put()));
    if (FAILED(hr)) reportD3DError(hr, kConstructor, kAllocatorLine);
  }
  // A queue passed in is shared with its other users; without one the wrapper creates its own.
  if (!queue_) {
    const D3D12_COMMAND_QUEUE_DESC desc{listType, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL, D3D12_COMMAND_QUEUE_FLAG_NONE,
                                        nodeMask};
    const HRESULT hr = device->CreateCommandQueue(&desc, IID_PPV_ARGS(queue_.put()));
    if (FAILED(hr)) reportD3DError(hr, kConstructor, kQueueLine);
  }
  queue = std::move(queue_);
  ID3D12CommandAllocator* first = allocators.empty() ? nullptr : allocators[0].allocator.get();
  // A new command list starts out open, so recording can begin at once on slot 0's allocator.
  HRESULT hr = device->CreateCommandList(nodeMask, listType, first, nullptr, IID_PPV_ARGS(commandList.put()));
  if (FAILED(hr)) reportD3DError(hr, kConstructor, kListLine);
  // The initial 0 matches fenceValue, so waiting before the first submission returns at once. The
  // shared flag is what lets getSharedFenceHandle export the fence.
  hr = device->CreateFence(0, D3D12_FENCE_FLAG_SHARED, IID_PPV_ARGS(fence.put()));
  if (FAILED(hr)) reportD3DError(hr, kConstructor, kFenceLine);
  // Auto-reset: each satisfied wait clears the event for the next one.
  fenceEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CommandWrapper::~CommandWrapper() {
  try {
    waitIdle();
  } catch (const ComError&) {
    // A wrapper whose queue or fence was never made has nothing in flight.
  }
  // waitIdle empties the current slot alone; the other slots may still hold objects.
  for (CommandAllocatorSlot& slot : allocators) slot.releaseKept();
  CloseHandle(fenceEvent);
  fence.reset();
  allocators.clear();
  commandList.reset();
  queue.reset();
  device.reset();
}

// Each call creates a new handle, which the caller has to close.
HANDLE CommandWrapper::getSharedFenceHandle() {
  HANDLE handle = nullptr;
  const HRESULT hr = device->CreateSharedHandle(fence.get(), nullptr, GENERIC_ALL, nullptr, &handle);
  if (FAILED(hr)) reportD3DError(hr, "kldx::CommandWrapper::getSharedFenceHandle", kCommandSharedHandleLine);
  return handle;
}

// The signal is queued behind the list, so the fence reaches the value when the GPU has finished
// that list; the first call returns 1. The list can be reset on the same allocator while the GPU
// still runs the earlier commands, because the allocator itself is not reset. Pipeline state, root
// signature and heaps must be set again afterwards.
uint64_t CommandWrapper::execute() {
  commandList->Close();
  ID3D12CommandList* const lists[] = {commandList.get()};
  queue->ExecuteCommandLists(1, lists);
  ++fenceValue;
  queue->Signal(fence.get(), fenceValue);
  commandList->Reset(allocators[static_cast<size_t>(currentAllocator)].allocator.get(), nullptr);
  return fenceValue;
}

// If the value is reached between the test and the event request, the event is set immediately and
// the wait still ends. A value that nobody signals blocks forever.
void CommandWrapper::waitForFence(uint64_t value) {
  if (fence->GetCompletedValue() >= value) return;
  fence->SetEventOnCompletion(value, fenceEvent);
  WaitForSingleObject(fenceEvent, INFINITE);
}

void CommandWrapper::followExternalSignal(uint64_t value) {
  // The next execute counts on from here: after an external 8 it signals 9.
  fenceValue = value;
  queue->Wait(fence.get(), value);
}

// Covers submitted work and does not submit: call execute first, as objects held for commands
// still being recorded are released too.
void CommandWrapper::waitIdle() {
  waitForFence(fenceValue);
  allocators[static_cast<size_t>(currentAllocator)].releaseKept();
}

// With two slots, leaving slot 0 at fence value 5 stores 5 there, then waits for the value slot 1
// stored when it was left. With one slot it waits for everything submitted so far. The wait must
// come before the release and the allocator reset, since the GPU may still be reading both.
void CommandWrapper::advanceFrame() {
  allocators[static_cast<size_t>(currentAllocator)].fenceValue = fenceValue;
  currentAllocator = (currentAllocator + 1) % allocatorCount;
  CommandAllocatorSlot& slot = allocators[static_cast<size_t>(currentAllocator)];
  waitForFence(slot.fenceValue);
  slot.releaseKept();
  slot.allocator->Reset();
  commandList->Close();
  commandList->Reset(slot.allocator.get(), nullptr);
}

// Keeps the object alive until the current slot is released and returns the slot's running byte
// total.
uint64_t CommandWrapper::holdResource(ComPtr<IUnknown> object, uint64_t bytes) {
  CommandAllocatorSlot& slot = allocators[static_cast<size_t>(currentAllocator)];
  slot.keptObjects.push_back(std::move(object));
  slot.keptBytes += bytes;
  return slot.keptBytes;
}

uint64_t CommandWrapper::holdBuffer(const GPUResourceRef& buffer, uint64_t bytes) {
  CommandAllocatorSlot& slot = allocators[static_cast<size_t>(currentAllocator)];
  slot.keptBuffers.push_back(buffer);
  // A null reference with `bytes` 0 adds nothing to the total but still takes an entry.
  slot.keptBytes += bytes != 0 ? bytes : (buffer ? buffer->size : 0);
  return slot.keptBytes;
}

void CommandWrapper::transition(ComPtr<ID3D12Resource> resource, D3D12_RESOURCE_STATES before,
                                D3D12_RESOURCE_STATES after) {
  const D3D12_RESOURCE_BARRIER barrier = transitionBarrier(resource.get(), before, after);
  commandList->ResourceBarrier(1, &barrier);
}

void CommandWrapper::transition(ComPtr<ID3D12Resource> resource, D3D12_RESOURCE_STATES before,
                                D3D12_RESOURCE_STATES after, UINT subresource) {
  const D3D12_RESOURCE_BARRIER barrier = subresourceBarrier(resource.get(), subresource, before, after);
  commandList->ResourceBarrier(1, &barrier);
}

void CommandWrapper::uavBarrier(ComPtr<ID3D12Resource> resource) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  barrier.UAV.pResource = resource.get();
  commandList->ResourceBarrier(1, &barrier);
}

// The destination must be in the generic-read state and returns to it. The source gets no barrier,
// so it must already be readable as a copy source, which generic read includes. Both are held with
// 0 bytes and so do not count in the slot's total.
void CommandWrapper::copyResource(ComPtr<ID3D12Resource> destination, ComPtr<ID3D12Resource> source) {
  transition(destination, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
  commandList->CopyResource(destination.get(), source.get());
  transition(destination, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
  holdResource(destination, 0);
  holdResource(source, 0);
}

ComPtr<ID3D12GraphicsCommandList4> getCommandList4(ID3D12GraphicsCommandList* list) {
  return ComPtr<ID3D12GraphicsCommandList>(list).as<ID3D12GraphicsCommandList4>();
}

ComPtr<ID3D12GraphicsCommandList4> getCommandList4(const CommandWrapper& wrapper) {
  return getCommandList4(wrapper.list());
}

// Expects the same states as copyResource, but the holds count each buffer's own size.
void CommandWrapper::copyBuffer(const GPUResourceRef& destination, const GPUResourceRef& source) {
  const ComPtr<ID3D12Resource> target = destination.getResource();
  transition(target, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
  commandList->CopyResource(target.get(), source.getResource().get());
  transition(target, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
  holdBuffer(destination, 0);
  holdBuffer(source, 0);
}

// Here the source changes state and returns to unordered access; the destination gets no barrier
// and must already accept copies.
void CommandWrapper::copyBufferFromUav(const GPUResourceRef& destination, const GPUResourceRef& source) {
  const ComPtr<ID3D12Resource> from = source.getResource();
  transition(from, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commandList->CopyResource(destination.getResource().get(), from.get());
  transition(from, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  holdBuffer(destination, 0);
  holdBuffer(source, 0);
}

namespace {
// Worker k creates wrapper k of every device; the workers write disjoint
// entries of the table.
class CreateCommandWrappersMT final : public KUtils::MultiThreaded {
 public:
  CreateCommandWrappersMT(const std::vector<RenderDevice*>& devices, int32_t perDevice,
                          std::vector<std::unique_ptr<CommandWrapper>>& wrappers)
      : devices_(devices), perDevice_(perDevice), wrappers_(wrappers) {}
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    createColumn(static_cast<int32_t>(threadIndex));
    return 0;
  }
  void createColumn(int32_t k) {
    for (size_t d = 0; d < devices_.size(); ++d) create(d, k);
  }
  void create(size_t d, int32_t k) {
    RenderDevice& device = *devices_[d];
    // With 4 wrappers per device, wrapper 2 of device 1 goes to entry 1 × 4 + 2 = 6.
    wrappers_[d * static_cast<size_t>(perDevice_) + static_cast<size_t>(k)] = std::make_unique<CommandWrapper>(
        device.device, device.nodeMask, device.directWrapper->commandQueue(), 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
  }

 private:
  const std::vector<RenderDevice*>& devices_;
  int32_t perDevice_;
  std::vector<std::unique_ptr<CommandWrapper>>& wrappers_;
};
}  // namespace

CommandWrapperSet::CommandWrapperSet(const std::vector<RenderDevice*>& devices, int32_t perDevice_,
                                     KUtils::ThreadManager* threadManager)
    : deviceCount(static_cast<int32_t>(devices.size())), perDevice(perDevice_) {
  // Sized before any worker starts, so the workers assign to existing entries and the vector does
  // not reallocate under them.
  wrappers.resize(static_cast<size_t>(deviceCount) * static_cast<size_t>(perDevice));
  CreateCommandWrappersMT job(devices, perDevice, wrappers);
  if (threadManager) {
    KUtils::runMultiThreaded(&job, threadManager, perDevice, nullptr, 0);
  } else {
    for (size_t d = 0; d < devices.size(); ++d) {
      for (int32_t k = 0; k < perDevice; ++k) job.create(d, k);
    }
  }
}

CommandWrapperSet::~CommandWrapperSet() {
  // Each wrapper's destructor waits for its own submitted work before letting go of its objects.
  for (auto& wrapper : wrappers) wrapper.reset();
}

}  // namespace kldx
