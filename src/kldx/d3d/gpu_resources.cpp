/*
 * Creates committed buffers and textures, copies bytes into and out of mapped ones, names them,
 * writes their views into descriptor heaps and measures their memory. The buffer and texture
 * creators build a description and hand it to createResource, which decides on budget and initial
 * state and leaves the output pointer empty on failure, so callers test that pointer. The view
 * functions share a convention: each writes one descriptor at the handle and moves the handle on
 * by one slot, so a run of calls fills a table in order.
 */
#include "gpu_resources.h"

#include <array>
#include <cstring>
#include <memory>

#include "kldx/d3d/com/d3d_report.h"
#include "render_device.h"
#include "kldx/d3d/com/wide_text.h"

namespace kldx {

namespace {
void logAllocationFailure(const D3D12_RESOURCE_DESC& desc, uint64_t size) {
  logError("ERROR: Failed to allocate %s of size %lld bytes",
           desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? "buffer" : "texture", static_cast<long long>(size));
}

// Keeps the offset of an empty view at 0, so that it cannot point past the end of its buffer:
// count 0 with firstElement 100 gives 0.
uint64_t firstOr0(uint32_t count, uint64_t firstElement) { return count != 0 ? firstElement : 0; }

// The increment is the device's descriptor size for the heap type being filled; any other value
// would make neighbouring descriptors overlap or leave gaps.
void advance(D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment) { handle->ptr += increment; }

// A buffer view starts at `firstElement` only when it has elements.
void writeBufferSRV(ID3D12Device& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                    ID3D12Resource* resource, DXGI_FORMAT format, uint32_t count, uint32_t stride,
                    uint64_t firstElement) {
  // Typed views pass a format and stride 0, structured views DXGI_FORMAT_UNKNOWN and their stride;
  // D3D12 accepts no mix of the two. firstElement counts elements, not bytes.
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = format;
  desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  desc.Buffer = {firstOr0(count, firstElement), count, stride, D3D12_BUFFER_SRV_FLAG_NONE};
  device.CreateShaderResourceView(resource, &desc, *handle);
  advance(handle, increment);
}

void writeBufferUAV(ID3D12Device& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                    ID3D12Resource* resource, DXGI_FORMAT format, uint32_t count, uint32_t stride,
                    uint64_t firstElement) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
  desc.Format = format;
  desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  desc.Buffer = {firstOr0(count, firstElement), count, stride, 0, D3D12_BUFFER_UAV_FLAG_NONE};
  // The null argument is the counter resource: these views have no hidden append or consume
  // counter.
  device.CreateUnorderedAccessView(resource, nullptr, &desc, *handle);
  advance(handle, increment);
}
}  // namespace

// The old resource is let go before the new one is requested, so its reference does not keep
// memory occupied during the allocation, and out is empty on every failing path. size serves the
// budget check and the log alone; what gets allocated follows from desc.
void createResource(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t size,
                    const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initialState,
                    const D3D12_HEAP_PROPERTIES& heapProperties) {
  out.reset();
  const bool defaultHeap = heapProperties.Type == D3D12_HEAP_TYPE_DEFAULT;
  bool withinBudget = true;
  // The budget is asked for only on the default heap and only when the device record wants it.
  // With a budget of 8 GiB and 7.5 GiB in use, a request for 1 GiB is refused without calling the
  // device, while one for exactly 0.5 GiB still goes through.
  if (defaultHeap && device.defaultMemory.safeAllocations()) {
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    device.adapter->QueryVideoMemoryInfo(static_cast<UINT>(device.nodeIndex), DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info);
    withinBudget = info.Budget >= info.CurrentUsage + size;
  }
  D3D12_RESOURCE_STATES state = initialState;
  // Buffers on the default heap start in COMMON and are promoted on first
  // use; acceleration structures must be created in their own state.
  if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && defaultHeap &&
      state != D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE) {
    // The caller's initialState is dropped here, so its later barriers have to start from COMMON
    // and not from the state it asked for. Textures and buffers on other heap types keep the
    // requested state.
    state = D3D12_RESOURCE_STATE_COMMON;
  }
  if (!withinBudget) {
    logAllocationFailure(desc, size);
    return;
  }
  const HRESULT hr = device.device->CreateCommittedResource(&heapProperties, D3D12_HEAP_FLAG_NONE, &desc, state,
                                                            nullptr, IID_PPV_ARGS(out.put()));
  if (FAILED(hr)) {
    out.reset();
    // Running out of memory is left to the log line below, as with a refused budget; other errors
    // are reported with their code as well.
    if (hr != E_OUTOFMEMORY) reportD3DError(hr, "kldx::createResource", __LINE__);
  }
  if (!out) logAllocationFailure(desc, size);
}

void createBufferResource(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t size,
                          D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES initialState,
                          const D3D12_HEAP_PROPERTIES& heapProperties) {
  out.reset();
  // D3D12 has no buffers of zero bytes. An empty request therefore leaves out null without logging
  // anything, and callers must be ready for that.
  if (size == 0) return;
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                                 D3D12_TEXTURE_LAYOUT_ROW_MAJOR, flags};
  createResource(out, device, size, desc, initialState, heapProperties);
}

void createTexture2DResource(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint32_t width,
                             uint32_t height, DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags,
                             D3D12_RESOURCE_STATES initialState, const D3D12_HEAP_PROPERTIES& heapProperties,
                             uint16_t mipLevels) {
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, width, height, 1, mipLevels, format, {1, 0},
                                 D3D12_TEXTURE_LAYOUT_UNKNOWN, flags};
  // Widening the first factor makes the whole product 64-bit: 16384 x 16384 texels of 16 bytes are
  // 2^32 bytes, which would wrap to 0 in 32 bits.
  uint64_t size = uint64_t{getFormatByteSize(format)} * width * height;
  // Each mip has a quarter of the texels of the one above, so a full chain approaches 4/3 of the
  // top level, rounded up here. 1024 x 1024 at 4 bytes is 4194304 bytes and becomes 5592406. This
  // is an estimate, used for the budget and the log.
  if (mipLevels > 1) size = (4 * size + 2) / 3;
  createResource(out, device, size, desc, initialState, heapProperties);
}

// The resource must be on a heap the CPU can map and hold at least length bytes. The empty read
// range tells the driver that the CPU will not read the old contents; on a failed Map the buffer
// stays as it was.
void fillBuffer(ComPtr<ID3D12Resource> resource, const void* source, size_t length) {
  void* mapped = nullptr;
  const D3D12_RANGE nothingRead{0, 0};
  const HRESULT hr = resource->Map(0, &nothingRead, &mapped);
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::fillBuffer", __LINE__);
    return;
  }
  // memcpy must not see a null source, even for no bytes.
  if (length != 0) std::memcpy(mapped, source, length);
  resource->Unmap(0, nullptr);
}

// The null range declares that the whole buffer may be read. The GPU must have finished writing
// before the call, since nothing here waits for it; if Map fails, destination is left untouched.
void readBuffer(void* destination, ComPtr<ID3D12Resource> resource, size_t length) {
  void* mapped = nullptr;
  const HRESULT hr = resource->Map(0, nullptr, &mapped);
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::readBuffer", __LINE__);
    return;
  }
  std::memcpy(destination, mapped, length);
  resource->Unmap(0, nullptr);
}

// SetName belongs to ID3D12Object, and the early return keeps an empty pointer from being queried
// for it.
ComPtr<ID3D12Object> asD3D12Object(const ComPtr<ID3D12Resource>& resource) {
  if (!resource) return nullptr;
  return resource.as<ID3D12Object>();
}

// The name set is prefix followed by name, either of which may be null. With an empty prefix and a
// null name the object keeps the name it has.
void setResourceName(const ComPtr<ID3D12Object>& object, const KUtils::CharString& prefix, const char* name) {
  const char* head = prefix.ptr() ? prefix.ptr() : "";
  if (!object || (!*head && !name)) return;
  const char* tail = name ? name : "";
  const size_t headBytes = std::strlen(head);
  const size_t bytes = headBytes + std::strlen(tail);
  // Buffers are named by the thousand while a scene loads, beside threads
  // freeing the parsed scene: a usual name is put together on the stack,
  // away from the heap they hold.
  constexpr size_t kOnStack = 256;
  std::array<char, kOnStack> shortText;
  std::array<wchar_t, kOnStack> shortWide;
  std::unique_ptr<char[]> longText;
  std::unique_ptr<wchar_t[]> longWide;
  char* text = shortText.data();
  wchar_t* wide = shortWide.data();
  // The comparison leaves room for the terminator: 255 bytes plus the null fill the 256 entries,
  // 256 bytes go to the heap. The same count suffices for the wide text, because UTF-8 never takes
  // fewer bytes than UTF-16 takes units. The owning pointers sit outside this block so that the
  // text lives until SetName.
  if (bytes >= kOnStack) {
    longText = std::make_unique_for_overwrite<char[]>(bytes + 1);
    longWide = std::make_unique_for_overwrite<wchar_t[]>(bytes + 1);
    text = longText.get();
    wide = longWide.get();
  }
  std::memcpy(text, head, headBytes);
  // The head was copied without its null; strcpy supplies the one that ends the joined text, even
  // when the tail is empty.
  std::strcpy(text + headBytes, tail);
  wideFromUtf8(text, wide);
  object->SetName(wide);
}

// Checks for something to set before converting, which spares unnamed resources the interface
// query.
void setResourceName(const ComPtr<ID3D12Resource>& resource, const KUtils::CharString& prefix, const char* name) {
  if (resource && ((prefix.ptr() && *prefix.ptr()) || name)) setResourceName(asD3D12Object(resource), prefix, name);
}

void createTypedBufferSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                          const ComPtr<ID3D12Resource>& resource, uint32_t count, DXGI_FORMAT format,
                          uint64_t firstElement) {
  writeBufferSRV(*device, handle, increment, resource.get(), format, count, 0, firstElement);
}

void createStructuredBufferSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                               uint32_t increment, const ComPtr<ID3D12Resource>& resource, uint32_t count,
                               uint32_t stride, uint64_t firstElement) {
  writeBufferSRV(*device, handle, increment, resource.get(), DXGI_FORMAT_UNKNOWN, count, stride, firstElement);
}

// An unknown format makes the view take the resource's own, so unlike createTexture2DUAV this
// needs a real resource. mipLevels counts from mostDetailedMip, and -1 cast to unsigned means all
// the remaining ones.
void createTexture2DSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                        const ComPtr<ID3D12Resource>& resource, uint32_t mostDetailedMip, uint32_t mipLevels) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  desc.Texture2D = {mostDetailedMip, mipLevels, 0, 0.0f};
  device->CreateShaderResourceView(resource.get(), &desc, *handle);
  advance(handle, increment);
}

void createTexture3DSRV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                        const ComPtr<ID3D12Resource>& resource) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  desc.Texture3D = {0, static_cast<UINT>(-1), 0.0f};
  device->CreateShaderResourceView(resource.get(), &desc, *handle);
  advance(handle, increment);
}

void createTypedBufferUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                          const ComPtr<ID3D12Resource>& resource, uint32_t count, DXGI_FORMAT format,
                          uint64_t firstElement) {
  writeBufferUAV(*device, handle, increment, resource.get(), format, count, 0, firstElement);
}

void createStructuredBufferUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                               uint32_t increment, const ComPtr<ID3D12Resource>& resource, uint32_t count,
                               uint32_t stride, uint64_t firstElement) {
  writeBufferUAV(*device, handle, increment, resource.get(), DXGI_FORMAT_UNKNOWN, count, stride, firstElement);
}

// The view covers the buffer from element 0, with count and stride narrowed to the 32 bits a view
// can hold.
void createStructuredBufferUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                               uint32_t increment, const RawGpuBuffer& buffer) {
  createStructuredBufferUAV(device, handle, increment, buffer.resource, static_cast<uint32_t>(buffer.count),
                            static_cast<uint32_t>(buffer.stride), 0);
}

void createTexture2DUAV(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                        const ComPtr<ID3D12Resource>& resource, uint32_t mipSlice) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
  // A null view still needs a concrete format, as there is no resource to take one from.
  // GenerateMipsPassInstance::writeDescriptors relies on this to blank the slots it has no texture
  // for.
  desc.Format = resource ? resource->GetDesc().Format : DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
  desc.Texture2D = {mipSlice, 0};
  device->CreateUnorderedAccessView(resource.get(), nullptr, &desc, *handle);
  advance(handle, increment);
}

void createConstantBufferView(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                              uint32_t increment, D3D12_GPU_VIRTUAL_ADDRESS address, uint32_t size) {
  // D3D12 wants constant buffer views in multiples of 256 bytes, so the size is rounded up: 1
  // gives 256, 256 stays, 257 gives 512. The memory behind address must reach as far as the
  // rounded size.
  const D3D12_CONSTANT_BUFFER_VIEW_DESC desc{address, (size + 255u) & ~255u};
  device->CreateConstantBufferView(&desc, *handle);
  advance(handle, increment);
}

void createConstantBufferView(const ComPtr<ID3D12Device>& device, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                              uint32_t increment, const ComPtr<ID3D12Resource>& resource, uint32_t size) {
  // An empty resource yields a view at address 0 instead of a call through a null pointer.
  createConstantBufferView(device, handle, increment, resource ? resource->GetGPUVirtualAddress() : 0,
                           size);
}

// Gives the bytes of one texel. 0 stands for a format not listed, such as the block-compressed
// ones, whose texels have no whole byte size; the size estimates built on it then come out as 0
// too. Add a format here before relying on its figures.
uint32_t getFormatByteSize(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT:
      return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32B32_UINT:
    case DXGI_FORMAT_R32G32B32_SINT:
      return 12;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R16G16B16A16_UINT:
    case DXGI_FORMAT_R16G16B16A16_SNORM:
    case DXGI_FORMAT_R16G16B16A16_SINT:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G32_SINT:
      return 8;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_R8G8B8A8_SNORM:
    case DXGI_FORMAT_R8G8B8A8_SINT:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R16G16_UINT:
    case DXGI_FORMAT_R16G16_SNORM:
    case DXGI_FORMAT_R16G16_SINT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R32_SINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
      return 4;
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R8G8_UINT:
    case DXGI_FORMAT_R8G8_SNORM:
    case DXGI_FORMAT_R8G8_SINT:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R16_UINT:
    case DXGI_FORMAT_R16_SNORM:
    case DXGI_FORMAT_R16_SINT:
    case DXGI_FORMAT_D16_UNORM:
      return 2;
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8_UINT:
    case DXGI_FORMAT_R8_SNORM:
    case DXGI_FORMAT_R8_SINT:
      return 1;
    default:
      return 0;
  }
}

// Accounted is the size computed from the description, allocated what the device would reserve
// including alignment: a 100-byte buffer counts 100 against 65536. Only the shared or the
// dedicated pair is filled, the other stays 0, and an empty resource leaves all of them 0.
void getResourceSizeInfo(ResourceSizeInfo& out, const ComPtr<ID3D12Device>& device,
                         const ComPtr<ID3D12Resource>& resource) {
  out = ResourceSizeInfo{};
  if (!resource) return;
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  const uint64_t allocated = device->GetResourceAllocationInfo(0, 1, &desc).SizeInBytes;
  D3D12_HEAP_PROPERTIES heap{};
  resource->GetHeapProperties(&heap, nullptr);
  // Upload and readback heaps live in system memory, and so does a custom heap in pool L0;
  // everything else counts as dedicated.
  const bool shared = heap.Type == D3D12_HEAP_TYPE_UPLOAD || heap.Type == D3D12_HEAP_TYPE_READBACK ||
                      (heap.Type == D3D12_HEAP_TYPE_CUSTOM && heap.MemoryPoolPreference == D3D12_MEMORY_POOL_L0);
  const bool buffer =
      desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER || desc.Dimension == D3D12_RESOURCE_DIMENSION_UNKNOWN;
  // A buffer's Width is already in bytes and its format is unknown, for which the table would give
  // 0, so its element is set to 1.
  const uint64_t element = buffer ? 1 : getFormatByteSize(desc.Format);
  uint64_t accounted = 0;
  switch (desc.Dimension) {
    case D3D12_RESOURCE_DIMENSION_BUFFER:
    case D3D12_RESOURCE_DIMENSION_TEXTURE1D:
      accounted = element * desc.Width;
      break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE2D:
      accounted = element * desc.Width * desc.Height;
      break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D:
      accounted = element * desc.Width * desc.Height * desc.DepthOrArraySize;
      break;
    default:
      break;
  }
  // The same 4/3 rule as in createTexture2DResource, so both arrive at the same figure for a
  // texture with mips.
  if (desc.MipLevels > 1) accounted = (4 * accounted + 2) / 3;
  if (shared) {
    out.sharedAccounted = accounted;
    out.sharedAllocated = allocated;
  } else {
    out.dedicatedAccounted = accounted;
    out.dedicatedAllocated = allocated;
  }
}

}  // namespace kldx
