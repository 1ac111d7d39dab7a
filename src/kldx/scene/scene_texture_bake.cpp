// The scene's texture bake pass: the bake export writes the device's bake
// target, which the scene's views expose while the bake runs.
#include <bit>

#include "gpu/texture_bake_kernel.h"
#include "kldx/render_device.h"
#include "kldx/scene/scene.h"

namespace kldx {

namespace {

// Every device's views again, so the bake target view follows the target.
void rewriteSceneViews(Scene& scene) {
  for (size_t i = 0; i < scene.devices.size(); ++i) {
    const auto device = static_cast<int32_t>(i);
    // The descriptor size is a property of each device, so it is asked for per device.
    const UINT increment =
        scene.devices[i]->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    scene.writeFrameBufferViews(device, scene.deviceData[i].sceneHeap->GetCPUDescriptorHandleForHeapStart(),
                                increment);
  }
}

}  // namespace

DispatchConstants Scene::textureBakeConstants(const TextureBakeWords& words) const {
  namespace shaders = gpu::shaders;
  DispatchConstants c = getDefaultDispatchConstants();
  c.at(12) = static_cast<uint32_t>(hubData.shadingGraphManager->slotsPerThreadTimes32());
  c.at(shaders::kBakeSourceKey) = static_cast<uint32_t>(words.sourceKey);
  c.at(shaders::kBakeKind) = static_cast<uint32_t>(words.kind);
  c.at(shaders::kBakeWidth) = words.width;
  c.at(shaders::kBakeHeight) = words.height;
  for (size_t i = 0; i < words.rectangle.size(); ++i) {
    // Constants are addressed in bytes, so element 2 lands at kBakeRectangle + 8, its bit pattern
    // kept rather than converted.
    c.at(shaders::kBakeRectangle + 4 * i) = std::bit_cast<uint32_t>(words.rectangle[i]);
  }
  c.at(shaders::kBakeGraphOffset) = static_cast<uint32_t>(words.graphOffset);
  c.at(shaders::kBakeResultSlot) = static_cast<uint32_t>(words.resultSlot);
  return c;
}

void Scene::runTextureBake(const DispatchConstants& constants, std::span<const ComPtr<ID3D12Resource>> targets) {
  // Target i belongs to device i, so there may be fewer targets than devices but not more.
  if (sceneState != kUsable || targets.empty() || targets.size() > devices.size()) return;
  writeDispatchConstants(constants, false);
  DispatchDesc desc;
  desc.width = static_cast<int32_t>(constants.at(gpu::shaders::kBakeWidth));
  desc.height = static_cast<int32_t>(constants.at(gpu::shaders::kBakeHeight));
  std::vector<int32_t> rows;
  for (size_t i = 0; i < targets.size(); ++i) {
    deviceData[i].outputs.bakeTarget = targets[i];
    desc.devices.push_back(static_cast<int32_t>(i));
    // Each device gets the full height, not a share: two targets of height 512 give rows {512,
    // 512}.
    rows.push_back(desc.height);
  }
  // Has to follow the assignment of the targets and precede the dispatch, or the rays would write
  // through views made before the targets were set.
  rewriteSceneViews(*this);
  dispatchRays(desc, kRayGenBakeTexture, false, rows);
  for (size_t i = 0; i < targets.size(); ++i) {
    CommandWrapper& wrapper = *devices[i]->directWrapper;
    // The caller must hand the targets over in the unordered access state; they come back
    // readable.
    wrapper.transition(targets[i], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_GENERIC_READ);
    wrapper.execute();
  }
  // Waiting starts only once every device has its work submitted, so the devices run side by side.
  // The references below may go only after it, as D3D12 does not keep a resource alive for the
  // GPU.
  for (size_t i = 0; i < targets.size(); ++i) devices[i]->directWrapper->waitIdle();

  // Released before the views are written again, so that the heaps no longer describe the bake
  // targets once this returns.
  for (size_t i = 0; i < targets.size(); ++i) deviceData[i].outputs.bakeTarget.reset();
  copyDispatchConstants(false);
  rewriteSceneViews(*this);
}

}  // namespace kldx
