// The scene's texture bake pass: the bake export writes the device's bake
// target, which the scene's views expose while the bake runs.
#include <bit>
#include <cstring>

#include "gpu/textures/texture_bake_kernel.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/services/scene_services.h"
#include "scene_texture_bakes.h"
#include "scene_textures_adapter.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_node.h"

namespace kldx {

namespace {

// Every device's views again, so the bake target view follows the target.
void rewriteSceneViews(const SceneDevices& devices, SceneDescriptors& descriptors) {
  for (size_t i = 0; i < devices.devices.size(); ++i) {
    const auto device = static_cast<int32_t>(i);
    // The increment is asked of each device, since descriptor sizes may differ between adapters.
    const UINT increment =
        devices.devices[i]->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    descriptors.writeFrameBufferViews(device, devices.deviceData[i].sceneHeap->GetCPUDescriptorHandleForHeapStart(),
                                      increment);
  }
}

// The texels of device 0's `texture` as the copy footprint lays them out;
// `rowPitch` receives the footprint's row pitch in 32-bit values, 0 when
// no read-back buffer could be made (the pixels then stay empty).
void readBakedTexels(RenderDevice& device, const ComPtr<ID3D12Resource>& texture, KUtils::SharedArray<int32_t>& pixels,
                     int32_t& rowPitch) {
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT rowCount = 0;
  UINT64 rowSize = 0, totalBytes = 0;
  // D3D12 pads each row's pitch to a multiple of 256 bytes. At 16 bytes a texel, 100 texels take
  // 1600 bytes but the pitch is 1792, so rowPitch becomes 448 values rather than 400.
  device.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rowCount, &rowSize, &totalBytes);
  ComPtr<ID3D12Resource> buffer;
  createBufferResource(buffer, device, totalBytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       heapProperties(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
  if (!buffer) {
    rowPitch = 0;
    return;
  }
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = buffer.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  CommandWrapper& wrapper = *device.directWrapper;
  // No barrier is needed first: runTextureBake leaves its targets in generic read, which includes
  // the copy source state.
  wrapper.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  rowPitch = static_cast<int32_t>(footprint.Footprint.RowPitch / 4);
  wrapper.execute();
  // The copy has to be finished on the GPU before the buffer is mapped, or the CPU would read
  // stale bytes.
  wrapper.waitIdle();

  void* mapped = nullptr;
  const HRESULT hr = buffer->Map(0, nullptr, &mapped);
  // The pitch is already set here, so a nonzero rowPitch alone does not show that texels were
  // read; pixels stays empty.
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::SceneTextureBakes::bakeTexture", __LINE__);
    return;
  }
  // Rounds the bytes up to whole 32-bit values. The last row carries no padding, so the total can
  // be less than pitch times height: two rows of 1600 bytes at pitch 1792 give 3392 bytes, or 848
  // values.
  pixels.allocate(static_cast<int32_t>((totalBytes + 3) / 4));
  if (pixels.data()) std::memcpy(pixels.data(), mapped, static_cast<size_t>(totalBytes));
  buffer->Unmap(0, nullptr);
}

}  // namespace

DispatchConstants SceneTextureBakes::textureBakeConstants(const TextureBakeWords& words) const {
  namespace shaders = gpu::shaders;
  // Works on a copy of the defaults and uploads nothing; the caller passes the result to
  // writeDispatchConstants.
  DispatchConstants c = constants_.getDefaultDispatchConstants();
  c.at(12) = static_cast<uint32_t>(hub_.shadingGraphManager->slotsPerThreadTimes32());
  c.at(shaders::kBakeSourceKey) = static_cast<uint32_t>(words.sourceKey);
  c.at(shaders::kBakeKind) = static_cast<uint32_t>(words.kind);
  c.at(shaders::kBakeWidth) = words.width;
  c.at(shaders::kBakeHeight) = words.height;
  for (size_t i = 0; i < words.rectangle.size(); ++i) {
    // Entry i goes to kBakeRectangle + 4 * i, so entry 3 lands 12 past the first. bit_cast keeps
    // the bit pattern, where a numeric cast would change the value.
    c.at(shaders::kBakeRectangle + 4 * i) = std::bit_cast<uint32_t>(words.rectangle[i]);
  }
  c.at(shaders::kBakeGraphOffset) = static_cast<uint32_t>(words.graphOffset);
  c.at(shaders::kBakeResultSlot) = static_cast<uint32_t>(words.resultSlot);
  return c;
}

// The bake's constants must have been written before this call, because the dispatch uses whatever
// was written last.
void SceneTextureBakes::runTextureBake(std::span<const ComPtr<ID3D12Resource>> targets) {
  // Target i belongs to device i, so more targets than devices would index past the device list.
  if (!health_.usable() || targets.empty() || targets.size() > devices_.devices.size()) return;
  DispatchDesc desc;
  std::vector<int32_t> rows;
  for (size_t i = 0; i < targets.size(); ++i) {
    const D3D12_RESOURCE_DESC target = targets[i]->GetDesc();
    // The dispatch has a single width and height, which end up as those of the last target, so the
    // targets must share one size. bakeTexture gets them all from one createTexture call.
    desc.width = static_cast<int32_t>(target.Width);
    desc.height = static_cast<int32_t>(target.Height);
    devices_.deviceData[i].outputs.bakeTarget = targets[i];
    desc.devices.push_back(static_cast<int32_t>(i));
    rows.push_back(desc.height);
  }
  // The views are written after the targets are set and before the dispatch, since the shader
  // reaches its target through them.
  rewriteSceneViews(devices_, descriptors_);
  rayDispatch_.dispatchRays(desc, kRayGenBakeTexture, false, rows);
  for (size_t i = 0; i < targets.size(); ++i) {
    CommandWrapper& wrapper = *devices_.devices[i]->directWrapper;
    wrapper.transition(targets[i], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_GENERIC_READ);
    wrapper.execute();
  }
  // Work is submitted to every device before the first wait, so the devices bake side by side. The
  // wait must come before the targets are dropped and the views rewritten, which the GPU may still
  // be using.
  for (size_t i = 0; i < targets.size(); ++i) devices_.devices[i]->directWrapper->waitIdle();

  for (size_t i = 0; i < targets.size(); ++i) devices_.deviceData[i].outputs.bakeTarget.reset();
  constants_.copyDispatchConstants(false);
  // With bakeTarget empty again, this second rewrite takes the baked textures out of the scene's
  // views.
  rewriteSceneViews(devices_, descriptors_);
}

// Creates one texture per device, bakes into them, optionally reads back the first and then hands
// the slot over as a handle.
TextureHandle SceneTextureBakes::bakeTexture(TextureHandle& result, const ShadingGraph* graph,
                                             const ShadingNode* output, const TextureBakeParams& params,
                                             KUtils::SharedArray<int32_t>* pixels, int32_t* rowPitch) {
  if (pixels) pixels->release();
  // Old outputs are cleared first, so each early return below leaves an empty handle and no texels
  // from an earlier bake.
  result = TextureHandle{};
  SceneTextures* textures = hub_.textureManager;
  if (!graph || !output || !textures || devices_.devices.empty()) return result;

  const TextureBakeWords words{0x7FFFFFFF,
                               params.firstMap ? kBakeKindFirstMap : kBakeKindOtherMap,
                               params.width,
                               params.height,
                               params.rectangle,
                               graph->streamStart,
                               output->resultSlot};
  constants_.writeDispatchConstants(textureBakeConstants(words), false);
  std::vector<ComPtr<ID3D12Resource>> perDevice;
  const int32_t slot = textures->createTexture(params.width, params.height, 4, 32, true, perDevice);
  if (slot == -1) return result;
  // Every device bakes its own copy, so the handle is whole on each; the
  // texels are read back from the first.
  if (perDevice.empty() || perDevice.size() > devices_.devices.size()) {
    // The slot exists by now and holds the reference creation gave, which has to be given back
    // before leaving.
    textures->releaseTexture(slot);
    return result;
  }
  runTextureBake(perDevice);
  if (pixels) {
    int32_t pitch = 0;
    // Relies on runTextureBake having waited for the device and left the texture readable.
    readBakedTexels(*devices_.devices[0], perDevice[0], *pixels, pitch);
    if (rowPitch) *rowPitch = pitch;
  }
  result = takeTextureReference(*textures, slot);
  return result;
}

}  // namespace kldx
