#pragma once
// Descriptor heaps as arrays of typed records. A CPU handle is the host
// address of a record; a shader-visible heap also has a GPU address range,
// record i at its base plus i times the increment.

#include <variant>
#include <vector>

#include "device/device_child.h"

namespace gpu {

struct Descriptor {
  // The view's resource by serial (0 for a null view), so a view that
  // outlives its resource is caught when used.
  UINT64 resource = 0;
  UINT64 counter = 0;
  std::variant<std::monostate, D3D12_CONSTANT_BUFFER_VIEW_DESC, D3D12_SHADER_RESOURCE_VIEW_DESC,
               D3D12_UNORDERED_ACCESS_VIEW_DESC, D3D12_RENDER_TARGET_VIEW_DESC, D3D12_DEPTH_STENCIL_VIEW_DESC,
               D3D12_SAMPLER_DESC>
      view;
};

inline constexpr UINT kDescriptorIncrement = sizeof(Descriptor);

class DescriptorHeap final : public DeviceChild<ID3D12DescriptorHeap> {
 public:
  DescriptorHeap(Device& owner, const D3D12_DESCRIPTOR_HEAP_DESC& desc);
  ~DescriptorHeap() override;

  D3D12_DESCRIPTOR_HEAP_DESC GetDesc() override { return desc_; }
  D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() override;
  D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() override;

  D3D12_DESCRIPTOR_HEAP_TYPE type() const { return desc_.Type; }
  // The record at a CPU handle inside this heap (checked by the device).
  Descriptor& at(SIZE_T handle) { return records_[(handle - begin()) / kDescriptorIncrement]; }
  SIZE_T begin() const { return reinterpret_cast<SIZE_T>(records_.data()); }

 private:
  const D3D12_DESCRIPTOR_HEAP_DESC desc_;
  std::vector<Descriptor> records_;
  const D3D12_GPU_VIRTUAL_ADDRESS gpuBase_;
};

}  // namespace gpu
