// The first 355 descriptors of every device's scene heap: the scene's
// buffers, textures and structures at the registers the shaders read them
// from.
#include <algorithm>
#include <atomic>

#include "gpu/path/path_fog.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/material_records/material_records.h"
#include "kldx/d3d/render_device.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/frame/light_power_maps.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/services/scene_services.h"
#include "vendor/rtxdi.h"

namespace kldx {

namespace {

// Fills the fixed front part of each device's scene heap, where a view's position decides which
// register sees it. fillSceneDescriptors walks the devices: writeFrameBufferViews covers slots 0
// to 43 and 354, writeFixedViews the range from 44 to 353. Both write through ViewWriter, which
// moves on one slot per view, so a view added or dropped in the middle shifts the ones after it.
// setFrameSlot repeats just the frame part when the two frame sets swap roles. The geometry and
// hair blocks start at offsets that writeFixedViews stores, so a fill has to come before the
// functions that write those blocks later.
constexpr int32_t kGeometryBlockOffset = 124;
// Directly follows the eight geometry slots, 124 + 8 = 132, so it has to move if that block grows.
constexpr int32_t kHairBlockOffset = 132;
// One constant view, three lists, three base mesh views, two work views and six arrays of 32
// objects: 1 + 3 + 3 + 2 + 192 = 201.
constexpr int32_t kHairBlockSize = 201;
// Serves as the spacing of the arrays as well as the object limit: array k begins k * 32 slots
// after the first, however many objects are present.
constexpr int32_t kHairBatchSize = 32;
// This many matte slots are written even when fewer elements exist, which keeps the fog view
// behind them at 353.
constexpr size_t kMatteElementViews = 16;
// The heap offset of the Background output's view.
constexpr SIZE_T kBackgroundView = 354;

// Writes views at consecutive slots of one device's heap.
class ViewWriter {
 public:
  // The handle is taken by value, so the caller's own handle stays where it was and can be offset
  // again afterwards.
  ViewWriter(ComPtr<ID3D12Device> device, D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT increment)
      : device_(std::move(device)), handle_(handle), increment_(increment) {}

  // Returns the live position, which moves with each view. A caller that wants to come back to a
  // slot has to copy it first.
  D3D12_CPU_DESCRIPTOR_HANDLE& handle() { return handle_; }
  UINT increment() const { return increment_; }
  // Passes over slots without writing them, so they keep the descriptors they held.
  void skip(int32_t count) { handle_.ptr += static_cast<SIZE_T>(count) * increment_; }

  // D3D12 wants a null resource for this view type and takes the structure from the address in the
  // description; address 0 gives a null structure. The call goes straight to the device, so the
  // method moves the handle itself, while the other view methods hand the handle's address to a
  // helper.
  void accelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS address) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    desc.RaytracingAccelerationStructure.Location = address;
    device_->CreateShaderResourceView(nullptr, &desc, handle_);
    skip(1);
  }
  void constants(const ComPtr<ID3D12Resource>& resource, uint32_t bytes) {
    createConstantBufferView(device_, &handle_, increment_, resource, bytes);
  }
  void structuredSrv(const ComPtr<ID3D12Resource>& resource, int64_t count, uint32_t stride) {
    createStructuredBufferSRV(device_, &handle_, increment_, resource, elements(count), stride, 0);
  }
  void structuredUav(const ComPtr<ID3D12Resource>& resource, int64_t count, uint32_t stride) {
    createStructuredBufferUAV(device_, &handle_, increment_, resource, elements(count), stride, 0);
  }
  void typedSrv(const ComPtr<ID3D12Resource>& resource, int64_t count, DXGI_FORMAT format) {
    createTypedBufferSRV(device_, &handle_, increment_, resource, elements(count), format, 0);
  }
  void typedUav(const ComPtr<ID3D12Resource>& resource, int64_t count, DXGI_FORMAT format) {
    createTypedBufferUAV(device_, &handle_, increment_, resource, elements(count), format, 0);
  }
  // A reference's own count and stride; a stride of 0 reads as 4.
  void structuredSrv(const GpuTable& table) {
    structuredSrv(table.buffer.getResource(), table.count, strideOf(table.stride));
  }
  void structuredUav(const GpuTable& table) {
    structuredUav(table.buffer.getResource(), table.count, strideOf(table.stride));
  }
  void structuredUav(const RawGpuBuffer& buffer) {
    structuredUav(buffer.resource, buffer.count, strideOf(buffer.stride));
  }
  void typedSrv(const GpuTable& table, DXGI_FORMAT format) {
    typedSrv(table.buffer.getResource(), table.count, format);
  }
  void texture2DSrv(const ComPtr<ID3D12Resource>& resource) {
    createTexture2DSRV(device_, &handle_, increment_, resource);
  }
  void texture3DSrv(const ComPtr<ID3D12Resource>& resource) {
    createTexture3DSRV(device_, &handle_, increment_, resource);
  }
  void texture2DUav(const ComPtr<ID3D12Resource>& resource) {
    createTexture2DUAV(device_, &handle_, increment_, resource, 0);
  }

 private:
  // Clamps before narrowing, so a count of -1 becomes 0 instead of 4294967295.
  static uint32_t elements(int64_t count) { return static_cast<uint32_t>(std::max<int64_t>(0, count)); }
  // D3D12 rejects a structured view whose stride is 0, so a table that carries none still needs a
  // usable value.
  static uint32_t strideOf(int32_t stride) { return stride == 0 ? 4u : static_cast<uint32_t>(stride); }

  ComPtr<ID3D12Device> device_;
  D3D12_CPU_DESCRIPTOR_HANDLE handle_;
  UINT increment_;
};

struct FrameView {
  // Index into one parity's frame resources. A negative value marks the overlay's place in the
  // order, and the entry's other fields are then not read.
  int slot;
  bool previous;  // the other parity, read through an SRV
  // The typed case applies to current-frame entries only. A previous-frame entry passes this on as
  // its structure size, so it must not be 0 there.
  uint32_t stride;  // 0: typed R32_FLOAT
};

// Slot 0 (the overlay texture) and the bake target are written apart.
constexpr FrameView kCurrentFrameViews[] = {
    {3, false, 8},   {-1, false, 0},  {4, false, 8},   {5, false, 4},   {6, false, 16},  {7, false, 12},
    {8, false, 8},   {1, false, 8},   {2, false, 16},  {10, false, 8},  {11, false, 4},  {13, false, 8},
    {12, false, 8},  {9, false, 8},   {14, false, 0},  {15, false, 12}, {16, false, 12}, {17, false, 12},
    {18, false, 12}, {19, false, 12}, {20, false, 12}, {21, false, 12}, {22, false, 8},  {23, false, 8},
    {24, false, 8},  {25, false, 4},  {8, true, 8},    {9, true, 8},    {12, true, 8},   {1, true, 8},
    {2, true, 16},   {4, true, 8},    {15, true, 12},  {16, true, 12},  {17, true, 12},  {18, true, 12},
    {19, true, 12},  {20, true, 12},  {21, true, 12},  {22, true, 8},   {23, true, 8},   {6, true, 16},
    {7, true, 12},
};

// Runs in step with kCloudIs3D and the scene's cloudTextures array: one index means the same
// texture in all three.
constexpr const char* kCloudNames[] = {"[Clouds] High Res Noise", "[Clouds] Curl",          "[Clouds] Weather",
                                       "[Clouds] Cirrus",         "[Clouds] Transmittance", "[Clouds] Scattering",
                                       "[Clouds] Irradiance"};
// A view's dimension has to match its resource, so entries 0 and 5 take the 3D path and the rest
// the 2D path.
constexpr bool kCloudIs3D[] = {true, false, false, false, false, true, false};
constexpr int kCirrusTexture = 3;

// The cloud textures are named once per process.
std::atomic<bool> cloudTexturesNamed{false};

}  // namespace

// Stores the parity, advances the frame counter and rewrites the parity-dependent views on each
// device; the other descriptors stay as they are. An increment of 0 swaps the frame sets without
// counting a frame. The writes happen at once on the CPU, not in command-list order, so work
// already submitted against these slots must be finished with them.
void SceneDescriptors::setFrameSlot(int32_t parity, int32_t frameCounterIncrement) {
  parts_.frameState.frameParity = parity;
  parts_.frameState.frameCounter += frameCounterIncrement;
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    SceneDeviceData& data = parts_.devices.deviceData[i];
    writeFrameBufferViews(static_cast<int32_t>(i), data.sceneHeap->GetCPUDescriptorHandleForHeapStart(),
                          d3d(static_cast<int32_t>(i))->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
    data.frameViewMarker = 0;
  }
}

// Walks the table once, taking current entries from frames[p] and previous ones from the other
// set. The handle must be the start of the heap, because the Background view is placed by its
// absolute offset.
void SceneDescriptors::writeFrameBufferViews(int32_t device, D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT increment) {
  ViewWriter w(parts_.devices.devices[static_cast<size_t>(device)]->device, handle, increment);
  const OutputReferences& outputs = parts_.devices.deviceData[static_cast<size_t>(device)].outputs;
  const int64_t pixels = int64_t{parts_.renderCamera->renderWidth} * parts_.renderCamera->renderHeight;
  // The mask keeps the index at 0 or 1. With parity 3, p is 1, so current views use frames[1] and
  // previous ones frames[0].
  const int p = parts_.frameState.frameParity & 1;
  for (const FrameView& v : kCurrentFrameViews) {
    if (v.slot < 0) {
      w.texture2DUav(outputs.frames[static_cast<size_t>(p)][0]);
      continue;
    }
    const ComPtr<ID3D12Resource>& resource =
        outputs.frames[static_cast<size_t>(v.previous ? 1 - p : p)][static_cast<size_t>(v.slot)];
    if (v.previous) {
      w.structuredSrv(resource, pixels, v.stride);
    } else if (v.stride == 0) {
      w.typedUav(resource, pixels, DXGI_FORMAT_R32_FLOAT);
    } else {
      w.structuredUav(resource, pixels, v.stride);
    }
  }
  // Slot 43, behind the 43 table entries. The total of 44 is what fillSceneDescriptors steps over,
  // so a change to the table must be matched there.
  w.texture2DUav(outputs.bakeTarget);
  // The handle still points at the heap start, because the writer advanced its own copy. With an
  // increment of 32 bytes the view lands 354 * 32 = 11328 bytes in.
  handle.ptr += kBackgroundView * increment;
  ViewWriter(parts_.devices.devices[static_cast<size_t>(device)]->device, handle, increment)
      .structuredUav(outputs.frames[static_cast<size_t>(p)][kSceneBackgroundSlot], pixels, 12);
}

void SceneDescriptors::fillSceneDescriptors() {
  // An unusable scene leaves both the heap and the recorded generations as they were.
  if (!parts_.health.usable()) return;
  // The generations are noted together with the fill, so they tell which state of the graphs,
  // materials and lights the views were written for.
  descriptorHeapCounts.shadingGraphs = parts_.hub.shadingGraphManager->generation();
  descriptorHeapCounts.materials = parts_.hub.materialManager->generation();
  descriptorHeapCounts.lights = parts_.lights ? parts_.lights->generation() : 0;
  for (size_t i = 0; i < parts_.devices.devices.size(); ++i) {
    const UINT increment = d3d(static_cast<int32_t>(i))->GetDescriptorHandleIncrementSize(
        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12_CPU_DESCRIPTOR_HANDLE handle = parts_.devices.deviceData[i].sceneHeap->GetCPUDescriptorHandleForHeapStart();
    writeFrameBufferViews(static_cast<int32_t>(i), handle, increment);
    // writeFrameBufferViews received the handle by value, so the slots it filled have to be
    // stepped over here.
    handle.ptr += 44 * static_cast<SIZE_T>(increment);
    writeFixedViews(static_cast<int32_t>(i), handle, increment);
  }
}

// Expects a handle at slot 44 and writes in strict register order; the slot numbers beside the
// calls are the check. A part the scene lacks, such as lights or the top level, still takes its
// slots through empty tables, since leaving a view out would shift the following ones.
void SceneDescriptors::writeFixedViews(int32_t index, D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT increment) {
  const auto i = static_cast<size_t>(index);
  RenderDevice& device = *parts_.devices.devices[i];
  const SceneDeviceData& data = parts_.devices.deviceData[i];
  const SceneDeviceResources& r = parts_.devices.deviceResources[i];
  SceneTextures& textures = *parts_.hub.textureManager;
  const SceneMaterials& materials = *parts_.hub.materialManager;
  const SceneShadingGraphs& graphs = *parts_.hub.shadingGraphManager;
  const CameraEx& camera = *parts_.renderCamera;
  const int64_t pixels = int64_t{camera.renderWidth} * camera.renderHeight;
  const int64_t outputPixels = int64_t{parts_.frameState.outputWidth} * parts_.frameState.outputHeight;
  const int64_t cacheEntries =
      lightCacheEntryCount(static_cast<uint32_t>(camera.renderWidth), static_cast<uint32_t>(camera.renderHeight),
                           parts_.frameState.lightCacheFactor);
  // Static, so the references picked below stay valid for the whole function whether or not the
  // scene has the part in question.
  static const GpuTable kNone;
  static const SceneLightBuffers kNoLights;
  const SceneLightBuffers& lightBuffers = parts_.lights ? parts_.lights->buffers(index) : kNoLights;
  ViewWriter w(device.device, handle, increment);

  w.accelerationStructure(parts_.topLevel ? parts_.topLevel->structureAddress(index) : 0);  // 44
  w.accelerationStructure(parts_.topLevel ? parts_.topLevel->decalStructureAddress(index) : 0);
  // Slot 46 gets a null structure, which keeps the next view on 47.
  w.accelerationStructure(0);
  w.structuredUav(r.aaSum, pixels, 16);
  w.constants(r.imageOptions.gpu, 256);  // 48
  w.constants(r.options.gpu, 768);
  w.constants(r.perFrameData.gpu, 768);
  w.constants(r.controlDataGpu, 256);
  w.constants(r.collisionData.gpu, 256);
  w.constants(r.gizmoGlobals.gpu, 256);
  w.constants(r.debugData.gpu, 256);
  w.constants(r.texDirtData.gpu, 256);
  w.structuredUav(r.findClosestHitResult, 32, 64);  // 56
  w.typedUav(r.findClosestHitIIDs, outputPixels, DXGI_FORMAT_R32_SINT);
  w.structuredUav(r.colResult, 1184, 16);
  w.typedSrv(data.autoExposure, 256, DXGI_FORMAT_R32_FLOAT);
  w.structuredSrv(lightBuffers.lights);  // 60
  w.structuredSrv(lightBuffers.lightTree);
  // This view and the next cover the same buffer, one for reading and one for writing. Both spell
  // out the stride of 60, so an index means the same triangle in either.
  w.structuredSrv(lightBuffers.triangleLights.buffer.getResource(), lightBuffers.triangleLights.count, 60);
  w.structuredUav(lightBuffers.triangleLights.buffer.getResource(), lightBuffers.triangleLights.count, 60);
  w.structuredSrv(lightBuffers.meshLightOffsets);
  const GpuTable& instances = parts_.topLevel ? parts_.topLevel->instanceData(index) : kNone;
  w.structuredSrv(instances.buffer.getResource(), instances.count, 212);  // 65
  // The moving-instance tracker writes its two views here once instances
  // moved; it keeps the place for buffers it makes later.
  const D3D12_CPU_DESCRIPTOR_HANDLE moving = w.handle();
  // Null views go in first, so slots 66 and 67 are defined even without a tracker, and the writer
  // passes both whatever the tracker does.
  w.structuredUav(nullptr, 0, 212);
  w.structuredSrv(nullptr, 0, 4);
  // The position was copied before the two null views moved the writer on, so it still means slot
  // 66.
  if (parts_.movingInstances) parts_.movingInstances->bindDevice(i, instances.buffer.getResource(), {}, moving);
  w.structuredSrv(parts_.topLevel ? parts_.topLevel->faceVisibilityLists(index) : kNone);
  const GpuTable& materialData = materials.materialData(index);
  w.structuredSrv(materialData.buffer.getResource(), materialData.count, 60);  // 69
  const GpuTable& extraData = materials.extraData(index);
  w.structuredSrv(extraData.buffer.getResource(), extraData.count, 4);
  const GpuTable& brdfs = materials.brdfData(index);
  w.structuredSrv(brdfs.buffer.getResource(), brdfs.count, sizeof(HLSLBRDFData));
  w.typedSrv(graphs.nodesData(index), DXGI_FORMAT_R32_FLOAT);
  // The element count comes from the texture manager rather than from the table's own count.
  w.structuredSrv(textures.textureInfo(index).buffer.getResource(), textures.textureCount(), 20);
  w.structuredSrv(data.multiMattes);  // 74
  w.structuredSrv(data.clippers);
  w.structuredUav(data.workBuffers[0], 0, 1024);
  w.structuredUav(data.workBuffers[1], 0, 1024);
  w.structuredUav(r.pathSpaceHashMapP, cacheEntries, 24);  // 78
  w.structuredUav(r.pathSpaceHashMapC, cacheEntries, 24);
  // The two pack buffers hold half as many entries as the maps: 1000 cache entries give 500, and
  // an odd count rounds down.
  w.structuredUav(r.pathSpaceHashPackLocal, cacheEntries / 2, 24);
  w.structuredSrv(r.pathSpaceHashPackRemote, cacheEntries / 2, 24);
  w.typedUav(r.pathSpaceHashMapCounter, 16, DXGI_FORMAT_R32_UINT);
  w.structuredSrv(r.lutData);  // 83
  w.typedSrv(device.perlinNoiseData, DXGI_FORMAT_R32_FLOAT);
  w.typedSrv(device.closestNeighbourCubes, DXGI_FORMAT_R32_SINT);
  w.typedSrv(device.berconNoiseData, DXGI_FORMAT_R32_SINT);
  w.structuredSrv(device.hairTableDimensions.buffer.getResource(), 3, 16);
  for (const GpuTable* t : {&device.hairRTableA, &device.hairRTableB, &device.hairTTTableA, &device.hairTTTableB,
                            &device.cosineTableA, &device.cosineTableB, &device.curveTable}) {
    w.typedSrv(*t, DXGI_FORMAT_R32_FLOAT);  // 88 to 94
  }
  w.typedSrv(device.sampleTable1, DXGI_FORMAT_R32G32_UINT);  // 95
  w.typedSrv(device.sampleTable2, DXGI_FORMAT_R32_UINT);
  w.typedSrv(device.sampleTable3, DXGI_FORMAT_R32_UINT);
  w.structuredUav(device.perThreadScratch);  // 98
  w.typedUav(device.perThreadWords.resource, device.perThreadWords.count, DXGI_FORMAT_R32_SINT);
  w.structuredUav(device.shadowRays);
  w.structuredUav(device.shadowRaysExt);
  const GpuTable& slots = graphs.localResultSlots(index);
  w.structuredUav(slots.buffer.getResource(), slots.count, 4);  // 102
  w.structuredUav(device.deviceCounters);
  w.structuredUav(r.aaSqrDiff, pixels, 16);
  w.typedUav(r.aaWeights, pixels, DXGI_FORMAT_R32_FLOAT);
  w.typedUav(r.activePixels, pixels, DXGI_FORMAT_R32_UINT);
  w.typedUav(r.inactivePixels, pixels, DXGI_FORMAT_R32_UINT);
  // Without the buffer the count drops to 0 as well, so the view claims no elements.
  w.structuredUav(r.elementSums, r.elementSums ? pixels * static_cast<int64_t>(kElementSumsPerPixel) : 0, 16);  // 108
  // Has to match kRtxdiFrameDataSize, the size of the record that writeRTXDIFrameData uploads.
  w.constants(r.rtxdiPerFrameData.gpu, 1456);
  w.typedSrv(r.rtxdiNeighborOffsets, DXGI_FORMAT_R8G8_SNORM);
  // The buffer is viewed as two reservoir arrays, hence twice the pitch. Without a context, this
  // view and the next have no elements.
  w.structuredUav(r.rtxdiReservoirs, rtxdiContext ? int64_t{rtxdiContext->getReservoirArrayPitch()} * 2 : 0, 24);
  w.structuredUav(r.rtxdiPresampling, rtxdiContext ? int64_t{rtxdiContext->getPresamplingElementCount()} : 0, 8);
  // The light list's power map, which light presampling draws from; null
  // views without the scene's own lights.
  const ComPtr<ID3D12Resource> powerMap = powerMaps_.powerMap(index);
  w.texture2DUav(powerMap);  // 113
  w.texture2DSrv(powerMap);
  w.structuredUav(data.minMipGpu.getResource(), parts_.devices.minMipElementCount, 4);  // 115

  // The clouds are bound once their Cirrus texture is on the device; until
  // then the seven slots keep what they held.
  const std::array<int, 7>& cloudSlots = parts_.devices.cloudTextures;
  // Cirrus alone decides; another cloud texture may still be null here, which is why the naming
  // loop tests each one.
  if (textures.textureResource(cloudSlots[kCirrusTexture], index)) {
    std::array<ComPtr<ID3D12Resource>, 7> clouds;
    for (size_t c = 0; c < clouds.size(); ++c) clouds[c] = textures.textureResource(cloudSlots[c], index);
    // The exchange returns the former value, so one caller alone does the naming even if several
    // arrive together.
    if (!cloudTexturesNamed.exchange(true)) {
      for (size_t c = 0; c < clouds.size(); ++c) {
        if (clouds[c]) setResourceName(clouds[c], "", kCloudNames[c]);
      }
    }
    for (size_t c = 0; c < clouds.size(); ++c) {
      if (kCloudIs3D[c]) {
        w.texture3DSrv(clouds[c]);
      } else {
        w.texture2DSrv(clouds[c]);
      }
    }
  } else {
    // Moves from 116 to 123, just as the seven writes in the other branch do.
    w.skip(7);
  }
  w.constants(r.displaceParams.gpu, 144);  // 123

  // Must be set before the next call, which finds its slots through this member and not through
  // the writer.
  geometryBlockOffset = kGeometryBlockOffset;
  // With no geometry given this writes null views, so the eight slots are defined before a real
  // geometry is bound.
  writeGeometryDescriptors(0, nullptr, 0, index);
  hairBlockOffset = kHairBlockOffset;
  // The geometry call used a handle of its own and the hair slots are not written here, so the
  // writer jumps both blocks: 124 + 8 + 201 = 333.
  w.skip(8 + kHairBlockSize);

  w.texture2DUav(data.tmpSAT[0]);  // 333
  w.texture2DUav(data.tmpSAT[1]);
  w.structuredUav(r.impMapInfoResult, 1, 4);
  w.typedUav(r.multimatteElements.empty() ? nullptr : r.matteCounter, pixels, DXGI_FORMAT_R8_UINT);
  for (size_t e = 0; e < kMatteElementViews; ++e) {  // 337 to 352
    // Four one-byte elements per pixel: a 1920 by 1080 image gives 8294400. Places without an
    // element get a null view, and elements past the sixteenth get no view.
    w.typedUav(e < r.multimatteElements.size() ? r.multimatteElements[e] : nullptr, pixels * 4, DXGI_FORMAT_R8_UINT);
  }
  // The last view written here, since writeFrameBufferViews has already filled slot 354.
  w.structuredSrv(data.fogGizmos.buffer.getResource(), data.fogGizmos.count,
                  sizeof(gpu::shaders::FogGizmoTriangle));  // 353
}

// Binds one geometry's buffers to the eight geometry slots, or null views when blas is null.
// Returns the number of descriptors written, 8, or 0 when the geometry reports failure. There is
// one such block per heap, so each call replaces the geometry bound before.
int32_t SceneDescriptors::writeGeometryDescriptors(int32_t selector, GeometryViews* blas, int32_t geometry,
                                                   int32_t device) {
  ID3D12Device* d3dDevice = d3d(device);
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_CPU_DESCRIPTOR_HANDLE handle =
      parts_.devices.deviceData[static_cast<size_t>(device)].sceneHeap->GetCPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<SIZE_T>(geometryBlockOffset) * increment;
  if (blas) return blas->writeGeometryViews(selector, geometry, device, d3dDevice, handle, increment) ? 8 : 0;
  ViewWriter w(d3dDevice, handle, increment);
  // A null typed view still needs a format. These are the four read views, slots 124 to 127; the
  // four write views follow at 128 to 131.
  for (DXGI_FORMAT f : {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_UINT}) {
    w.typedSrv(nullptr, 1, f);
  }
  for (DXGI_FORMAT f : {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_SINT}) {
    w.typedUav(nullptr, 1, f);
  }
  return 8;
}

// Fills the hair block for one batch: the constants, input lists, base mesh, work buffers and then
// the per-object arrays from slot 141. It starts from hairBlockOffset, so writeFixedViews must
// have run. The lists have to number three for the later views to meet their slots.
void SceneDescriptors::writeHairGenerationDescriptors(int32_t device, const HairGenerationInput& input) {
  ID3D12Device* d3dDevice = d3d(device);
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_CPU_DESCRIPTOR_HANDLE handle =
      parts_.devices.deviceData[static_cast<size_t>(device)].sceneHeap->GetCPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<SIZE_T>(hairBlockOffset) * increment;
  const SceneDeviceResources& r = parts_.devices.deviceResources[static_cast<size_t>(device)];
  ViewWriter w(d3dDevice, handle, increment);
  w.constants(r.geomHairGenData.gpu, 512);  // 132
  for (const GpuTable& list : input.lists) w.structuredSrv(list);
  // Both branches move on by three slots, so the work buffer stays at 139 with or without a base
  // mesh.
  if (input.baseMesh) {
    input.baseMesh->writeBaseMeshViews(device, input.geometryKey, d3dDevice, w.handle(), increment);
    w.skip(3);
  } else {
    for (int k = 0; k < 3; ++k) w.structuredSrv(nullptr, 0, 4);
  }
  w.structuredUav(input.work);  // 139
  w.structuredUav(r.hairThreadBounds.buffer.getResource(), r.hairThreadBounds.count, 12);
  const D3D12_CPU_DESCRIPTOR_HANDLE arrays = w.handle();
  // Runs over the full batch, not just the objects given, so places used by an earlier, larger
  // batch are overwritten with null views. Objects past the 32nd are not bound.
  for (int32_t object = 0; object < kHairBatchSize; ++object) {
    const bool present = static_cast<size_t>(object) < input.objects.size();
    for (size_t k = 0; k < 6; ++k) {
      ViewWriter entry(d3dDevice, arrays, increment);
      // The heap groups entries by array and then by object, while the loops go the other way, so
      // each entry computes its own place. Array 3 of object 2 is 3 * 32 + 2 = 98 slots in, at 141
      // + 98 = 239.
      entry.skip(static_cast<int32_t>(k) * kHairBatchSize + object);
      if (present) {
        entry.structuredUav(input.objects[static_cast<size_t>(object)][k]);
      } else {
        entry.structuredUav(nullptr, 0, 4);
      }
    }
  }
}

}  // namespace kldx
