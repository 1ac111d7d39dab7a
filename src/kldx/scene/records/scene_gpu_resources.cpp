/*
 * Makes the buffers a scene needs on each device and says whether the required ones exist.
 * createSceneResources drives it: for each device it hands out the multimatte share, makes the
 * RTXDI buffers, then the main set, and uploads the colour table. A failed creation does not stop
 * the run; it leaves an empty pointer, which sceneResourcesComplete finds at the end. With two
 * devices and the light cache on, each device also builds a shared heap through which the other
 * can read half of its cache. The estimate at the end repeats the same size formulas without
 * allocating, so the two must change together.
 */
#include "scene_gpu_resources.h"

#include <string>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

// Element sizes as the shaders declare them.
constexpr uint64_t kLightHashCellBytes = 24;
constexpr uint64_t kFindClosestHitResultBytes = 64;
constexpr uint64_t kColResultBytes = 18944;
constexpr uint64_t kFindClosestHitResultBufferBytes = 2048;
// 44 bytes in all. The terms mirror the per-pixel work buffers in createSceneDeviceResources, so a
// new or resized buffer there needs a change here too.
constexpr uint64_t kPerPixelBytes = 16 + 16 + 4 + 4 + 4;  // aa sum, diff, weights, active, inactive
constexpr uint64_t kHairBoundsBytes = 24;
constexpr uint64_t kRtxdiReservoirBytes = 24;
// The pick buffer holds whole result records (32 of them).
static_assert(kFindClosestHitResultBufferBytes % kFindClosestHitResultBytes == 0);

// Shaders write these buffers, so they need the unordered access flag and a default heap: D3D12
// does not allow that flag on upload or read-back heaps.
void makeWorkBuffer(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t bytes) {
  createBufferResource(out, device, bytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                       D3D12_RESOURCE_STATE_UNORDERED_ACCESS, heapProperties(D3D12_HEAP_TYPE_DEFAULT, device.nodeMask));
}

void makeNamedWorkBuffer(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t bytes,
                         const char* name) {
  makeWorkBuffer(out, device, bytes);
  if (out) setResourceName(out, "", name);
}

// D3D12 requires resources on a read-back heap to be created in the copy destination state, and
// they stay in it.
void makeReadback(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t bytes) {
  createBufferResource(out, device, bytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       heapProperties(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
}

// Upload heap resources must start in GENERIC_READ. The default-heap twin starts there as well, so
// it needs a barrier to the copy destination state before the CPU copy is transferred into it.
void makeNamedCopy(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t bytes, D3D12_HEAP_TYPE type,
                   const std::string& name) {
  createBufferResource(out, device, bytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                       heapProperties(type, device.nodeMask));
  if (out) setResourceName(out, "", name.c_str());
}

void makeUploadCopy(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t bytes,
                    const std::string& name) {
  makeNamedCopy(out, device, bytes, D3D12_HEAP_TYPE_UPLOAD, name);
}

void makeGpuCopy(ComPtr<ID3D12Resource>& out, const RenderDevice& device, uint64_t bytes, const std::string& name) {
  makeNamedCopy(out, device, bytes, D3D12_HEAP_TYPE_DEFAULT, name);
}

// The suffix tells the twins apart in debugging tools: "Options" becomes "Options CPU" and
// "Options GPU". Either half can fail without the other.
void makePair(ConstantBufferPair& out, const RenderDevice& device, uint64_t bytes, const std::string& name) {
  makeUploadCopy(out.cpu, device, bytes, name + " CPU");
  makeGpuCopy(out.gpu, device, bytes, name + " GPU");
}

// The exchange steps share this label in their error reports; the numbers below tell which step
// failed.
constexpr const char* kWhere = "kldx::SceneDescriptors::createSceneResourcesAndDescriptorHeap";
constexpr int kSharedHeapLine = 4053;
constexpr int kSharedBufferLine = 4054;
constexpr int kSharedHandleLine = 4061;
constexpr int kOpenHeapLine = 4063;
constexpr int kPeerViewLine = 4064;

// Runs before a rebuild too, so a step that fails midway leaves an empty pointer and not a buffer
// of the previous size.
void releaseExchange(SceneDeviceResources& out) {
  out.pathSpaceHashPackLocal.reset();
  out.pathSpaceHashPackRemote.reset();
  out.pathSpaceHashPackPeerView.reset();
  out.pathSpaceHashPackHeap.reset();
}

// Half of the light cache goes to the other device through a heap both can
// see: this device copies into the shared buffer, the peer reads it through
// its own placed view of the same heap.
void createLightCacheExchange(SceneDeviceResources& out, const RenderDevice& device, const RenderDevice& peer,
                              int64_t cells) {
  releaseExchange(out);
  // The division comes first, so an odd last cell is not shared. At 1920 x 1080 and factor 0.5
  // there are 1,036,800 cells, and half of them take 518,400 * 24 = 12,441,600 bytes.
  const uint64_t half = static_cast<uint64_t>(cells / 2) * kLightHashCellBytes;
  // An empty half has nothing to share, and the device takes no buffer
  // without a width.
  if (half == 0) return;
  makeWorkBuffer(out.pathSpaceHashPackLocal, device, half);

  // One description serves both placed buffers, which keeps the two devices' views of the heap
  // identical. Buffers must be row-major, and the cross-adapter flag has to match the heap's.
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, half, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                                 D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER};
  // The heap must hold the size rounded up to the placement alignment, not the bare width. At 64
  // KiB alignment, 12,441,600 bytes become 190 blocks, or 12,451,840 bytes.
  const D3D12_RESOURCE_ALLOCATION_INFO info = device.device->GetResourceAllocationInfo(device.nodeMask, 1, &desc);
  const D3D12_HEAP_DESC heapDesc{
      info.SizeInBytes,
      {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask,
       device.allNodesMask},
      0,
      D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER};
  HRESULT hr = device.device->CreateHeap(&heapDesc, IID_PPV_ARGS(out.pathSpaceHashPackHeap.put()));
  if (FAILED(hr)) {
    out.pathSpaceHashPackHeap.reset();
    // Running out of memory is not reported here; it shows only through the empty shared buffer,
    // which sceneResourcesComplete checks.
    if (hr != E_OUTOFMEMORY) reportD3DError(hr, kWhere, kSharedHeapLine);
  } else {
    hr = device.device->CreatePlacedResource(out.pathSpaceHashPackHeap.get(), 0, &desc,
                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                             IID_PPV_ARGS(out.pathSpaceHashPackRemote.put()));
    if (FAILED(hr)) {
      out.pathSpaceHashPackRemote.reset();
      reportD3DError(hr, kWhere, kSharedBufferLine);
    }
  }
  makeReadback(out.exchangeReadback, device, 64);
  // Without the placed buffer there is nothing for the peer to open.
  if (!out.pathSpaceHashPackRemote) return;

  // The handle carries no name: nothing outside this process opens it.
  HANDLE handle = nullptr;
  hr = device.device->CreateSharedHandle(out.pathSpaceHashPackHeap.get(), nullptr, GENERIC_ALL, nullptr, &handle);
  if (FAILED(hr)) {
    reportD3DError(hr, kWhere, kSharedHandleLine);
    return;
  }
  ComPtr<ID3D12Heap> peerHeap;
  hr = peer.device->OpenSharedHandle(handle, IID_PPV_ARGS(peerHeap.put()));
  // Closed whether or not the open succeeded. An opened heap no longer depends on the handle, and
  // keeping it would leak one handle per remake.
  CloseHandle(handle);
  if (FAILED(hr)) {
    reportD3DError(hr, kWhere, kOpenHeapLine);
    return;
  }
  // Offset 0 and the same description as on the first device, so both buffers cover the same
  // bytes.
  hr = peer.device->CreatePlacedResource(peerHeap.get(), 0, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                         IID_PPV_ARGS(out.pathSpaceHashPackPeerView.put()));
  if (FAILED(hr)) {
    out.pathSpaceHashPackPeerView.reset();
    reportD3DError(hr, kWhere, kPeerViewLine);
  }
}

}  // namespace

int64_t lightCacheEntryCount(uint32_t width, uint32_t height, float lightCacheFactor) {
  return static_cast<int64_t>(static_cast<float>(uint64_t{width} * height) * lightCacheFactor);
}

// Buffers are replaced in place. A buffer whose option is off is reset explicitly, because the
// record survives from the previous call and would otherwise keep its memory.
void createSceneDeviceResources(SceneDeviceResources& out, RenderDevice& device,
                                const RenderDevice* exchangePeer, const SceneResourceExtent& extent,
                                const SceneResourceOptions& options) {
  const uint64_t pixels = uint64_t{extent.width} * extent.height;
  makeWorkBuffer(out.aaSum, device, pixels * 16);
  makeWorkBuffer(out.aaSqrDiff, device, pixels * 16);
  makeWorkBuffer(out.aaWeights, device, pixels * 4);
  if (options.elementSums) {
    // 11 sums of 16 bytes make 176 bytes per pixel, four times the other per-pixel work buffers
    // together, so this is made only on request.
    makeWorkBuffer(out.elementSums, device, pixels * kElementSumsPerPixel * 16);
  } else {
    out.elementSums.reset();
  }
  // Constant buffer views take sizes in multiples of 256 bytes; a size changed here has to remain
  // one.
  makePair(out.imageOptions, device, 256, "Image Options");
  makePair(out.options, device, 768, "Options");
  makePair(out.perFrameData, device, 768, "Per Frame Data");
  makeUploadCopy(out.controlDataCpu, device, 256, "Control Data CPU");
  makeUploadCopy(out.controlDataCpuAux, device, 256, "Control Data CPU AUX");
  makeUploadCopy(out.controlDataCpuSplit, device, 28672, "Control Data CPU SPLIT");
  makeGpuCopy(out.controlDataGpu, device, 256, "Control Data GPU");
  makePair(out.collisionData, device, 256, "Collision Data");
  makePair(out.gizmoGlobals, device, 256, "Gizmo Globals");
  makePair(out.debugData, device, 256, "Debug Data");

  if (options.lightCache) {
    const int64_t cells = lightCacheEntryCount(extent.width, extent.height, extent.lightCacheFactor);
    makeWorkBuffer(out.pathSpaceHashMapP, device, static_cast<uint64_t>(cells) * kLightHashCellBytes);
    makeWorkBuffer(out.pathSpaceHashMapC, device, static_cast<uint64_t>(cells) * kLightHashCellBytes);
    makeWorkBuffer(out.pathSpaceHashMapCounter, device, 64);
    if (exchangePeer) createLightCacheExchange(out, device, *exchangePeer, cells);
  } else {
    releaseExchange(out);
    out.pathSpaceHashMapCounter.reset();
    out.pathSpaceHashMapP.reset();
    out.pathSpaceHashMapC.reset();
  }

  makePair(out.texDirtData, device, 256, "TexDirt Data");
  makePair(out.displaceParams, device, 256, "Displace Params");
  makePair(out.geomHairGenData, device, 512, "GeomHairGen Data");
  // One 24-byte record per 32 threads. With 4096 threads that is 128 records, or 3072 bytes.
  makeReadback(out.hairBoundsReadback, device,
               static_cast<uint64_t>(device.persistentThreadCount / 32) * kHairBoundsBytes);
  const int32_t threads = device.persistentThreadCount;
  // Two 12-byte elements for each group of 32 threads and two for each thread: 4096 threads give
  // (128 + 4096) * 2 = 8448 elements.
  device.defaultMemory.newStructuredBuffer(out.hairThreadBounds, MemoryTier::Forever, (threads / 32 + threads) * 2,
                                           12, "", "GeomHair gen out thread BBoxes");

  makeWorkBuffer(out.findClosestHitResult, device, kFindClosestHitResultBufferBytes);
  makeReadback(out.findClosestHitReadback, device, kFindClosestHitResultBufferBytes);
  if (!options.finalQuality) {
    // Sized by the output resolution, not the render resolution, with four bytes per pixel. The
    // size is stored so that it can be read later without the extent, and is zeroed when the
    // buffers are released.
    out.findClosestHitIIDsBytes = uint64_t{extent.outputWidth} * extent.outputHeight * 4;
    makeWorkBuffer(out.findClosestHitIIDs, device, out.findClosestHitIIDsBytes);
    makeReadback(out.findClosestHitIIDsReadback, device, out.findClosestHitIIDsBytes);
  } else {
    out.findClosestHitIIDs.reset();
    out.findClosestHitIIDsReadback.reset();
    out.findClosestHitIIDsBytes = 0;
  }
  makeWorkBuffer(out.colResult, device, kColResultBytes);
  makeReadback(out.colResultReadback, device, kColResultBytes);
  makeWorkBuffer(out.impMapInfoResult, device, 4);
  makeReadback(out.impMapInfoReadback, device, 4);
  makeWorkBuffer(out.activePixels, device, pixels * 4);
  makeWorkBuffer(out.inactivePixels, device, pixels * 4);
}

void createRtxdiBuffers(SceneDeviceResources& out, RenderDevice& device, const RtxdiBufferSizes* rtxdi,
                        size_t deviceCount) {
  // Released before the early return, so turning RTXDI off frees both. With several devices the
  // reservoirs also stay empty, which sceneResourcesComplete accepts.
  out.rtxdiReservoirs.reset();
  out.rtxdiPresampling.reset();
  if (!rtxdi) return;
  const std::vector<int8_t> offsets = rtxdiNeighborOffsets(rtxdi->neighborOffsetCount);
  // The element count is the number of pairs, at two bytes each, not the length of the vector,
  // which is twice as long.
  device.uploadBuffer(out.rtxdiNeighborOffsets, offsets.data(), static_cast<int32_t>(rtxdi->neighborOffsetCount),
                      2, "", "RTXDI Neighbor Offsets");
  if (deviceCount == 1) {
    makeNamedWorkBuffer(out.rtxdiReservoirs, device,
                rtxdi->reservoirArrayPitch * kRtxdiReservoirBufferCount * kRtxdiReservoirBytes,
                "RTXDI Screen Space Reservoirs");
  }
  makeNamedWorkBuffer(out.rtxdiPresampling, device, rtxdi->presamplingElementCount * 8, "RTXDI Presampling buffer");
  makePair(out.rtxdiPerFrameData, device, 1536, "RTXDI Per Frame Data");
}

void uploadSceneColourLut(SceneDeviceResources& out, RenderDevice& device, std::span<const float> lut) {
  // Three floats make one 12-byte entry; the division drops an incomplete last one.
  device.uploadBuffer(out.lutData, lut.data(), static_cast<int32_t>(lut.size() / 3), 12, "", "LUT Data");
}

void shareMultimatteElements(SceneDeviceResources& out, const RenderDevice& device, size_t deviceIndex,
                             size_t deviceCount, std::span<const ComPtr<ID3D12Resource>> elements,
                             uint64_t renderPixels) {
  out.multimatteElements.clear();
  out.matteCounter.reset();
  // The zero test guards the division. Ten elements over three devices give a share of 3, so
  // device 1 takes elements 3 to 5.
  const size_t share = deviceCount == 0 ? 0 : elements.size() / deviceCount;
  const auto first = elements.begin() + static_cast<std::ptrdiff_t>(share * deviceIndex);
  // Copying the ComPtrs adds references, so these resources live at least as long as this record
  // holds them.
  out.multimatteElements.assign(first, first + static_cast<std::ptrdiff_t>(share));
  if (share != 0) makeWorkBuffer(out.matteCounter, device, renderPixels);
}

// Steps through the unit square and keeps the points inside the disc, so it runs more rounds than
// it returns points. The first step lands on about (0.255, 0.070), which is (-0.245, -0.430) from
// the centre; its squared length 0.245 passes and stores -61 and -107. The second has 0.260 and is
// skipped.
std::vector<int8_t> rtxdiNeighborOffsets(size_t count) {
  std::vector<int8_t> offsets;
  offsets.reserve(2 * count);
  float u = 0.5f;
  float v = 0.5f;
  while (offsets.size() < 2 * count) {
    u += 0.7548776f;
    v += 0.56984025f;
    // Both the old value and the step are below 1, so a single subtraction brings the sum back
    // into range.
    if (u >= 1.0f) u -= 1.0f;
    if (v >= 1.0f) v -= 1.0f;
    const float x = u - 0.5f;
    const float y = v - 0.5f;
    if (x * x + y * y > 0.25f) continue;
    // Inside the disc a coordinate is at most 0.5 in size, so the result stays within 125 and fits
    // a signed byte. A factor of 256 could reach 128 and overflow. The cast cuts toward zero.
    offsets.push_back(static_cast<int8_t>(250.0f * x));
    offsets.push_back(static_cast<int8_t>(250.0f * y));
  }
  return offsets;
}

// One device that lacks a required buffer fails the whole scene. An empty device list counts as
// complete.
bool sceneResourcesComplete(std::span<const SceneDeviceResources> devices, const SceneResourceOptions& options) {
  for (const SceneDeviceResources& d : devices) {
    const bool always = d.aaSum && d.aaSqrDiff && d.aaWeights && d.activePixels && d.inactivePixels &&
                        d.imageOptions.gpu && d.options.gpu && d.perFrameData.gpu && d.controlDataGpu &&
                        d.collisionData.gpu && d.gizmoGlobals.gpu && d.debugData.gpu && d.texDirtData.gpu &&
                        d.colResult;
    // Counts only while the light cache is on, since it feeds the test below.
    const bool exchange = devices.size() != 2 || (d.pathSpaceHashPackLocal && d.pathSpaceHashPackRemote);
    const bool lightCache = !options.lightCache ||
                            (d.pathSpaceHashMapP && d.pathSpaceHashMapC && d.pathSpaceHashMapCounter && exchange);
    const bool picking = options.finalQuality || (d.findClosestHitResult && d.findClosestHitIIDs);
    const bool elements = !options.elementSums || d.elementSums;
    const bool rtxdi = !options.rtxdi || (d.rtxdiPresampling && (devices.size() != 1 || d.rtxdiReservoirs));
    if (!always || !lightCache || !picking || !rtxdi || !elements) return false;
  }
  return true;
}

bool createSceneResources(std::vector<SceneDeviceResources>& records, std::span<RenderDevice* const> devices,
                          const SceneResourceExtent& extent, const SceneResourceOptions& options,
                          const SceneResourceSources& sources) {
  // Existing records are kept, so the helpers replace or release what earlier calls left in them.
  records.resize(devices.size());
  const uint64_t pixels = uint64_t{extent.width} * extent.height;
  // The option wins over the supplied sizes. If it is on but no sizes are given, the presampling
  // buffer stays empty and the result is false.
  const RtxdiBufferSizes* rtxdi = options.rtxdi ? sources.rtxdi : nullptr;
  for (size_t i = 0; i < devices.size(); ++i) {
    RenderDevice& device = *devices[i];
    // With two devices, 1 - i picks the other one: 0 pairs with 1 and 1 with 0. Each builds its
    // own exchange, so there are two shared heaps.
    const RenderDevice* peer = devices.size() == 2 ? devices[1 - i] : nullptr;
    shareMultimatteElements(records[i], device, i, devices.size(), sources.multimatteElements, pixels);
    createRtxdiBuffers(records[i], device, rtxdi, devices.size());
    createSceneDeviceResources(records[i], device, peer, extent, options);
    uploadSceneColourLut(records[i], device, sources.colourLut);
  }
  return sceneResourcesComplete(records, options);
}

// Only adds up sizes. The device count is not a multiplier: it selects the light cache rate and
// whether the reservoirs count. At 1920 x 1080 for render and output, with the options off, the
// sum is 2,073,600 * 44 + 2,073,600 * 4 = 99,532,800 bytes.
uint64_t estimateSceneBufferBytes(const SceneResourceExtent& extent, const SceneResourceOptions& options,
                                  size_t deviceCount, const RtxdiBufferSizes* rtxdi, uint64_t& lightCacheBytes) {
  lightCacheBytes = 0;
  if (options.lightCache) {
    // Both hash maps, plus the exchange and shared halves with two devices.
    const uint64_t perEntry = deviceCount == 2 ? 3 * kLightHashCellBytes : 2 * kLightHashCellBytes;
    lightCacheBytes =
        static_cast<uint64_t>(lightCacheEntryCount(extent.width, extent.height, extent.lightCacheFactor)) * perEntry;
  }
  // The light cache share is part of the returned total, so a caller must not add lightCacheBytes
  // to it again.
  uint64_t bytes = lightCacheBytes + uint64_t{extent.width} * extent.height * kPerPixelBytes;
  if (!options.finalQuality) bytes += uint64_t{extent.outputWidth} * extent.outputHeight * 4;
  if (options.elementSums) bytes += uint64_t{extent.width} * extent.height * kElementSumsPerPixel * 16;
  if (options.rtxdi && rtxdi) {
    if (deviceCount == 1) bytes += rtxdi->reservoirArrayPitch * kRtxdiReservoirBufferCount * kRtxdiReservoirBytes;
    bytes += rtxdi->presamplingElementCount * 8;
  }
  return bytes;
}

}  // namespace kldx
