/*
 * Makes the textures, buffers, descriptors and pipelines of the render passes and records their
 * barriers, clears and copies on the device's direct command list. A resource travels as a Texture
 * record: the create methods fill it, the view methods store its slot, and the transition methods
 * keep its tracked state in step with the recorded barriers. Clearing or binding a target
 * therefore needs its view made first. The batch methods write shader-visible descriptors from
 * `descriptorOffset` on and advance it, so a pass's calls must follow the order of ranges in
 * createPassRootSignature.
 */
#include "kldx/device/graphics_wrapper.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/resource_descs.h"
#include "kldx/device/upscale_kernel.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "win32/system_info.h"
#include "kldx/d3d/gpu_resources.h"

namespace kldx {
namespace {

constexpr DWORD kProgramPathCapacity = 512;
constexpr UINT kAllNodes = 1;

// Throws instead of returning an empty heap, so the constructor either ends with all three heaps
// or fails.
ComPtr<ID3D12DescriptorHeap> createHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                                        D3D12_DESCRIPTOR_HEAP_FLAGS flags) {
  const D3D12_DESCRIPTOR_HEAP_DESC desc{type, count, flags, 0};
  ComPtr<ID3D12DescriptorHeap> heap;
  if (const HRESULT hr = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())); FAILED(hr))
    throw HrException(hr);
  return heap;
}

// The folder of the running program, with its trailing separator.
std::wstring programFolderOf() {
  wchar_t path[kProgramPathCapacity];
  const DWORD length = GetModuleFileNameW(nullptr, path, kProgramPathCapacity);
  // The platform returns the full capacity when it had to cut the path, so a length of 512 counts
  // as a failure and 511 characters are the most accepted.
  if (length == 0 || length == kProgramPathCapacity) throw std::runtime_error("cannot read the program's path");
  return win32::moduleFolder(std::wstring(path, length));
}

void nameRecord(ID3D12Resource* resource, const char* name) {
  if (!resource || !name) return;
  // The 8-bit name is widened character by character.
  const std::string narrow(name);
  resource->SetName(std::wstring(narrow.begin(), narrow.end()).c_str());
}

// The handle `slot` descriptors past `start`.
template <class Handle>
Handle atSlot(Handle start, int32_t slot, uint32_t increment) {
  // The step between descriptors is in bytes: slot 3 with an increment of 32 lies 96 bytes past
  // the start. The cast takes the width of `ptr`, which differs between CPU and GPU handles on
  // 32-bit builds.
  start.ptr += static_cast<decltype(start.ptr)>(slot) * increment;
  return start;
}

}  // namespace

// The increments depend on the adapter and heap type, so they are read from the device; the handle
// methods below multiply slots by them. Only the CBV/SRV/UAV heap is shader visible, as
// render-target and depth heaps cannot be.
D3D12GraphicsWrapper::D3D12GraphicsWrapper(RenderDevice& device_) : device(device_) {
  ID3D12Device* d3d = device.device.get();
  rtvIncrement = d3d->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  dsvIncrement = d3d->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
  srvIncrement = d3d->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  programFolder = programFolderOf();
  rtvHeap = createHeap(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kRenderTargetViews, D3D12_DESCRIPTOR_HEAP_FLAG_NONE);
  shaderVisibleHeap = createHeap(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kShaderVisibleDescriptors,
                                 D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
  dsvHeap = createHeap(d3d, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, kDepthStencilViews, D3D12_DESCRIPTOR_HEAP_FLAG_NONE);
}

// One-byte components give RGBA8 whatever the channel count and type. Otherwise sizes other than 2
// count as 32 bits, types other than 0 and 1 as FLOAT, and channel counts other than 1 and 2 as
// four channels. For example, 4 channels of 2 bytes and type 2 pick kFormats[0][2][2],
// R16G16B16A16_FLOAT.
DXGI_FORMAT D3D12GraphicsWrapper::formatFor(int32_t channels, int32_t componentBytes, int32_t componentType) {
  if (componentBytes == 1) return DXGI_FORMAT_R8G8B8A8_UNORM;
  // [bits][type][channels]: 16 or 32 bits; SINT, UINT, FLOAT; R, RG, RGBA.
  static constexpr DXGI_FORMAT kFormats[2][3][3] = {
      {{DXGI_FORMAT_R16_SINT, DXGI_FORMAT_R16G16_SINT, DXGI_FORMAT_R16G16B16A16_SINT},
       {DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R16G16_UINT, DXGI_FORMAT_R16G16B16A16_UINT},
       {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}},
      {{DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32G32_SINT, DXGI_FORMAT_R32G32B32A32_SINT},
       {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32B32A32_UINT},
       {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}}};
  const int bits = componentBytes == 2 ? 0 : 1;
  const int type = componentType == 0 ? 0 : componentType == 1 ? 1 : 2;
  const int layout = channels == 1 ? 0 : channels == 2 ? 1 : 2;
  return kFormats[bits][type][layout];
}

// Estimates from the plain texel size, without the alignment or padding the driver may add. `info`
// starts zeroed, so if the query fails without filling it, the budget stays 0 and any texture with
// a size is refused.
bool D3D12GraphicsWrapper::hasBudgetFor(int32_t width, int32_t height, int32_t channels, int32_t componentBytes) const {
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  device.adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info);
  // 64-bit: a 32-bit product wraps for textures of 4 GiB and more.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                         static_cast<uint64_t>(channels) * static_cast<uint64_t>(componentBytes);
  // The request is added to the usage rather than the usage taken from the budget: usage can
  // exceed the budget, and the unsigned difference would then wrap to a huge value.
  return info.Budget >= info.CurrentUsage + bytes;
}

namespace {

// What a record is made with besides its description.
struct RecordSpec {
  D3D12_HEAP_FLAGS heapFlags;
  D3D12_RESOURCE_STATES createState;
  // Null for resources that are neither render target nor depth buffer, since the platform refuses
  // a clear value on those. It is borrowed, so it must live until makeRecord returns.
  const D3D12_CLEAR_VALUE* clear;
  const char* where;  // the operation named in a failure report
};

// A committed default-heap resource as a record; empty when it cannot be
// made (reported unless the device is out of memory).
D3D12Texture makeRecord(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc, const RecordSpec& spec,
                        D3D12Texture shape, const char* name) {
  // `shape` comes in with its description filled and its resource empty, and goes out as the
  // finished record. Callers must test `resource`, because failure is not thrown here.
  const D3D12_HEAP_PROPERTIES heap = heapProperties(D3D12_HEAP_TYPE_DEFAULT, kAllNodes);
  const HRESULT hr = device->CreateCommittedResource(&heap, spec.heapFlags, &desc, spec.createState, spec.clear,
                                                     IID_PPV_ARGS(shape.resource.put()));
  // Running out of memory is an expected outcome that the caller sees as an empty record, so it is
  // kept out of the error report.
  if (FAILED(hr) && hr != E_OUTOFMEMORY) reportD3DError(hr, spec.where, __LINE__);
  if (!shape.resource) return D3D12Texture{};
  nameRecord(shape.resource.get(), name);
  return shape;
}

// Fills in what is known before the resource exists. For a buffer, `channels` carries the size of
// one element in bytes, which createSRV later uses as the stride.
D3D12Texture recordShape(int32_t kind, DXGI_FORMAT format, D3D12_RESOURCE_STATES state, int32_t width, int32_t height,
                         int32_t channels) {
  D3D12Texture shape;
  shape.kind = kind;
  shape.format = format;
  shape.state = state;
  shape.width = width;
  shape.height = height;
  shape.channels = channels;
  return shape;
}

}  // namespace

D3D12GraphicsWrapper::Texture D3D12GraphicsWrapper::createTexture(int32_t width, int32_t height, int32_t channels,
                                                                  int32_t componentBytes, float clearValue,
                                                                  int32_t componentType, D3D12_RESOURCE_FLAGS flags,
                                                                  D3D12_RESOURCE_STATES initialState,
                                                                  const char* name) {
  // The budget is checked only when the device asks for cautious allocation. A refusal looks to
  // the caller just like a failed creation: an empty record.
  if (device.defaultMemory.safeAllocations() && !hasBudgetFor(width, height, channels, componentBytes)) return {};
  const DXGI_FORMAT format = formatFor(channels, componentBytes, componentType);
  D3D12_CLEAR_VALUE clear{};
  clear.Format = format;
  // The same value goes to all four channels. Clearing later with another colour is allowed, but
  // the platform can make the clear fast only when the colours agree.
  clear.Color[0] = clear.Color[1] = clear.Color[2] = clear.Color[3] = clearValue;
  const bool renderTarget = (flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) != 0;
  return makeRecord(device.device.get(),
                    texture2DDesc(static_cast<UINT64>(width), static_cast<UINT>(height), format, flags),
                    {D3D12_HEAP_FLAG_NONE, initialState, renderTarget ? &clear : nullptr,
                     "kldx::D3D12GraphicsWrapper::createTexture"},
                    recordShape(Texture::kTexture2D, format, initialState, width, height, channels), name);
}

// Holds width * height elements in a row without padding: 1920 by 1080 with 16-byte elements needs
// 33,177,600 bytes. Unordered access is always allowed, and `shared` only changes the heap flag.
D3D12GraphicsWrapper::Texture D3D12GraphicsWrapper::createTextureBuffer(int32_t width, int32_t height,
                                                                        int32_t elementBytes, bool shared,
                                                                        D3D12_RESOURCE_STATES state, const char* name) {
  if (device.defaultMemory.safeAllocations() && !hasBudgetFor(width, height, 1, elementBytes)) return {};
  // 64-bit: a 32-bit product wraps at 4 GiB and leaves the buffer too small.
  const uint64_t bytes =
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(elementBytes);
  // Made in COMMON; the record tracks the caller's state, which a buffer
  // reaches by promotion on first use.
  return makeRecord(device.device.get(), bufferDesc(bytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                    {shared ? D3D12_HEAP_FLAG_SHARED : D3D12_HEAP_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, nullptr,
                     "kldx::D3D12GraphicsWrapper::createTextureBuffer"},
                    recordShape(Texture::kBuffer, DXGI_FORMAT_UNKNOWN, state, width, height, elementBytes), name);
}

// The budget check counts 2 bytes per pixel, the size of D16. The resource starts in the
// depth-write state that clearDepthBuffer relies on.
D3D12GraphicsWrapper::Texture D3D12GraphicsWrapper::createDepthBuffer(int32_t width, int32_t height, const char* name) {
  if (device.defaultMemory.safeAllocations() && !hasBudgetFor(width, height, 1, 2)) return {};
  D3D12_CLEAR_VALUE clear{};
  clear.Format = DXGI_FORMAT_D16_UNORM;
  // Depth 1 is the farthest value, so after a clear to it the LESS test of createGraphicsPipeline
  // lets nearer geometry through.
  clear.DepthStencil = {1.0f, 0};
  return makeRecord(
      device.device.get(),
      texture2DDesc(static_cast<UINT64>(width), static_cast<UINT>(height), DXGI_FORMAT_D16_UNORM,
                    D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
      {D3D12_HEAP_FLAG_NONE, D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear, "kldx::D3D12GraphicsWrapper::createDepthBuffer"},
      recordShape(Texture::kTexture2D, DXGI_FORMAT_D16_UNORM, D3D12_RESOURCE_STATE_DEPTH_WRITE, width, height, 1),
      name);
}

void D3D12GraphicsWrapper::uploadData(GpuTable& table, const void* data, int32_t count, int32_t stride) {
  device.uploadBuffer(table, data, count, stride, KUtils::CharString(), nullptr);
}

// Slots count from the start of the heap, so callers that append must add `descriptorOffset`
// themselves. The slot is not checked here; the batch methods do that through descriptorsFit.
D3D12_CPU_DESCRIPTOR_HANDLE D3D12GraphicsWrapper::shaderVisibleCpu(int32_t slot) const {
  return atSlot(shaderVisibleHeap->GetCPUDescriptorHandleForHeapStart(), slot, srvIncrement);
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12GraphicsWrapper::shaderVisibleGpu(int32_t slot) const {
  return atSlot(shaderVisibleHeap->GetGPUDescriptorHandleForHeapStart(), slot, srvIncrement);
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12GraphicsWrapper::rtvHandle(int32_t slot) const {
  return atSlot(rtvHeap->GetCPUDescriptorHandleForHeapStart(), slot, rtvIncrement);
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12GraphicsWrapper::dsvHandle(int32_t slot) const {
  return atSlot(dsvHeap->GetCPUDescriptorHandleForHeapStart(), slot, dsvIncrement);
}

ID3D12GraphicsCommandList* D3D12GraphicsWrapper::commandList() const { return device.directWrapper->list(); }

// The batch methods call this before writing anything, so a batch goes in whole or not at all.
// Comparing with the room left, rather than adding count and offset, cannot overflow once the
// offset is known not to be negative.
bool D3D12GraphicsWrapper::descriptorsFit(int32_t count, const char* what) const {
  if (descriptorOffset >= 0 && count <= kShaderVisibleDescriptors - descriptorOffset) return true;
  logError("%s: %d descriptors at offset %d do not fit the %d-descriptor heap; not written", what, count,
           descriptorOffset, kShaderVisibleDescriptors);
  return false;
}

// `index` is relative to `descriptorOffset`, which is neither checked nor moved here; createSRVs
// does both around its loop.
void D3D12GraphicsWrapper::createSRV(const Texture& record, int32_t index) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  if (record.kind == Texture::kBuffer) {
    // A structured buffer view must have an unknown format and describes its elements by stride
    // instead.
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = static_cast<UINT>(record.width) * static_cast<UINT>(record.height);
    // Here `channels` is the element size in bytes that createTextureBuffer stored.
    desc.Buffer.StructureByteStride = static_cast<UINT>(record.channels);
  } else {
    desc.Format = record.format;
    desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MostDetailedMip = 0;
    desc.Texture2D.MipLevels = 1;
  }
  device.device->CreateShaderResourceView(record.resource.get(), &desc, shaderVisibleCpu(descriptorOffset + index));
}

bool D3D12GraphicsWrapper::createSRVs(const KUtils::Table<Texture*, 100>& list) {
  if (!descriptorsFit(list.count(), "kldx::D3D12GraphicsWrapper::createSRVs")) return false;
  for (int32_t i = 0; i < list.count(); ++i) {
    // A null entry writes no descriptor but still uses up its slot, so the entries after it keep
    // the register the shader expects. Whatever the heap held in that slot before stays there.
    if (list[i]) createSRV(*list[i], i);
  }
  // The barriers are recorded now, so work recorded after this call can read the textures from a
  // compute or other non-pixel stage.
  transitionTextures(list, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  // Advanced only after the loop, because createSRV adds its index to the old offset: a batch of 3
  // at offset 5 fills 5 to 7 and leaves 8.
  descriptorOffset += list.count();
  return true;
}

bool D3D12GraphicsWrapper::createCBVs(const KUtils::Table<RenderPass::ConstantBuffer, 100>& list) {
  if (!descriptorsFit(list.count(), "kldx::D3D12GraphicsWrapper::createCBVs")) return false;
  for (int32_t i = 0; i < list.count(); ++i) {
    // The platform demands constant buffer view sizes in multiples of 256, so 200 becomes 256 and
    // 300 becomes 512. The resource must be present and have room for the rounded size.
    const D3D12_CONSTANT_BUFFER_VIEW_DESC desc{list[i].resource->GetGPUVirtualAddress(),
                                               static_cast<UINT>(roundUpTo256(list[i].size))};
    device.device->CreateConstantBufferView(&desc, shaderVisibleCpu(descriptorOffset + i));
  }
  descriptorOffset += list.count();
  return true;
}

// Views tables as structured buffers of `count` elements. Unlike createSRVs it records no
// barriers, so the tables must already be in a state shaders can read.
bool D3D12GraphicsWrapper::createStructuredSRVs(const KUtils::Table<GpuTable, 100>& list) {
  if (!descriptorsFit(list.count(), "kldx::D3D12GraphicsWrapper::createStructuredSRVs")) return false;
  for (int32_t i = 0; i < list.count(); ++i) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = static_cast<UINT>(list[i].count);
    desc.Buffer.StructureByteStride = static_cast<UINT>(list[i].stride);
    device.device->CreateShaderResourceView(list[i].buffer.getResource().get(), &desc,
                                            shaderVisibleCpu(descriptorOffset + i));
  }
  descriptorOffset += list.count();
  return true;
}

// With no description given, the view takes its format and dimension from the resource. Reusing a
// slot replaces the view that was there.
void D3D12GraphicsWrapper::createRenderTargetView(Texture& record, int32_t slot) {
  device.device->CreateRenderTargetView(record.resource.get(), nullptr, rtvHandle(slot));
  // clearRenderTarget and setRenderTargets find the view through this number. For a depth record
  // the same field counts in the other heap, so a record must be used with the kind of view it was
  // last given.
  record.viewSlot = slot;
}

void D3D12GraphicsWrapper::createDepthStencilView(Texture& record, int32_t slot) {
  D3D12_DEPTH_STENCIL_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_D16_UNORM;
  desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  device.device->CreateDepthStencilView(record.resource.get(), &desc, dsvHandle(slot));
  record.viewSlot = slot;
}

// The tracked state is the one the resource will have at this point of the command list, not what
// the GPU has reached. Records must therefore be used in recording order, and two copies of a
// record would drift apart.
void D3D12GraphicsWrapper::transitionTexture(Texture& record, D3D12_RESOURCE_STATES state) {
  // A transition whose two states are equal is invalid to the platform, so it is skipped here.
  if (!record.resource || record.state == state) return;
  device.directWrapper->transition(record.resource, record.state, state);
  record.state = state;
}

// Gathers the needed transitions into one ResourceBarrier call, which is cheaper than one call for
// each. Null and empty records are passed over.
void D3D12GraphicsWrapper::transitionTextures(const KUtils::Table<Texture*, 100>& list, D3D12_RESOURCE_STATES state) {
  std::vector<D3D12_RESOURCE_BARRIER> barriers;
  for (Texture* record : list) {
    if (!record || !record->resource || record->state == state) continue;
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {record->resource.get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, record->state, state};
    barriers.push_back(barrier);
    // Updated inside the loop, so a record listed twice already shows the new state the second
    // time and gets a single barrier.
    record->state = state;
  }
  if (!barriers.empty()) commandList()->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
}

// The platform requires the render-target state for the clear, so the transition comes first and
// the record stays in that state.
void D3D12GraphicsWrapper::clearRenderTarget(Texture& record, const float colour[4]) {
  transitionTexture(record, D3D12_RESOURCE_STATE_RENDER_TARGET);
  commandList()->ClearRenderTargetView(rtvHandle(record.viewSlot), colour, 0, nullptr);
}

// Records no transition: the depth buffer must already be in the depth-write state, as
// createDepthBuffer leaves it.
void D3D12GraphicsWrapper::clearDepthBuffer(const Texture& record, float depth) {
  commandList()->ClearDepthStencilView(dsvHandle(record.viewSlot), D3D12_CLEAR_FLAG_DEPTH, depth, 0, 0, nullptr);
}

// Binds the colour targets in list order, so entry 0 becomes output 0 of the pixel shader. Unlike
// createSRVs, the list must hold no null entries. Colour records are moved to the render-target
// state; the depth record's state is left alone.
void D3D12GraphicsWrapper::setRenderTargets(const KUtils::Table<Texture*, 100>& colour, const Texture* depth) {
  std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> handles;
  for (Texture* record : colour) {
    transitionTexture(*record, D3D12_RESOURCE_STATE_RENDER_TARGET);
    handles.push_back(rtvHandle(record->viewSlot));
  }
  const D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = depth ? dsvHandle(depth->viewSlot) : D3D12_CPU_DESCRIPTOR_HANDLE{};
  // FALSE says that each handle stands for itself, so the targets' slots need not lie next to each
  // other in the heap.
  commandList()->OMSetRenderTargets(static_cast<UINT>(handles.size()), handles.data(), FALSE,
                                    depth ? &depthHandle : nullptr);
}

// Both records stay in their copy states afterwards, and the next use has to transition them
// again. Both resources must exist, since their descriptions are read.
void D3D12GraphicsWrapper::copyTexture(Texture& source, Texture& destination) {
  transitionTexture(source, D3D12_RESOURCE_STATE_COPY_SOURCE);
  transitionTexture(destination, D3D12_RESOURCE_STATE_COPY_DEST);
  const D3D12_RESOURCE_DESC sourceDesc = source.resource->GetDesc();
  const D3D12_RESOURCE_DESC destinationDesc = destination.resource->GetDesc();
  if (sourceDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER &&
      destinationDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // Buffers have no subresources to name: their common bytes are copied.
    commandList()->CopyBufferRegion(destination.resource.get(), 0, source.resource.get(), 0,
                                    std::min(sourceDesc.Width, destinationDesc.Width));
    return;
  }
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = source.resource.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  from.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = destination.resource.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  to.SubresourceIndex = 0;
  // Without a source box the whole of subresource 0 is copied to the destination's origin, so the
  // destination must be at least as large and of a compatible format.
  commandList()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
}

// Describes a pass with at most two root parameters, a descriptor table and root constants, plus
// static samplers. The description is written as version 1.1, and the serializer converts it when
// the device supports only 1.0.
ComPtr<ID3D12RootSignature> D3D12GraphicsWrapper::createPassRootSignature(const RenderPassDesc& description) {
  ID3D12Device* d3d = device.device.get();
  D3D12_FEATURE_DATA_ROOT_SIGNATURE version{D3D_ROOT_SIGNATURE_VERSION_1_1};
  if (FAILED(d3d->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &version, sizeof(version))))
    version.HighestVersion = D3D_ROOT_SIGNATURE_VERSION_1_0;

  std::vector<D3D12_DESCRIPTOR_RANGE1> ranges;
  // Each range starts where the one before it ended, so the order of the calls below fixes the
  // table's layout. With 2 textures, 1 constant buffer and 1 structured buffer, the slots are 0
  // and 1, then 2, then 3.
  const auto addRange = [&ranges](D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count, UINT space) {
    ranges.push_back({type, count, 0, space, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND});
  };
  // Textures and structured buffers both start at register t0 and are kept apart by their register
  // space, 0 and 1.
  if (description.srvCount >= 1) addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, description.srvCount, 0);
  if (description.constantBufferSizes.count() >= 1)
    addRange(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, static_cast<UINT>(description.constantBufferSizes.count()), 1);
  if (description.structuredBufferCount >= 1)
    addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, description.structuredBufferCount, 1);
  if (description.uavOutputs && description.outputFormats.count() >= 1)
    addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, static_cast<UINT>(description.outputFormats.count()), 0);

  // The platform refuses a descriptor table without ranges: a pass with no
  // descriptors has no table, and its root constants are parameter 0.
  std::array<D3D12_ROOT_PARAMETER1, 2> parameters{};
  UINT parameterCount = 0;
  if (!ranges.empty()) {
    D3D12_ROOT_PARAMETER1& table = parameters[parameterCount++];
    table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    // The table keeps a pointer into `ranges`, so nothing may be added to that vector until the
    // signature is serialized.
    table.DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()};
    table.ShaderVisibility = description.visibility;
  }
  if (description.rootConstantCount >= 1) {
    D3D12_ROOT_PARAMETER1& constants = parameters[parameterCount++];
    constants.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    // The constants sit at register b0 of space 0; the constant buffer views above use space 1 and
    // so do not collide with them.
    constants.Constants = {0, 0, description.rootConstantCount};
    constants.ShaderVisibility = description.visibility;
  }
  std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
  for (int32_t i = 0; i < description.samplers.count(); ++i) {
    const auto& [filter, address] = description.samplers[i];
    // The sampler's position in the list is its register, s0, s1 and so on, and one address mode
    // serves all three axes.
    samplers.push_back({filter, address, address, address, 0.0f, 0, D3D12_COMPARISON_FUNC_NEVER,
                        D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK, 0.0f, D3D12_FLOAT32_MAX, static_cast<UINT>(i), 0,
                        description.visibility});
  }
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{};
  // The input-layout flag set below is needed by the vertex layout of createGraphicsPipeline;
  // compute passes share this builder.
  desc.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  desc.Desc_1_1 = {parameterCount, parameters.data(), static_cast<UINT>(samplers.size()), samplers.data(),
                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3DBlob> error;
  HRESULT hr = D3DX12SerializeVersionedRootSignature(&desc, version.HighestVersion, blob.put(), error.put());
  if (FAILED(hr) && error) logError("%s", blobToString(error.detach()).ptr());
  // Serializing can fail with or without a message, so the decision rests on the missing blob;
  // E_POINTER covers a success code that came without one.
  if (!blob) throw HrException(FAILED(hr) ? hr : E_POINTER);
  ComPtr<ID3D12RootSignature> rootSignature;
  hr = d3d->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(rootSignature.put()));
  if (FAILED(hr)) throw HrException(hr);
  return rootSignature;
}

// The shader bytes are only read during the call. The root signature is made first because the
// pipeline state is compiled against it; both end up in the returned pass, and failure in either
// throws.
RenderPass D3D12GraphicsWrapper::createGraphicsPipeline(const void* vertexShader, size_t vertexShaderSize,
                                                        const void* pixelShader, size_t pixelShaderSize,
                                                        const D3D12_VERTEX_BUFFER_VIEW* vertexBufferView,
                                                        const D3D12_INDEX_BUFFER_VIEW* indexBufferView,
                                                        const RenderPassDesc& description) {
  RenderPass pass(*this, vertexBufferView, indexBufferView, description.srvCount, description.rootConstantCount,
                  description.constantBufferSizes, static_cast<uint32_t>(description.outputFormats.count()),
                  description.structuredBufferCount, description.topology, description.depth);
  pass.rootSignature = createPassRootSignature(description);

  // A vertex is three position floats and two texture floats. The second element starts at byte
  // 12, after 3 * 4 bytes, and the vertex buffer view must use a matching stride.
  const D3D12_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
  };
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = pass.rootSignature.get();
  desc.VS = {vertexShader, vertexShaderSize};
  desc.PS = {pixelShader, pixelShaderSize};
  // Blending is off, so each target simply receives the shader's output in all channels.
  for (D3D12_RENDER_TARGET_BLEND_DESC& target : desc.BlendState.RenderTarget) {
    target = {FALSE,
              FALSE,
              D3D12_BLEND_ONE,
              D3D12_BLEND_ZERO,
              D3D12_BLEND_OP_ADD,
              D3D12_BLEND_ONE,
              D3D12_BLEND_ZERO,
              D3D12_BLEND_OP_ADD,
              D3D12_LOGIC_OP_NOOP,
              D3D12_COLOR_WRITE_ENABLE_ALL};
  }
  // All bits are set because a mask of 0 would discard every sample.
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState = {D3D12_FILL_MODE_SOLID,
                          D3D12_CULL_MODE_BACK,
                          FALSE,
                          0,
                          0.0f,
                          0.0f,
                          TRUE,
                          FALSE,
                          FALSE,
                          0,
                          D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF};
  // Without depth the zeroed state leaves the depth and stencil tests off and the depth format
  // unknown, so no depth target is expected.
  if (description.depth) {
    const D3D12_DEPTH_STENCILOP_DESC keep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                          D3D12_COMPARISON_FUNC_ALWAYS};
    desc.DepthStencilState = {TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_LESS, FALSE, 0xFF, 0xFF, keep,
                              keep};
    desc.DSVFormat = DXGI_FORMAT_D16_UNORM;
  }
  desc.InputLayout = {layout, 2};
  desc.PrimitiveTopologyType = description.topologyType;
  desc.NumRenderTargets = static_cast<UINT>(description.outputFormats.count());
  // The platform's array has room for eight formats, hence the second bound.
  for (int32_t i = 0; i < description.outputFormats.count() && i < 8; ++i)
    desc.RTVFormats[i] = description.outputFormats[i];
  desc.SampleDesc = {1, 0};
  if (const HRESULT hr = device.device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(pass.pipelineState.put()));
      FAILED(hr))
    throw HrException(hr);
  return pass;
}

// Builds the pass like createGraphicsPipeline, but with a compute stage and no vertex or index
// buffers. Failure throws.
RenderPass D3D12GraphicsWrapper::createUpscaleComputePass(const RenderPassDesc& description) {
  RenderPass pass(*this, description.srvCount, description.rootConstantCount, description.constantBufferSizes,
                  static_cast<uint32_t>(description.outputFormats.count()), description.structuredBufferCount);
  pass.rootSignature = createPassRootSignature(description);
  // `desc.CS` only points at these bytes, so the string must stay alive and unchanged until the
  // pipeline state has been created.
  const std::string program = upscaleKernelToken();
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = pass.rootSignature.get();
  desc.CS = {program.data(), program.size() + 1};
  if (const HRESULT hr = device.device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pass.pipelineState.put()));
      FAILED(hr))
    throw HrException(hr);
  return pass;
}

}  // namespace kldx
