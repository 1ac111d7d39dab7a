#pragma once
// The buffers a scene keeps on each of its devices for rendering at one
// render resolution: per-pixel work buffers, constant buffers (an upload copy
// and a GPU copy each), the light cache, the pick and collision results with
// their read-back twins. They are remade whenever the render core recreates
// its outputs.
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/d3d/memory_manager.h"

namespace kldx {

class RenderDevice;

// Filled by the render core.
struct SceneResourceOptions {
  bool lightCache = false;
  bool rtxdi = false;
  bool finalQuality = false;  // no per-pixel pick buffer
  float lightCacheSpacing = 0.0f;
  // Running sums for the render elements and masks, which several devices
  // write into double-buffered outputs.
  bool elementSums = false;
};

// The sizes every device's buffers are made for.
struct SceneResourceExtent {
  uint32_t width = 0;  // render resolution
  uint32_t height = 0;
  uint32_t outputWidth = 0;  // after upscaling
  uint32_t outputHeight = 0;
  float lightCacheFactor = 0.0f;  // 0 with the light cache off
};

// Entries of the light cache at a render resolution.
int64_t lightCacheEntryCount(uint32_t width, uint32_t height, float lightCacheFactor);

// An upload-heap copy the CPU writes and the default-heap copy shaders read.
struct ConstantBufferPair {
  ComPtr<ID3D12Resource> cpu;
  ComPtr<ID3D12Resource> gpu;
};

struct SceneDeviceResources {
  // One byte per pixel, made when the device has multimatte elements.
  ComPtr<ID3D12Resource> matteCounter;
  // The device's share of the render core's multimatte element resources.
  std::vector<ComPtr<ID3D12Resource>> multimatteElements;
  ComPtr<ID3D12Resource> aaSum;
  ComPtr<ID3D12Resource> aaSqrDiff;
  ComPtr<ID3D12Resource> aaWeights;
  // Four floats per element output and pixel (`elementSums`).
  ComPtr<ID3D12Resource> elementSums;
  ConstantBufferPair imageOptions;
  ConstantBufferPair options;
  ConstantBufferPair perFrameData;
  ComPtr<ID3D12Resource> controlDataCpu;
  ComPtr<ID3D12Resource> controlDataGpu;
  ComPtr<ID3D12Resource> controlDataCpuAux;
  // Dispatch constants of split dispatches.
  ComPtr<ID3D12Resource> controlDataCpuSplit;
  ConstantBufferPair collisionData;
  ConstantBufferPair gizmoGlobals;
  ConstantBufferPair debugData;
  ConstantBufferPair texDirtData;
  ConstantBufferPair displaceParams;
  ConstantBufferPair geomHairGenData;
  ComPtr<ID3D12Resource> hairBoundsReadback;
  GpuTable hairThreadBounds;  // three floats per element
  ComPtr<ID3D12Resource> pathSpaceHashMapCounter;
  ComPtr<ID3D12Resource> pathSpaceHashMapP;
  ComPtr<ID3D12Resource> pathSpaceHashMapC;
  // The two-device light cache exchange: this device's half, the buffer in
  // a heap shared across the devices, the other device's view of that heap
  // and the heap itself.
  ComPtr<ID3D12Resource> pathSpaceHashPackLocal;
  ComPtr<ID3D12Resource> pathSpaceHashPackRemote;
  ComPtr<ID3D12Resource> pathSpaceHashPackPeerView;
  ComPtr<ID3D12Heap> pathSpaceHashPackHeap;
  ComPtr<ID3D12Resource> exchangeReadback;
  ComPtr<ID3D12Resource> impMapInfoResult;
  ComPtr<ID3D12Resource> impMapInfoReadback;
  ComPtr<ID3D12Resource> activePixels;
  ComPtr<ID3D12Resource> inactivePixels;
  ComPtr<ID3D12Resource> colResult;
  ComPtr<ID3D12Resource> colResultReadback;
  ComPtr<ID3D12Resource> findClosestHitResult;
  ComPtr<ID3D12Resource> findClosestHitReadback;
  ComPtr<ID3D12Resource> findClosestHitIIDs;
  ComPtr<ID3D12Resource> findClosestHitIIDsReadback;
  uint64_t findClosestHitIIDsBytes = 0;
  GpuTable lutData;  // three floats per entry
  ConstantBufferPair rtxdiPerFrameData;
  GpuTable rtxdiNeighborOffsets;  // pairs of signed bytes
  ComPtr<ID3D12Resource> rtxdiReservoirs;
  ComPtr<ID3D12Resource> rtxdiPresampling;
};

// Remakes every buffer of one device (also those whose size did not change);
// buffers the options switch off are released. Failures leave places empty.
// `exchangePeer` is the other device of a two-device scene (else null): with
// the light cache on, the exchange with it is built.
void createSceneDeviceResources(SceneDeviceResources& out, RenderDevice& device,
                                const RenderDevice* exchangePeer, const SceneResourceExtent& extent,
                                const SceneResourceOptions& options);

// What the RTXDI context reports for the buffers the scene makes for it.
struct RtxdiBufferSizes {
  uint64_t reservoirArrayPitch = 0;
  uint32_t neighborOffsetCount = 0;
  uint64_t presamplingElementCount = 0;
};
inline constexpr uint32_t kRtxdiReservoirBufferCount = 2;
// The element outputs and masks a pixel keeps running sums for (u72).
inline constexpr uint64_t kElementSumsPerPixel = 11;

// With `rtxdi` (RTXDI on): uploads the neighbour offsets and makes the
// presampling buffer, the per-frame pair and, for a one-device scene, the
// screen-space reservoirs. Without: releases the reservoirs and presampling.
void createRtxdiBuffers(SceneDeviceResources& out, RenderDevice& device, const RtxdiBufferSizes* rtxdi,
                        size_t deviceCount);

// Uploads the scene's colour look-up table (three floats per entry).
void uploadSceneColourLut(SceneDeviceResources& out, RenderDevice& device, std::span<const float> lut);

// Gives device `deviceIndex` of `deviceCount` its equal share of `elements`
// in order (a remainder goes to no device) and makes its matte counter when
// the share is not empty; the previous share and counter are released.
void shareMultimatteElements(SceneDeviceResources& out, const RenderDevice& device, size_t deviceIndex,
                             size_t deviceCount, std::span<const ComPtr<ID3D12Resource>> elements,
                             uint64_t renderPixels);

// The RTXDI neighbour offsets: `count` points of a low-discrepancy sequence
// inside the disc of radius 0.5, as pairs of signed bytes scaled by 250.
std::vector<int8_t> rtxdiNeighborOffsets(size_t count);

// Whether every buffer the options require exists on every device (two
// devices with the light cache need their exchange buffers too).
bool sceneResourcesComplete(std::span<const SceneDeviceResources> devices, const SceneResourceOptions& options);

// What one remaking of every device's buffers works from besides the
// extent and options.
struct SceneResourceSources {
  std::span<const ComPtr<ID3D12Resource>> multimatteElements;  // all devices together
  const RtxdiBufferSizes* rtxdi = nullptr;                     // null: RTXDI off
  std::span<const float> colourLut;
};

// Remakes the buffers of every device in order (`records` gets one entry per
// device) and returns whether every required one exists.
bool createSceneResources(std::vector<SceneDeviceResources>& records, std::span<RenderDevice* const> devices,
                          const SceneResourceExtent& extent, const SceneResourceOptions& options,
                          const SceneResourceSources& sources);

// Bytes the per-pixel, light cache, pick and RTXDI buffers take at a render
// resolution over `deviceCount` devices (`rtxdi`: the context's sizes when
// RTXDI is on); the light cache's share goes to `lightCacheBytes`.
uint64_t estimateSceneBufferBytes(const SceneResourceExtent& extent, const SceneResourceOptions& options,
                                  size_t deviceCount, const RtxdiBufferSizes* rtxdi, uint64_t& lightCacheBytes);

}  // namespace kldx
