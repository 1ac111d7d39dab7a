/*
 * Makes each device's objects for a sky bake and records the compute dispatch that writes the sky
 * texture. Until createResources has succeeded there are no device objects and record does
 * nothing. Sky parameters go into the upload buffer, are copied on the command list to the
 * default-heap buffer, and reach the shader as its constant buffer beside the model table.
 * `readable` carries the texture's state from one recorded bake to the next, so the lists must run
 * in the order they were recorded.
 */
#include "sky_bake.h"

#include <bit>
#include <numbers>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

constexpr uint32_t kModelDimensions[] = {275, 205, 292};

// Both parameter buffers are made here with one size because record copies the whole resource from
// one to the other. 768 is the 672 parameter bytes rounded up to the 256-byte multiple that
// constant buffers are sized in. `out` may end up null, and record then skips the device.
void makeDataBuffer(ComPtr<ID3D12Resource>& out, const RenderDevice& device, D3D12_HEAP_TYPE type, const char* name) {
  out.reset();
  createBufferResource(out, device, kSkyBakeDataBytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                       heapProperties(type, device.nodeMask));
  if (out) setResourceName(out, "", name);
}

ComPtr<ID3D12DescriptorHeap> makeTextureHeap(RenderDevice& device, ID3D12Resource* texture) {
  const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                        D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, device.nodeMask};
  ComPtr<ID3D12DescriptorHeap> heap;
  // A failed heap comes back null, and record throws for such a device instead of skipping it.
  if (FAILED(device.device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())))) return {};
  // With a null description the view takes the texture's own format and its first mip level.
  device.device->CreateUnorderedAccessView(texture, nullptr, nullptr, heap->GetCPUDescriptorHandleForHeapStart());
  return heap;
}

// Recorded work may still read the objects a remake replaces: the device's
// direct wrapper keeps them until that work is done.
void holdWhileInUse(const SkyBakeDeviceObjects& objects, CommandWrapper& wrapper) {
  if (objects.modelTable.buffer) wrapper.holdBuffer(objects.modelTable.buffer, 0);
  for (const ComPtr<ID3D12Resource>& r : {objects.texture, objects.dataGpu, objects.dataCpu}) {
    if (r) wrapper.holdResource(r, 0);
  }
  if (objects.heap) wrapper.holdResource(objects.heap, 0);
}

}  // namespace

std::span<const uint32_t> skyModelTable() {
  // Built on the first call and kept for the rest of the program, so the returned span stays
  // valid.
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> words(kSkyModelTableWords, 0);
    std::copy(std::begin(kModelDimensions), std::end(kModelDimensions), words.begin());
    constexpr float kHalfDegree = std::numbers::pi_v<float> / 360.0f;
    for (uint32_t i = 0; i < kModelDimensions[0]; ++i) {
      // pi / 360 is half a degree in radians: index 0 gives -1 degree, index 2 gives 0 and the
      // last index, 274, gives 136 degrees.
      const float elevation = (static_cast<float>(i) - 2.0f) * kHalfDegree;
      words[std::size(kModelDimensions) + i] = std::bit_cast<uint32_t>(elevation);
    }
    return words;
  }();
  return table;
}

void SkyBake::releaseTexture() {
  if (slot_ >= 0) textures_.releaseTexture(slot_);
  // Resetting the slot makes a second call harmless, as when the destructor follows a
  // createResources that failed.
  slot_ = -1;
}

void SkyBake::createResources(std::span<RenderDevice* const> devices) {
  releaseTexture();
  // This has to come before the clear below, which drops the references held here.
  for (size_t i = 0; i < devices_.size() && i < devices.size(); ++i) {
    holdWhileInUse(devices_[i], *devices[i]->directWrapper);
  }
  devices_.clear();
  std::vector<ComPtr<ID3D12Resource>> perDevice;
  slot_ = textures_.createTexture(kSkyBakeResolution, kSkyBakeResolution, 4, 32, true, perDevice);
  // On failure `devices_` is already empty, so record has nothing to loop over.
  if (slot_ < 0 || perDevice.size() != devices.size()) {
    releaseTexture();
    return;
  }
  const std::span<const uint32_t> table = skyModelTable();
  devices_.resize(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    RenderDevice& device = *devices[i];
    SkyBakeDeviceObjects& objects = devices_[i];
    objects.texture = perDevice[i];
    objects.heap = makeTextureHeap(device, objects.texture.get());
    device.uploadBuffer(objects.modelTable, table.data(), static_cast<int32_t>(table.size()), sizeof(uint32_t),
                        "Sky Model", nullptr);
    makeDataBuffer(objects.dataGpu, device, D3D12_HEAP_TYPE_DEFAULT, "SkyBake Data GPU");
    makeDataBuffer(objects.dataCpu, device, D3D12_HEAP_TYPE_UPLOAD, "SkyBake Data CPU");
  }
}

void SkyBake::record(const void* skyParameters, std::span<RenderDevice* const> devices) {
  for (size_t i = 0; i < devices.size() && i < devices_.size(); ++i) {
    SkyBakeDeviceObjects& objects = devices_[i];
    if (!objects.texture || !objects.dataCpu || !objects.dataGpu || !objects.modelTable.buffer) continue;
    RenderDevice& device = *devices[i];
    CommandWrapper& wrapper = *device.directWrapper;
    fillBuffer(objects.dataCpu, skyParameters, kSkyParameterBytes);
    wrapper.copyResource(objects.dataGpu, objects.dataCpu);

    const ComputeShaderPass& pass = device.passes[DevicePass::SkyBake];
    // Unlike the objects tested above, a missing pipeline, root signature or heap ends the whole
    // bake with an exception; devices earlier in the order have recorded theirs by then.
    if (!pass.pipelineState() || !pass.rootSignature() || !objects.heap) throw ComError(E_POINTER);
    // The last bake left the texture for shader reads (below); the
    // dispatch writes it through its unordered-access view.
    if (objects.readable) wrapper.transition(objects.texture, kSkyTextureRead, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    ID3D12GraphicsCommandList* list = wrapper.list();
    list->SetPipelineState(pass.pipelineState().get());
    list->SetComputeRootSignature(pass.rootSignature().get());
    ID3D12DescriptorHeap* heaps[] = {objects.heap.get()};
    // This replaces the heaps bound on the device's direct list, so a later pass on that list has
    // to bind its own again, as bindRayTracingState does.
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootDescriptorTable(0, objects.heap->GetGPUDescriptorHandleForHeapStart());
    list->SetComputeRootShaderResourceView(1, objects.modelTable.buffer->resource->GetGPUVirtualAddress());
    list->SetComputeRootConstantBufferView(2, objects.dataGpu->GetGPUVirtualAddress());
    // 768 / 8 gives 96 by 96 groups, one thread per texel.
    list->Dispatch(kSkyBakeGroups, kSkyBakeGroups, 1);
    wrapper.uavBarrier(objects.texture);
    // The frame's rays sample the sky through its shader resource view.
    wrapper.transition(objects.texture, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kSkyTextureRead);
    objects.readable = true;
  }
}

}  // namespace kldx
