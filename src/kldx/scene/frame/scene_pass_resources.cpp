/*
 * Collects what one device's compute passes need from the scene's records, and checks at compile
 * time that those records match the constants the passes' programs are built with. It creates
 * nothing: the heaps and feedback buffers come from SceneDeviceData, which SceneDescriptors fills,
 * and the other buffers from SceneDeviceResources. The device count decides the rest, with the
 * peer view set for exactly two devices and the ReGIR fields for exactly one.
 */
#include "scene_pass_resources.h"

#include <cstddef>

#include "gpu/device_pass_kernels.h"
#include "gpu/lights/light_sampling.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/scene/records/per_frame_data.h"
#include "kldx/scene/records/scene_devices.h"
#include "vendor/rtxdi.h"

namespace kldx {

// The device passes' programs read these records at these places.
static_assert(offsetof(PerFrameData, frameIndex) == gpu::shaders::kFrameIndexOffset);
static_assert(offsetof(PerFrameData, gpuLights) == gpu::shaders::kFrameLightCountOffset);
static_assert(offsetof(PerFrameData, infiniteLights) == gpu::shaders::kFrameInfiniteLightsOffset);
// The camera is nested in the frame record, so the two offsets add up to the place the program
// reads.
static_assert(offsetof(PerFrameData, camera) + offsetof(CameraRecord, renderWidth) ==
              gpu::shaders::kFrameRenderWidthOffset);
static_assert(offsetof(PerFrameData, camera) + offsetof(CameraRecord, renderHeight) ==
              gpu::shaders::kFrameRenderHeightOffset);
static_assert(sizeof(HLSLInstanceData) == 212);
// Only the sizes are compared, so reordering fields of equal size would pass unnoticed.
static_assert(sizeof(GPULight) == sizeof(gpu::shaders::LightRecord));
static_assert(gpu::shaders::kPresampleTileSize == rtxdi::Context::kLocalLightTileSize);
static_assert(gpu::shaders::kPresampleTileCount == rtxdi::Context::kLocalLightTileCount);
static_assert(gpu::shaders::kRegirFirstSlot ==
              rtxdi::Context::kLocalLightTileSize * rtxdi::Context::kLocalLightTileCount +
                  rtxdi::Context::kEnvironmentTileSize * rtxdi::Context::kEnvironmentTileCount);

// Fetch this again after a heap rebuild, which replaces the heaps and can replace the feedback
// buffers named here.
DevicePassResources scenePassResources(const SceneDevices& devices, size_t device) {
  DevicePassResources r;
  if (device >= devices.deviceData.size() || device >= devices.deviceResources.size()) return r;
  const SceneDeviceData& data = devices.deviceData[device];
  const SceneDeviceResources& own = devices.deviceResources[device];
  r.heap = data.sceneHeap.get();
  r.samplerHeap = data.samplerHeap.get();
  r.minMip = data.minMipGpu.getResource().get();
  r.minMipReadback = data.minMipReadback.getResource().get();
  // Rounds up to groups of 32 elements: 500 elements give 531 / 32 = 16 groups, and 0 give none.
  r.minMipGroups = static_cast<uint32_t>((devices.minMipElementCount + 31) / 32);
  r.pathSpace = own.pathSpaceHashMapCounter.get();
  r.pathSpaceReadback = own.exchangeReadback.get();
  r.send = own.pathSpaceHashPackLocal.get();
  r.receive = own.pathSpaceHashPackRemote.get();
  r.scratch = own.pathSpaceHashMapC.get();
  // The buffer's width is in bytes, so 2400 bytes hold 100 entries of 24.
  if (own.pathSpaceHashMapC) r.pathSpaceCapacity = own.pathSpaceHashMapC->GetDesc().Width / 24;
  // The other device's receive list lives in its heap; its record keeps
  // this device's view of it.
  if (devices.deviceResources.size() == 2) {
    // With two devices, 1 - device swaps 0 and 1; the range check above keeps the index valid.
    r.peerReceive = devices.deviceResources[1 - device].pathSpaceHashPackPeerView.get();
  }
  r.presampling = own.rtxdiPresampling.get();
  r.presampleSizes = {rtxdi::Context::kLocalLightTileSize, rtxdi::Context::kLocalLightTileCount};
  // The kit presamples ReGIR in onion mode for a scene of one device only.
  if (devices.deviceResources.size() == 1) {
    r.regirMode = 2;
    r.onionCells = rtxdi::Context::kOnionCellCount;
    r.lightsPerCell = rtxdi::Context::kLightsPerCell;
  }
  return r;
}

}  // namespace kldx
