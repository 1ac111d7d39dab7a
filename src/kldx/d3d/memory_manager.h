#pragma once
// GPU memory in lifetime tiers: small buffers are carved out of 64 MiB
// Direct3D heaps kept per tier, larger ones get committed resources, and every
// buffer is handed out as a reference-counted handle whose last release
// returns the memory. Entirely free heaps are parked for any tier to reuse.
// A placed buffer takes a whole 64 KiB block, so the many tiny buffers of a
// scene of small meshes (upload copies, bottom-level structures) are ranges
// of shared block-sized buffers instead.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/d3d12.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class RenderDevice;
class MemoryManager;

enum class MemoryTier : int { Forever = 0, Frame = 1, Temp0 = 2, Temp1 = 3 };
inline constexpr int kMemoryTierCount = 4;

inline constexpr int64_t kGpuHeapSize = 0x4000000;
inline constexpr int64_t kGpuHeapAlignment = 65536;
inline constexpr uint64_t kGpuRequestGranularity = 65536;
inline constexpr uint64_t kLargestPlacedRequest = 0x2000000;
inline constexpr uint64_t kNewHeapHeadroom = 0x4000000;
// Ranges of a shared buffer start this far apart (what constant buffers
// and acceleration structures ask); requests up to a quarter block share.
inline constexpr uint64_t kSharedRangeAlignment = 256;
inline constexpr uint64_t kLargestSharedRequest = kGpuRequestGranularity / 4;
// The debug name of every shared buffer.
inline constexpr const char* kSharedPageName = "Shared small buffers";

// The bytes a request of `size` takes: whole 64 KiB blocks.
constexpr uint64_t roundedRequestSize(uint64_t size) {
  return (size / kGpuRequestGranularity + (size % kGpuRequestGranularity != 0 ? 1 : 0)) * kGpuRequestGranularity;
}

// Byte offsets in a heap, end exclusive.
struct HeapRange {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t size() const { return end - begin; }
};

struct MemoryHeap {
  ComPtr<ID3D12Heap> heap;
  int64_t size = 0;  // 0 when creation failed
  int64_t freeBytes = 0;
  std::vector<HeapRange> freeRanges;  // sorted, never adjacent
  int64_t largestFreeRange = 0;

  // Returns `r`, merging it with its neighbours.
  void freeRange(HeapRange r);
  // Takes `size` bytes from the start of the largest free range; false when
  // no range is that large.
  bool takeRange(int64_t size, HeapRange& taken);
  void destroy();
};

struct SharedPage;

struct GpuBuffer {
  ComPtr<ID3D12Resource> resource;
  // Not atomic: one thread at a time copies and drops references to a buffer.
  int32_t referenceCount = 0;
  MemoryManager* manager = nullptr;
  MemoryHeap* heap = nullptr;  // null for a committed resource or a shared range
  HeapRange range;  // in the heap, or in the shared page
  uint64_t size = 0;  // as asked for, before rounding
  // A shared range's page; its data starts `offset` bytes into `resource`.
  SharedPage* page = nullptr;
  uint64_t offset = 0;

  D3D12_GPU_VIRTUAL_ADDRESS address() const { return resource->GetGPUVirtualAddress() + offset; }
};

// Writes `length` bytes at the start of a CPU-visible buffer.
void fillGpuBuffer(const GpuBuffer& buffer, const void* source, size_t length);

// A counted reference to a buffer; the last one returns the memory.
class GPUResourceRef {
 public:
  GPUResourceRef() = default;
  GPUResourceRef(const GPUResourceRef& other);
  GPUResourceRef(GPUResourceRef&& other) noexcept;
  GPUResourceRef& operator=(const GPUResourceRef& other);
  GPUResourceRef& operator=(GPUResourceRef&& other) noexcept;
  ~GPUResourceRef() { reset(); }

  // Wraps a new buffer (count 0) and takes the first reference.
  static GPUResourceRef adopt(GpuBuffer* buffer);

  void reset();
  ComPtr<ID3D12Resource> getResource() const;
  GpuBuffer* get() const { return buffer_; }
  GpuBuffer* operator->() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  GpuBuffer* buffer_ = nullptr;
};

// A typed GPU array: the buffer with its element count (0 while missing) and
// stride.
struct GpuTable {
  GPUResourceRef buffer;
  int32_t count = 0;
  int32_t stride = 0;
};

class MemoryManager {
 public:
  MemoryManager(const RenderDevice& owner, const D3D12_HEAP_PROPERTIES& properties);
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // A buffer of `size` bytes in `tier`, named prefix + name; empty on
  // failure. `elapsed`, when given, receives the nanoseconds the call took.
  void newBufferResource(GPUResourceRef& out, MemoryTier tier, uint64_t size, int64_t* elapsed,
                         D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES initialState,
                         const KUtils::CharString& prefix, const char* name);
  // A buffer that keeps one state all its life (CPU-visible copies,
  // acceleration structures): up to kLargestSharedRequest bytes a range of
  // a shared buffer of its tier, flags and state (which is named
  // kSharedPageName), else as newBufferResource makes it, named prefix + name.
  void newSharedBuffer(GPUResourceRef& out, MemoryTier tier, uint64_t size, D3D12_RESOURCE_FLAGS flags,
                       D3D12_RESOURCE_STATES state, const KUtils::CharString& prefix, const char* name);
  // count × stride bytes for unordered access; count and stride are stored
  // even when the buffer is not made.
  void newStructuredBuffer(GpuTable& out, MemoryTier tier, int32_t count, int32_t stride,
                           const KUtils::CharString& prefix, const char* name);
  // Called by the last reference of a buffer.
  void freeBuffer(GpuBuffer* buffer);

  int64_t getAvailableMemory();
  void dumpState();
  void releaseFreeHeaps();

  bool safeAllocations() const { return safeAllocations_; }
  void setSafeAllocations(bool on) { safeAllocations_ = on; }
  const D3D12_HEAP_PROPERTIES& heapProperties() const { return properties_; }

 private:
  MemoryHeap* allocateFromHeaps(HeapRange& range, MemoryTier tier, uint64_t size);
  MemoryHeap* createHeap(ID3D12Device* device, const D3D12_HEAP_PROPERTIES& properties);
  DXGI_MEMORY_SEGMENT_GROUP segmentGroup() const;
  // Returns a block to its heap and parks the heap when it is entirely free.
  void returnBlock(MemoryHeap* heap, HeapRange range);
  // Returns a shared range; a page left empty gives its buffer back.
  void returnSharedRange(GpuBuffer* buffer);

  const RenderDevice& owner_;
  D3D12_HEAP_PROPERTIES properties_;
  bool safeAllocations_ = false;
  std::mutex mutex_;
  std::vector<MemoryHeap*> tiers_[kMemoryTierCount];
  std::vector<MemoryHeap*> freeHeaps_;
  // Taken without `mutex_`: a new page's buffer comes from the heaps.
  std::mutex pagesMutex_;
  std::vector<std::unique_ptr<SharedPage>> pages_;
};

}  // namespace kldx
