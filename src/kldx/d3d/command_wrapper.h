#pragma once
// The one object through which the renderer records and submits GPU work:
// a queue (own or shared), an always-open command list, a ring of
// allocators, and a fence with its event. Objects that recorded commands
// still use are kept alive per allocator until the GPU has passed them.
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/d3d12.h"
#include "memory_manager.h"
#include "win32/handle.h"

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class RenderDevice;

struct CommandAllocatorSlot {
  ComPtr<ID3D12CommandAllocator> allocator;
  // The wrapper's fence value when the ring last moved away from this slot.
  uint64_t fenceValue = 0;
  std::vector<ComPtr<IUnknown>> keptObjects;
  std::vector<GPUResourceRef> keptBuffers;
  uint64_t keptBytes = 0;

  void releaseKept();
};

// Used by one thread at a time; it has no lock.
class CommandWrapper {
 public:
  CommandWrapper(ComPtr<ID3D12Device> device, uint32_t nodeMask, ComPtr<ID3D12CommandQueue> queue,
                 int32_t allocatorCount, D3D12_COMMAND_LIST_TYPE listType);
  ~CommandWrapper();
  CommandWrapper(const CommandWrapper&) = delete;
  CommandWrapper& operator=(const CommandWrapper&) = delete;

  HANDLE getSharedFenceHandle();
  // Submits what was recorded and returns the fence value marking it.
  uint64_t execute();
  void waitForFence(uint64_t value);
  // Another API signals the shared fence to `value`: later work on the queue
  // waits for it, and `value` becomes the wrapper's last fence value.
  void followExternalSignal(uint64_t value);
  void waitIdle();
  void advanceFrame();

  uint64_t holdResource(ComPtr<IUnknown> object, uint64_t bytes);
  // `bytes` 0: the buffer's own size.
  uint64_t holdBuffer(const GPUResourceRef& buffer, uint64_t bytes);

  void transition(ComPtr<ID3D12Resource> resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);
  // The transition of one subresource (a mip level of a texture without slices).
  void transition(ComPtr<ID3D12Resource> resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
                  UINT subresource);
  void uavBarrier(ComPtr<ID3D12Resource> resource);
  void copyResource(ComPtr<ID3D12Resource> destination, ComPtr<ID3D12Resource> source);
  void copyBuffer(const GPUResourceRef& destination, const GPUResourceRef& source);
  void copyBufferFromUav(const GPUResourceRef& destination, const GPUResourceRef& source);

  ID3D12GraphicsCommandList* list() const { return commandList.operator->(); }
  const ComPtr<ID3D12Device>& d3dDevice() const { return device; }
  uint32_t getNodeMask() const { return nodeMask; }
  ID3D12CommandQueue* commandQueue() const { return queue.operator->(); }
  ID3D12Fence* commandFence() const { return fence.operator->(); }
  uint64_t lastFenceValue() const { return fenceValue; }
  int32_t currentSlot() const { return currentAllocator; }
  int32_t slotCount() const { return allocatorCount; }
  const CommandAllocatorSlot& slot(int32_t index) const { return allocators[index]; }

 private:
  ComPtr<ID3D12Device> device;
  uint32_t nodeMask;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<ID3D12GraphicsCommandList> commandList;
  int32_t currentAllocator = 0;
  int32_t allocatorCount;
  std::vector<CommandAllocatorSlot> allocators;
  ComPtr<ID3D12Fence> fence;
  HANDLE fenceEvent = nullptr;
  uint64_t fenceValue = 0;
};

// The list's ID3D12GraphicsCommandList4 (the wrapper's list for the second
// form); empty when the list does not offer it. Any other failed query throws
// ComError with its result, as does a null list.
ComPtr<ID3D12GraphicsCommandList4> getCommandList4(ID3D12GraphicsCommandList* list);
ComPtr<ID3D12GraphicsCommandList4> getCommandList4(const CommandWrapper& wrapper);

// Extra direct wrappers per device that share the device's direct queue,
// laid out device-major: wrapper k of device d at d × perDevice + k.
class CommandWrapperSet {
 public:
  // With a thread manager, worker k creates wrapper k of every device.
  CommandWrapperSet(const std::vector<RenderDevice*>& devices, int32_t perDevice,
                    KUtils::ThreadManager* threadManager);
  ~CommandWrapperSet();
  CommandWrapperSet(const CommandWrapperSet&) = delete;
  CommandWrapperSet& operator=(const CommandWrapperSet&) = delete;

  CommandWrapper* get(int32_t device, int32_t k) const { return wrappers[device * perDevice + k].get(); }

 private:
  int32_t deviceCount;
  int32_t perDevice;
  std::vector<std::unique_ptr<CommandWrapper>> wrappers;
};

}  // namespace kldx
