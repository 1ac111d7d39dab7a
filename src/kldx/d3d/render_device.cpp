/*
 * Sets up the record of one GPU node and moves data onto that node. Uploads share one path: the
 * bytes go into an upload-heap buffer, a copy is recorded on the direct wrapper's list, the
 * wrapper is given the upload buffer to hold, and the list is submitted without a wait. The
 * shadow-ray buffers are sized from a map of requests, so one caller's request can resize them for
 * the others. Waiting for the GPU is a separate step, done by submitAndWaitAll.
 */
#include "render_device.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "d3d12_texture.h"
#include "gpu_resources.h"
#include "kldx/render_log.h"
#include "kutils/threads/multithreaded.h"

namespace kldx {

namespace {
// Creation and visibility share one mask, so the memory lives on this node and is visible to it
// alone. Direct3D requires page and pool to stay unknown for the standard heap types, while a
// custom heap must set both.
D3D12_HEAP_PROPERTIES heapOf(D3D12_HEAP_TYPE type, uint32_t nodeMask,
                             D3D12_CPU_PAGE_PROPERTY page = D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                             D3D12_MEMORY_POOL pool = D3D12_MEMORY_POOL_UNKNOWN) {
  return D3D12_HEAP_PROPERTIES{type, page, pool, nodeMask, nodeMask};
}

// Index of the highest set bit: mask 1 gives 0 and mask 4 gives 2. A zero mask also gives 0.
int32_t log2Of(uint32_t mask) { return mask == 0 ? 0 : static_cast<int32_t>(std::bit_width(mask)) - 1; }
}  // namespace

// Takes ownership of both wrappers. Members are initialised in the order the class declares them,
// so device and nodeMask are already set when the memory managers receive *this, but the members
// declared after the managers are not.
RenderDevice::RenderDevice(ComPtr<ID3D12Device> device_, uint32_t nodeMask_, ComPtr<IDXGIAdapter3> adapter_,
                           CommandWrapper* directWrapper_, CommandWrapper* copyWrapper_,
                           const DeviceIdentity& identity)
    : device(std::move(device_)),
      nodeMask(nodeMask_),
      nodeIndex(log2Of(nodeMask_)),
      adapter(std::move(adapter_)),
      directWrapper(directWrapper_),
      copyWrapper(copyWrapper_),
      uploadMemory(*this, heapOf(D3D12_HEAP_TYPE_UPLOAD, nodeMask_)),
      hostMemory(*this, heapOf(D3D12_HEAP_TYPE_CUSTOM, nodeMask_, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK,
                               D3D12_MEMORY_POOL_L0)),
      readbackMemory(*this, heapOf(D3D12_HEAP_TYPE_READBACK, nodeMask_)),
      defaultMemory(*this, heapOf(D3D12_HEAP_TYPE_DEFAULT, nodeMask_)),
      name(identity.name),
      unitCount(identity.unitCount),
      memorySize(identity.memorySize),
      vendorGpuHandle(identity.vendorGpuHandle),
      vendorId(identity.vendorId) {
  // One bit per node: two nodes give (1 << 2) - 1 = 3.
  allNodesMask = (1u << device->GetNodeCount()) - 1;
  defaultMemory.setSafeAllocations(true);
  // For example, 20 units give 20 * 512 = 10240 threads, the factor that scales the shadow-ray
  // buffers.
  persistentThreadCount = unitCount * kThreadsPerUnit;
  DXGI_ADAPTER_DESC1 desc{};
  // The description starts zeroed, so if this query fails the vendor id is 0 and the adapter
  // counts as non-Intel.
  adapter->GetDesc1(&desc);
  nonIntel = desc.VendorId != kIntelVendorId ? 1 : 0;
}

// Members are destroyed in reverse order of declaration, which would take the buffers and memory
// managers before the wrappers; the explicit resets turn that around.
RenderDevice::~RenderDevice() {
  // The wrappers drain their queues first, so nothing released below is
  // still in use by the GPU.
  directWrapper.reset();
  copyWrapper.reset();
}

void RenderDevice::uploadBuffer(GpuTable& table, const void* data, int32_t count, int32_t stride,
                                const KUtils::CharString& name_, const char* tag) {
  // The table is emptied first, and its count is set only once the GPU buffer exists. After null
  // data, a zero size or a failed allocation it therefore reads as empty.
  table.buffer.reset();
  table.count = 0;
  table.stride = stride;
  // Widened before multiplying: 40 million elements of 64 bytes make 2.56 billion, too much for
  // int32_t. Negative values become 0 and end the call below.
  const uint64_t bytes = static_cast<uint64_t>(std::max(count, 0)) * static_cast<uint64_t>(std::max(stride, 0));
  if (!data || bytes == 0) return;
  std::string debugName = name_.ptr() ? name_.ptr() : "";
  if (tag) debugName += tag;
  GPUResourceRef upload;
  uploadMemory.newBufferResource(upload, MemoryTier::Forever, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ, debugName.c_str(), " - CPU Upload");
  if (!upload) return;
  // Created in COPY_DEST, so the copy needs no barrier before it, only the one that follows.
  defaultMemory.newBufferResource(table.buffer, MemoryTier::Forever, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                  D3D12_RESOURCE_STATE_COPY_DEST, debugName.c_str(), " - GPU");
  if (!table.buffer) return;
  table.count = count;
  fillBuffer(upload.getResource(), data, bytes);
  directWrapper->list()->CopyResource(table.buffer.getResource().get(), upload.getResource().get());
  // The local reference ends with this call while the GPU may still be reading the upload buffer,
  // so the wrapper has to hold it.
  directWrapper->holdBuffer(upload, upload->size);
  directWrapper->transition(table.buffer.getResource(), D3D12_RESOURCE_STATE_COPY_DEST,
                            D3D12_RESOURCE_STATE_GENERIC_READ);
  directWrapper->execute();
}

void RenderDevice::uploadTexture(D3D12Texture& texture, const void* data, uint64_t size) {
  if (!data || size == 0) return;
  GPUResourceRef upload;
  uploadMemory.newBufferResource(upload, MemoryTier::Forever, size, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ, KUtils::CharString(), "tex upload");
  if (!upload) return;
  fillBuffer(upload.getResource(), data, size);
  const ComPtr<ID3D12Resource> source = upload.getResource();
  D3D12_TEXTURE_COPY_LOCATION destination{};
  destination.pResource = texture.resource.get();
  destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  destination.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = source.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // Copies from a buffer to a texture need a row pitch that is a multiple of 256: 100 texels of 4
  // bytes make 400, rounded up to 512. The data goes into the buffer as one block, so its rows
  // must already have this padding.
  const uint64_t rowBytes = static_cast<uint64_t>(texture.width) * getFormatByteSize(texture.format);
  const auto pitch = static_cast<UINT>((rowBytes + 255u) & ~uint64_t{255});
  from.PlacedFootprint = {0, {texture.format, static_cast<UINT>(texture.width), static_cast<UINT>(texture.height), 1,
                              pitch}};
  directWrapper->list()->CopyTextureRegion(&destination, 0, 0, 0, &from, nullptr);
  directWrapper->holdBuffer(upload, size);
  directWrapper->transition(texture.resource, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
  // Keeps the recorded state in step with the barrier above; the early returns leave both as they
  // were.
  texture.state = D3D12_RESOURCE_STATE_GENERIC_READ;
  directWrapper->execute();
}

void RenderDevice::createWorkBuffer(RawGpuBuffer& slot, int32_t count, int32_t stride) {
  // The slot lets go of its old buffer before asking for the new one, and no content is carried
  // over. The count stays 0 unless a resource was created.
  slot.resource.reset();
  slot.count = 0;
  slot.stride = stride;
  createBufferResource(slot.resource, *this, static_cast<uint64_t>(std::max(count, 0)) * static_cast<uint64_t>(stride),
                       D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                       heapOf(D3D12_HEAP_TYPE_DEFAULT, nodeMask));
  if (slot.resource) slot.count = count;
}

bool RenderDevice::allocateShadowRayBuffer(int32_t key, int32_t raysPerThread, int32_t deviceIndex) {
  if (raysPerThread < 0) {
    shadowRayRequests.erase(key);
  } else {
    shadowRayRequests[key] = raysPerThread;
  }
  // Searched afresh each time, because removing or lowering the largest request must shrink the
  // result: requests of 4 and 6 give 6, and 4 once the second is removed.
  int32_t largest = 0;
  for (const auto& [requester, rays] : shadowRayRequests) largest = std::max(largest, rays);
  shadowRayCapacity = nonIntel == 0 ? largest : largest * 32;
  const int32_t n = largest * persistentThreadCount;
  // An unchanged size keeps the current buffers, so a request below the largest costs no
  // allocation.
  if (n == shadowRays.count) return true;
  createWorkBuffer(shadowRays, n, 64);
  createWorkBuffer(shadowRaysExt, n, 20);
  if (n <= 0) return true;
  // 84 is the sum of the two strides above, 64 and 20, and must change with them. 4 rays for each
  // of 10240 threads make 40960 elements, or 3440640 bytes, printed as 3.28 M.
  const double total = static_cast<double>(n) * 84.0;
  char text[48];
  if (total > 1073741824.0) {
    std::snprintf(text, sizeof text, "%.2lf%s", total / 1073741824.0, " G");
  } else if (total >= 1048576.0) {
    std::snprintf(text, sizeof text, "%.2lf%s", total / 1048576.0, " M");
  } else {
    std::snprintf(text, sizeof text, "%.2lf%s", total / 1024.0, " K");
  }
  if (shadowRays.resource && shadowRaysExt.resource) {
    logDev("Using %sbytes for shadow rays buffer on device %d.", text, deviceIndex);
    return true;
  }
  logError("ERROR: Failed to allocate %sbytes for shadow rays buffer on device %d.", text, deviceIndex);
  return false;
}

namespace {
// Refers to the caller's list, so the job must not outlive it. The thread index picks the device,
// which keeps each worker on its own list entry.
class SubmitAndWaitAllMT final : public KUtils::MultiThreaded {
 public:
  explicit SubmitAndWaitAllMT(const std::vector<RenderDevice*>& devices) : devices_(devices) {}
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    CommandWrapper& wrapper = *devices_[firstDevice_ + threadIndex]->directWrapper;
    wrapper.execute();
    wrapper.waitIdle();
    return 0;
  }

 private:
  const std::vector<RenderDevice*>& devices_;
  size_t firstDevice_ = 0;
};
}  // namespace

void submitAndWaitAll(const std::vector<RenderDevice*>& devices, KUtils::ThreadManager* threadManager) {
  // Without a pool the job would run once, as thread 0 of 1, and reach the
  // first device alone: each device takes its turn here instead.
  if (devices.size() == 1 || !threadManager) {
    for (RenderDevice* device : devices) {
      device->directWrapper->execute();
      device->directWrapper->waitIdle();
    }
    return;
  }
  SubmitAndWaitAllMT job(devices);
  // One thread per device, so the indices 0 to n - 1 cover the list and the devices drain side by
  // side.
  KUtils::runMultiThreaded(&job, threadManager, static_cast<int32_t>(devices.size()), nullptr, 0);
}

}  // namespace kldx
