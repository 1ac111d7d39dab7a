#pragma once
// Heaps and resources as host memory. A committed resource owns its bytes; a
// placed one aliases its heap's. Textures keep the copyable-footprint layout.

#include <atomic>
#include <memory>
#include <vector>

#include "device/device_child.h"
#include "device/format_info.h"
#include "pipeline/state_rules.h"

namespace gpu {

// Host memory charged to one segment of the adapter, zero-filled on demand.
class Allocation {
 public:
  Allocation(AdapterState& adapter, UINT node, DXGI_MEMORY_SEGMENT_GROUP segment, UINT64 size, BYTE* bytes);
  ~Allocation();
  Allocation(const Allocation&) = delete;
  Allocation& operator=(const Allocation&) = delete;

  // Charges the adapter and allocates; null with the failure in `result`.
  static std::unique_ptr<Allocation> make(AdapterState& adapter, UINT node, DXGI_MEMORY_SEGMENT_GROUP segment,
                                          UINT64 size, HRESULT& result);

  BYTE* bytes() const { return bytes_; }
  UINT64 size() const { return size_; }

 private:
  AdapterState& adapter_;
  const UINT node_;
  const DXGI_MEMORY_SEGMENT_GROUP segment_;
  const UINT64 size_;
  BYTE* const bytes_;
};

class Heap final : public DeviceChild<ID3D12Heap> {
 public:
  Heap(Device& owner, const D3D12_HEAP_DESC& desc, std::unique_ptr<Allocation> memory);
  // `owner`'s own heap over the bytes of a heap another device shared,
  // which it keeps; the memory stays charged to the sharing device.
  Heap(Device& owner, Heap& shared);

  D3D12_HEAP_DESC GetDesc() override { return desc_; }

  const D3D12_HEAP_DESC& desc() const { return desc_; }
  BYTE* bytes() const { return bytes_; }

 private:
  const D3D12_HEAP_DESC desc_;
  const std::unique_ptr<Allocation> memory_;  // null for a heap opened from another device's
  const ComPtr<ID3D12Heap> shared_;
  BYTE* const bytes_;
};

class Resource final : public DeviceChild<ID3D12Resource> {
 public:
  // `memory` for a committed resource, else `heap` and `offset`.
  Resource(Device& owner, const D3D12_RESOURCE_DESC& desc, const D3D12_HEAP_PROPERTIES& properties,
           D3D12_HEAP_FLAGS heapFlags, D3D12_RESOURCE_STATES initialState, std::unique_ptr<Allocation> memory,
           Heap* heap, UINT64 offset);
  ~Resource() override;

  HRESULT Map(UINT subresource, const D3D12_RANGE* readRange, void** data) override;
  void Unmap(UINT subresource, const D3D12_RANGE* writtenRange) override;
  D3D12_RESOURCE_DESC GetDesc() override { return desc_; }
  D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() override { return address_; }
  HRESULT GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) override;

  const D3D12_RESOURCE_DESC& desc() const { return desc_; }
  bool isBuffer() const { return desc_.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }
  ResourceTraits traits() const;
  BYTE* bytes() const { return bytes_; }
  // Bytes the layout spans (the width of a buffer).
  UINT64 byteSize() const { return byteSize_; }
  UINT subresourceCount() const { return subresourceCount_; }
  const SubresourceLayout& layout(UINT subresource) const {
    return isBuffer() ? bufferLayout_ : textureLayouts_[subresource];
  }
  const D3D12_HEAP_PROPERTIES& heapProperties() const { return properties_; }
  D3D12_HEAP_FLAGS heapFlags() const { return heapFlags_; }
  // A committed resource that nothing has written since its creation holds
  // only zeros in pages never touched; copies between two such resources
  // leave them untouched.
  bool pristine() const { return memory_ && !written_.load(); }
  void markWritten() { written_ = true; }

  // Per-subresource states; queues running at once may share a resource.
  D3D12_RESOURCE_STATES state(UINT subresource) const;
  void setState(UINT subresource, D3D12_RESOURCE_STATES state);

 private:
  const D3D12_RESOURCE_DESC desc_;
  const D3D12_HEAP_PROPERTIES properties_;
  const D3D12_HEAP_FLAGS heapFlags_;
  const std::unique_ptr<Allocation> memory_;
  // A placed resource holds its heap.
  const ComPtr<ID3D12Heap> heap_;
  BYTE* const bytes_;
  // A buffer's one subresource inline, a texture's in the array: resources
  // are made by the thousand, most of them buffers.
  const SubresourceLayout bufferLayout_;
  const std::vector<SubresourceLayout> textureLayouts_;
  const UINT subresourceCount_;
  const UINT64 byteSize_;
  const D3D12_GPU_VIRTUAL_ADDRESS address_;
  // Each subresource's state on its own word, read and set without a lock:
  // buffers (one subresource) keep theirs inline.
  std::atomic<D3D12_RESOURCE_STATES> firstState_;
  const std::unique_ptr<std::atomic<D3D12_RESOURCE_STATES>[]> laterStates_;
  std::atomic<int> mapCount_{0};
  std::atomic<bool> written_{false};
};

}  // namespace gpu
