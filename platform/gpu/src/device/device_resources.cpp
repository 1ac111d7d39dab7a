// The device's memory: heaps, committed and placed resources, allocation
// sizes and copyable footprints.

#include <limits>

#include "device/device.h"
#include "device/resource.h"

namespace gpu {
namespace {

// Validates and creates heaps and resources, and answers size and layout queries that allocate
// nothing. Committed and placed creation both lead to createResource, where a heap pointer marks
// the placed case and heap properties the committed one. Heaps and committed resources get their
// own Allocation from the adapter, while a placed resource refers to its heap and an offset. The
// checks run before memory is taken, so a refused request has nothing to undo. This helper holds
// the property rules shared by heaps and resources, and returns the reason for refusal or nothing.
std::optional<std::string> heapPropertiesProblem(const D3D12_HEAP_PROPERTIES& p) {
  // A zeroed structure has type 0, which lies below DEFAULT and is refused here.
  if (p.Type < D3D12_HEAP_TYPE_DEFAULT || p.Type > D3D12_HEAP_TYPE_CUSTOM) return "unknown heap type";
  const bool custom = p.Type == D3D12_HEAP_TYPE_CUSTOM;
  const bool unknownCpu = p.CPUPageProperty == D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
  const bool unknownPool = p.MemoryPoolPreference == D3D12_MEMORY_POOL_UNKNOWN;
  // The two fields go together with the type: a custom heap must set both, any other type must
  // leave both unknown. A DEFAULT heap that names a CPU page property is therefore refused by the
  // next test.
  if (custom && (unknownCpu || unknownPool)) return "a custom heap names its CPU page property and memory pool";
  if (!custom && (!unknownCpu || !unknownPool)) return "only a custom heap names a CPU page property or memory pool";
  // A mask of 0 leaves the choice to the default and skips this test. Creation mask 1 with visible
  // mask 3 passes, since they share bit 0; creation mask 1 with visible mask 2 is refused.
  if (p.VisibleNodeMask != 0 && p.CreationNodeMask != 0 && (p.VisibleNodeMask & p.CreationNodeMask) == 0) {
    return "the visible node mask leaves out the creation node";
  }
  return std::nullopt;
}

}  // namespace

HRESULT Device::CreateHeap(const D3D12_HEAP_DESC* desc, REFIID riid, void** heap) {
  constexpr const char* kCall = "ID3D12Device::CreateHeap";
  if (heap) *heap = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return refuse(kCall, "no description");
  if (desc->SizeInBytes == 0) return refuse(kCall, "a heap needs a size");
  if (desc->Alignment != 0 && desc->Alignment != D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT) {
    return refuse(kCall, "alignment must be 0 or 65536");
  }
  if (const auto why = heapPropertiesProblem(desc->Properties)) return refuse(kCall, *why);
  if (!validNodeMask(desc->Properties.CreationNodeMask, true) || !validNodeMask(desc->Properties.VisibleNodeMask, false)) {
    return refuse(kCall, "the node masks name nodes the device does not have");
  }
  // Sits after the argument checks and before the allocation, so an injected failure reaches only
  // requests that would otherwise go ahead, and leaves no memory behind.
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateHeap); FAILED(hr)) return hr;
  if (!heap) return S_FALSE;
  // Rounds the size up to whole 64 KiB blocks: 65536 stays 65536, and 65537 becomes 131072. The
  // Heap is still given the description as the caller wrote it.
  const UINT64 size = (desc->SizeInBytes + D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT - 1) /
                      D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT * D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
  HRESULT result = S_OK;
  auto memory = Allocation::make(*adapter_, nodeIndexOf(desc->Properties.CreationNodeMask),
                                 adapter_->segmentOf(desc->Properties), size, result);
  // A null allocation means failure, and make has put the reason in result.
  if (!memory) return result;
  return handOut(new Heap(*this, *desc, std::move(memory)), riid, heap);
}

// Passes no heap and offset 0, which createResource takes as the sign to allocate memory for this
// resource alone. The optimised clear value is ignored.
HRESULT Device::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                                        const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState,
                                        const D3D12_CLEAR_VALUE*, REFIID riid, void** resource) {
  return createResource("ID3D12Device::CreateCommittedResource", nullptr, 0, heapProperties, heapFlags, desc,
                        initialState, riid, resource);
}

HRESULT Device::CreatePlacedResource(ID3D12Heap* heap, UINT64 heapOffset, const D3D12_RESOURCE_DESC* desc,
                                     D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE*, REFIID riid,
                                     void** resource) {
  constexpr const char* kCall = "ID3D12Device::CreatePlacedResource";
  // A null heap must be stopped here, because createResource would take it for a committed request
  // and complain about missing heap properties instead. The output is cleared here too, since this
  // path returns before createResource can do it.
  if (!heap) {
    if (resource) *resource = nullptr;
    return refuse(kCall, "no heap");
  }
  return createResource(kCall, heap, heapOffset, nullptr, D3D12_HEAP_FLAG_NONE, desc, initialState, riid, resource);
}

// The common path of committed and placed resources. Exactly one of heapInterface and
// heapProperties is expected, and call names the public method in the messages.
HRESULT Device::createResource(const char* call, ID3D12Heap* heapInterface, UINT64 heapOffset,
                               const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                               const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState, REFIID riid,
                               void** resource) {
  if (resource) *resource = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return refuse(call, "no description");
  if (const auto why = descriptionProblem(*desc)) return refuse(call, *why);
  Heap* heap = implOf<Heap>(heapInterface);
  // Tells a foreign heap from no heap at all: implOf gives null for both, but only the foreign one
  // came with a pointer.
  if (heapInterface && !heap) return refuse(call, "not a heap of the software GPU");
  // A placed resource takes its properties from the heap. The empty value only fills the case with
  // neither source, which the next test refuses.
  const D3D12_HEAP_PROPERTIES properties = heap ? heap->desc().Properties : heapProperties ? *heapProperties
                                                                                          : D3D12_HEAP_PROPERTIES{};
  if (!heap && !heapProperties) return refuse(call, "no heap properties");
  if (const auto why = heapPropertiesProblem(properties)) return refuse(call, *why);
  if (!validNodeMask(properties.CreationNodeMask, true) || !validNodeMask(properties.VisibleNodeMask, false)) {
    return refuse(call, "the node masks name nodes the device does not have");
  }
  const bool buffer = desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
  if ((properties.Type == D3D12_HEAP_TYPE_UPLOAD || properties.Type == D3D12_HEAP_TYPE_READBACK) && !buffer) {
    return refuse(call, "upload and read-back heaps hold only buffers");
  }
  // The platform fixes the state of resources on these heaps, so the only accepted starting state
  // is the one they keep: GENERIC_READ for upload, COPY_DEST for read-back.
  if (properties.Type == D3D12_HEAP_TYPE_UPLOAD && initialState != D3D12_RESOURCE_STATE_GENERIC_READ) {
    return refuse(call, "a resource on an upload heap starts in D3D12_RESOURCE_STATE_GENERIC_READ");
  }
  if (properties.Type == D3D12_HEAP_TYPE_READBACK && initialState != D3D12_RESOURCE_STATE_COPY_DEST) {
    return refuse(call, "a resource on a read-back heap starts in D3D12_RESOURCE_STATE_COPY_DEST");
  }
  const UINT64 size = allocationSizeOf(*desc);
  if (heap) {
    const auto flags = heap->desc().Flags;
    const bool renderOrDepth =
        desc->Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    // Sorts the resource into one of three kinds, buffer, render target or depth texture, or other
    // texture, and tests the one deny flag for that kind. A heap that denies buffers and render
    // target or depth textures still takes plain textures.
    if ((buffer && (flags & D3D12_HEAP_FLAG_DENY_BUFFERS)) ||
        (!buffer && renderOrDepth && (flags & D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES)) ||
        (!buffer && !renderOrDepth && (flags & D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES))) {
      return refuse(call, "the heap's flags do not allow this kind of resource");
    }
    if (heapOffset % D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT) return refuse(call, "the offset is not 64 KiB aligned");
    const UINT64 heapSize = heap->desc().SizeInBytes;
    // Compares with the space left instead of adding offset and size, which could wrap around. In
    // a 1 MiB heap, offset 983040 leaves 65536 bytes: a resource of 65536 fits, one of 131072 does
    // not. The first test keeps the subtraction from going below zero.
    if (heapOffset > heapSize || size > heapSize - heapOffset) return refuse(call, "the resource reaches past the heap");
  }
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateResource); FAILED(hr)) return hr;
  if (!resource) return S_FALSE;
  // Stays null for a placed resource, whose bytes belong to the heap.
  std::unique_ptr<Allocation> memory;
  if (!heap) {
    HRESULT result = S_OK;
    memory = Allocation::make(*adapter_, nodeIndexOf(properties.CreationNodeMask), adapter_->segmentOf(properties),
                              size, result);
    if (!memory) return result;
  }
  // A placed resource records its heap's flags, so the NONE passed by CreatePlacedResource is not
  // used.
  return handOut(new Resource(*this, *desc, properties, heap ? heap->desc().Flags : heapFlags, initialState,
                              std::move(memory), heap, heapOffset),
                 riid, resource);
}

D3D12_RESOURCE_ALLOCATION_INFO Device::GetResourceAllocationInfo(UINT, UINT numDescs,
                                                                 const D3D12_RESOURCE_DESC* descs) {
  D3D12_RESOURCE_ALLOCATION_INFO info{0, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT};
  for (UINT i = 0; i < numDescs; ++i) {
    // One bad description voids the whole answer: the sum so far is dropped, and a size of all
    // ones with alignment 0 marks the failure. With no descriptions the result is size 0 and
    // alignment 65536.
    if (!descs || descriptionProblem(descs[i])) return {std::numeric_limits<UINT64>::max(), 0};
    info.SizeInBytes += allocationSizeOf(descs[i]);
  }
  return info;
}

void Device::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT firstSubresource, UINT numSubresources,
                                   UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* numRows,
                                   UINT64* rowSizeInBytes, UINT64* totalBytes) {
  // The order matters: desc is tested before it is read, and first <= count keeps the subtraction
  // from wrapping. With 10 subresources, first 8 and number 2 pass, but number 3 fails. First 10
  // passes only with number 0.
  const bool valid = desc && !descriptionProblem(*desc) && firstSubresource <= subresourceCountOf(*desc) &&
                     numSubresources <= subresourceCountOf(*desc) - firstSubresource;
  if (!valid) {
    // As on the platform, a bad request gives all-ones results.
    for (UINT i = 0; i < numSubresources; ++i) {
      if (layouts) layouts[i] = D3D12_PLACED_SUBRESOURCE_FOOTPRINT{~0ull, {}};
      if (numRows) numRows[i] = ~0u;
      if (rowSizeInBytes) rowSizeInBytes[i] = ~0ull;
    }
    if (totalBytes) *totalBytes = ~0ull;
    return;
  }
  const Layout layout = layoutOf(*desc, firstSubresource, numSubresources, baseOffset);
  for (UINT i = 0; i < numSubresources; ++i) {
    // Each output array is optional, and entry i describes subresource firstSubresource + i.
    if (layouts) layouts[i] = layout.subresources[i].placed;
    if (numRows) numRows[i] = layout.subresources[i].numRows;
    if (rowSizeInBytes) rowSizeInBytes[i] = layout.subresources[i].rowSize;
  }
  if (totalBytes) *totalBytes = layout.totalBytes;
}

}  // namespace gpu
