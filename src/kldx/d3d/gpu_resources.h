#pragma once
// Committed resources with the budget check, copies into and out of
// CPU-visible buffers, descriptor views, format sizes and the accounting of a
// resource's memory. COM pointers are taken by value and released here.
#include <cstddef>
#include <cstdint>

#include "gpu/d3d12.h"
#include "kldx/render_log.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class RenderDevice;
struct RawGpuBuffer;

// Heap properties of `type`, created on and visible to the nodes of
// `nodeMask` (0: the single node).
inline D3D12_HEAP_PROPERTIES heapProperties(D3D12_HEAP_TYPE type, uint32_t nodeMask = 0) {
  return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, nodeMask, nodeMask};
}

// A transition of one subresource of `resource`.
inline D3D12_RESOURCE_BARRIER subresourceBarrier(ID3D12Resource* resource, UINT subresource,
                                                 D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition = {resource, subresource, before, after};
  return barrier;
}

// A transition of every subresource of `resource`.
inline D3D12_RESOURCE_BARRIER transitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                                D3D12_RESOURCE_STATES after) {
  return subresourceBarrier(resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after);
}

// `size` serves the budget check and the failure line only.
void createResource(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t size,
                    const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initialState,
                    const D3D12_HEAP_PROPERTIES& heapProperties);
void createBufferResource(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t size,
                          D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES initialState,
                          const D3D12_HEAP_PROPERTIES& heapProperties);
void createTexture2DResource(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint32_t width,
                             uint32_t height, DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags,
                             D3D12_RESOURCE_STATES initialState, const D3D12_HEAP_PROPERTIES& heapProperties,
                             uint16_t mipLevels);

// Lengths are not checked against the buffer's size.
void fillBuffer(ComPtr<ID3D12Resource> resource, const void* source, size_t length);
void readBuffer(void* destination, ComPtr<ID3D12Resource> resource, size_t length);

ComPtr<ID3D12Object> asD3D12Object(const ComPtr<ID3D12Resource>& resource);
// Names the object prefix + name (UTF-8).
void setResourceName(const ComPtr<ID3D12Object>& object, const KUtils::CharString& prefix, const char* name);
// The same for a resource; one left unnamed needs no interface query.
void setResourceName(const ComPtr<ID3D12Resource>& resource, const KUtils::CharString& prefix, const char* name);

// Each writes one descriptor at *handle and advances it by `increment`.
void createTypedBufferSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                          const ComPtr<ID3D12Resource>& resource, uint32_t count, DXGI_FORMAT format,
                          uint64_t firstElement);
void createStructuredBufferSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                               uint32_t increment, const ComPtr<ID3D12Resource>& resource, uint32_t count,
                               uint32_t stride,
                               uint64_t firstElement);
// Levels from `mostDetailedMip` on, `mipLevels` of them (all by default).
void createTexture2DSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                        const ComPtr<ID3D12Resource>& resource, uint32_t mostDetailedMip = 0,
                        uint32_t mipLevels = static_cast<uint32_t>(-1));
void createTexture3DSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                        const ComPtr<ID3D12Resource>& resource);
void createTypedBufferUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                          const ComPtr<ID3D12Resource>& resource, uint32_t count, DXGI_FORMAT format,
                          uint64_t firstElement);
void createStructuredBufferUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                               uint32_t increment, const ComPtr<ID3D12Resource>& resource, uint32_t count,
                               uint32_t stride,
                               uint64_t firstElement);
void createStructuredBufferUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                               uint32_t increment, const RawGpuBuffer& buffer);
void createTexture2DUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                        const ComPtr<ID3D12Resource>& resource, uint32_t mipSlice);
// Sizes round up to a multiple of 256.
void createConstantBufferView(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                              uint32_t increment, D3D12_GPU_VIRTUAL_ADDRESS address, uint32_t size);
void createConstantBufferView(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                              uint32_t increment, const ComPtr<ID3D12Resource>& resource, uint32_t size);

// Bytes per element; 0 for formats without a plain element size.
uint32_t getFormatByteSize(DXGI_FORMAT format);
void getResourceSizeInfo(ResourceSizeInfo& out, const ComPtr<ID3D12Device>& device,
                         const ComPtr<ID3D12Resource>& resource);

}  // namespace kldx
