/*
 * Allocates a heap's records and enters their address range with the device, which later resolves
 * CPU handles against it.
 */
#include "device/descriptor_heap.h"

namespace gpu {

DescriptorHeap::DescriptorHeap(Device& owner, const D3D12_DESCRIPTOR_HEAP_DESC& desc)
    : DeviceChild(owner, testing::ObjectKind::DescriptorHeap, UINT64{desc.NumDescriptors} * kDescriptorIncrement),
      desc_(desc),
      records_(desc.NumDescriptors),
      gpuBase_((desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)
                   ? owner.reserveAddresses(UINT64{desc.NumDescriptors} * kDescriptorIncrement)
                   : 0) {
  // Runs last, as begin() needs records_ allocated; the vector is never resized afterwards, so
  // handles and the registered range hold until the destructor.
  owner.registerDescriptorHeap(this, begin(), begin() + records_.size() * kDescriptorIncrement);
}

DescriptorHeap::~DescriptorHeap() { owner().unregisterDescriptorHeap(begin()); }

D3D12_CPU_DESCRIPTOR_HANDLE DescriptorHeap::GetCPUDescriptorHandleForHeapStart() { return {begin()}; }

D3D12_GPU_DESCRIPTOR_HANDLE DescriptorHeap::GetGPUDescriptorHandleForHeapStart() { return {gpuBase_}; }

}  // namespace gpu
