/*
 * Gives out GPU buffers from three sources: requests up to 16 KiB made through newSharedBuffer
 * become ranges of a 64 KiB page, others up to 32 MiB become placed resources in 64 MiB heaps, and
 * larger ones become committed resources. Each leaves as a counted GPUResourceRef whose last
 * release runs freeBuffer, which sends the memory back the way it came. Pages and heaps use the
 * same free-range bookkeeping. One mutex guards the heap lists and another the pages; neither is
 * taken while the other is held, because a page's own buffer comes from the heaps and returns to
 * them.
 */
#include "memory_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "kldx/d3d/com/d3d_report.h"
#include "gpu_resources.h"
#include "render_device.h"
#include "kldx/render_log.h"

namespace kldx {

// A block-sized buffer whose ranges serve small buffers of one tier, flags
// and state.
struct SharedPage {
  // The page owns this counted reference. Ranges cut from the page copy only the COM pointer, so
  // the block goes back when the page empties, not when a single range is released.
  GPUResourceRef buffer;
  MemoryHeap ranges;  // the bookkeeping alone: no heap of its own
  MemoryTier tier;
  D3D12_RESOURCE_FLAGS flags;
  D3D12_RESOURCE_STATES state;
};

// `r` must have been taken from this heap and not yet returned, as overlaps are not detected. With
// {0, 64K} and {192K, 256K} free, returning {64K, 192K} meets the first range's end, then swallows
// the second, leaving {0, 256K}.
void MemoryHeap::freeRange(HeapRange r) {
  HeapRange formed = r;
  bool placed = false;
  for (size_t i = 0; i < freeRanges.size(); ++i) {
    HeapRange& range = freeRanges[i];
    // The left neighbour comes first in the sorted list, so a range that closes a gap is caught
    // here and joins both sides at once. The branch below then only sees ranges without a left
    // neighbour.
    if (range.end == r.begin) {
      range.end = r.end;
      if (i + 1 < freeRanges.size() && freeRanges[i + 1].begin == r.end) {
        range.end = freeRanges[i + 1].end;
        freeRanges.erase(freeRanges.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
      formed = freeRanges[i];
      placed = true;
      break;
    }
    if (range.begin == r.end) {
      range.begin = r.begin;
      formed = range;
      placed = true;
      break;
    }
    // Touches nothing and lies before this range: inserting here keeps the list sorted, which the
    // neighbour tests rely on.
    if (r.end < range.begin) {
      freeRanges.insert(freeRanges.begin() + static_cast<std::ptrdiff_t>(i), r);
      placed = true;
      break;
    }
  }
  if (!placed) freeRanges.push_back(r);
  // Giving back can only enlarge ranges, so comparing the one just formed is enough; no rescan as
  // in takeRange.
  largestFreeRange = std::max(largestFreeRange, formed.size());
  freeBytes += r.size();
}

// Cuts from the largest range, the first one among equals. With {0, 128K} and {256K, 1M} free, a
// request for 64K yields {256K, 320K} and leaves 704K as the largest. On false neither `taken` nor
// the bookkeeping changes.
bool MemoryHeap::takeRange(int64_t size, HeapRange& taken) {
  if (size < 1 || largestFreeRange < size || freeRanges.empty()) return false;
  // Finds a range for certain, because largestFreeRange is kept exact by every change to the list.
  const auto from = std::find_if(freeRanges.begin(), freeRanges.end(),
                                 [&](const HeapRange& r) { return r.size() == largestFreeRange; });
  taken = {from->begin, from->begin + size};
  if (from->size() > size) {
    from->begin += size;
  } else {
    freeRanges.erase(from);
  }
  // The range just cut may have been the only one of its size, so the maximum is computed anew.
  largestFreeRange = 0;
  for (const HeapRange& r : freeRanges) largestFreeRange = std::max(largestFreeRange, r.size());
  freeBytes -= size;
  return true;
}

// Drops the Direct3D heap but not the record itself, which the callers delete afterwards.
void MemoryHeap::destroy() {
  freeRanges.clear();
  heap.reset();
}

GPUResourceRef::GPUResourceRef(const GPUResourceRef& other) : buffer_(other.buffer_) {
  if (buffer_) ++buffer_->referenceCount;
}

// Moving hands the reference over, so the count stays as it is.
GPUResourceRef::GPUResourceRef(GPUResourceRef&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}

GPUResourceRef& GPUResourceRef::operator=(const GPUResourceRef& other) {
  // The new count goes up first, so assigning a reference to itself is
  // harmless.
  GpuBuffer* incoming = other.buffer_;
  if (incoming) ++incoming->referenceCount;
  reset();
  buffer_ = incoming;
  return *this;
}

GPUResourceRef& GPUResourceRef::operator=(GPUResourceRef&& other) noexcept {
  // Without this test a self-move would drop the reference, possibly the last one, before reading
  // it back.
  if (this != &other) {
    reset();
    buffer_ = std::exchange(other.buffer_, nullptr);
  }
  return *this;
}

// The count starts at 0 and becomes 1 here. A null buffer gives an empty reference.
GPUResourceRef GPUResourceRef::adopt(GpuBuffer* buffer) {
  GPUResourceRef ref;
  ref.buffer_ = buffer;
  if (buffer) ++buffer->referenceCount;
  return ref;
}

// The pointer is cleared before anything is freed, so a second reset does nothing. freeBuffer
// returns the memory while the record still tells where it belongs; only then is the record
// deleted.
void GPUResourceRef::reset() {
  GpuBuffer* buffer = std::exchange(buffer_, nullptr);
  if (!buffer || --buffer->referenceCount > 0) return;
  buffer->manager->freeBuffer(buffer);
  delete buffer;
}

ComPtr<ID3D12Resource> GPUResourceRef::getResource() const { return buffer_ ? buffer_->resource : nullptr; }

MemoryManager::MemoryManager(const RenderDevice& owner, const D3D12_HEAP_PROPERTIES& properties)
    : owner_(owner), properties_(properties) {}

// Every buffer must have been released before this runs: a later release would call freeBuffer on
// a destroyed manager.
MemoryManager::~MemoryManager() {
  // The pages' buffers go back to the heaps below.
  pages_.clear();
  for (auto& list : tiers_) {
    for (MemoryHeap* heap : list) {
      heap->destroy();
      delete heap;
    }
  }
  for (MemoryHeap* heap : freeHeaps_) {
    heap->destroy();
    delete heap;
  }
}

// Chooses the budget that the memory queries compare against: local for default heaps and the L1
// pool, non-local for the rest.
DXGI_MEMORY_SEGMENT_GROUP MemoryManager::segmentGroup() const {
  return properties_.Type == D3D12_HEAP_TYPE_DEFAULT || properties_.MemoryPoolPreference == D3D12_MEMORY_POOL_L1
             ? DXGI_MEMORY_SEGMENT_GROUP_LOCAL
             : DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL;
}

// Returns a record in any case. A failed creation is told by size 0, and the caller then has to
// delete the record.
MemoryHeap* MemoryManager::createHeap(ID3D12Device* device, const D3D12_HEAP_PROPERTIES& properties) {
  auto* record = new MemoryHeap;
  const D3D12_HEAP_DESC desc{static_cast<UINT64>(kGpuHeapSize), properties, static_cast<UINT64>(kGpuHeapAlignment),
                             D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
  const HRESULT hr = device->CreateHeap(&desc, IID_PPV_ARGS(record->heap.put()));
  const char* kind = properties.Type == D3D12_HEAP_TYPE_DEFAULT ? "GPU" : "CPU";
  if (hr != S_OK) {
    if (hr == E_OUTOFMEMORY) {
      logError("Not enough memory to allocate %s heap of size %lld", kind, static_cast<long long>(kGpuHeapSize));
    } else {
      logError("D3D error %X while trying to allocate %s heap of size %lld", static_cast<unsigned>(hr), kind,
               static_cast<long long>(kGpuHeapSize));
    }
    record->heap.reset();
    return record;
  }
  record->size = kGpuHeapSize;
  record->freeBytes = kGpuHeapSize;
  record->freeRanges.push_back({0, kGpuHeapSize});
  record->largestFreeRange = kGpuHeapSize;
  return record;
}

// Expects a size already rounded to whole blocks and takes the lock itself. The first heap of the
// tier with a large enough range wins, then a parked heap, then a new one.
MemoryHeap* MemoryManager::allocateFromHeaps(HeapRange& range, MemoryTier tier, uint64_t size) {
  std::lock_guard lock(mutex_);
  auto& list = tiers_[static_cast<int>(tier)];
  const auto want = static_cast<int64_t>(size);
  MemoryHeap* heap = nullptr;
  if (size <= kLargestPlacedRequest) {
    for (MemoryHeap* candidate : list) {
      if (size >= 1 && candidate->largestFreeRange >= want) {
        heap = candidate;
        break;
      }
    }
    // A parked heap is entirely free, so its 64 MiB hold any request admitted here. It leaves the
    // parked list as it joins the tier, which keeps each heap in one list.
    if (!heap && !freeHeaps_.empty()) {
      heap = freeHeaps_.back();
      freeHeaps_.pop_back();
      list.push_back(heap);
    }
  }
  if (!heap) {
    if (safeAllocations_) {
      DXGI_QUERY_VIDEO_MEMORY_INFO info{};
      owner_.adapter->QueryVideoMemoryInfo(static_cast<UINT>(owner_.nodeIndex), segmentGroup(), &info);
      // Refuses when a whole new heap would reach the budget, however small the request: with a
      // budget of 1024 MiB, from a usage of 960 MiB on.
      if (info.CurrentUsage + kNewHeapHeadroom >= info.Budget) {
        logError("Ran out of memory trying to allocate %lld byte buffer !", static_cast<long long>(size));
        return nullptr;
      }
    }
    heap = createHeap(owner_.device.operator->(), properties_);
    if (heap->size == 0) {
      heap->destroy();
      delete heap;
      logError("Ran out of memory trying to allocate %lld byte buffer !", static_cast<long long>(size));
      return nullptr;
    }
    list.push_back(heap);
  }
  range = {0, 0};
  heap->takeRange(want, range);
  return heap;
}

// The caller holds mutex_, which is not recursive, so it is not locked here. A heap counts as
// entirely free once its largest range spans it, which works because neighbours are always merged.
void MemoryManager::returnBlock(MemoryHeap* heap, HeapRange range) {
  heap->freeRange(range);
  if (heap->largestFreeRange != heap->size) return;
  // A block does not record its tier, so the heap is looked for in every list.
  for (auto& list : tiers_) list.erase(std::remove(list.begin(), list.end(), heap), list.end());
  freeHeaps_.push_back(heap);
}

void MemoryManager::newBufferResource(GPUResourceRef& out, MemoryTier tier, uint64_t size, int64_t* elapsed,
                                      D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES initialState,
                                      const KUtils::CharString& prefix, const char* name) {
  // The clock is read only for a caller that asks: buffers are made by the
  // thousand while a scene loads.
  std::chrono::steady_clock::time_point start;
  if (elapsed) start = std::chrono::steady_clock::now();
  // The old buffer goes first, so its memory can already serve this request.
  out.reset();
  const uint64_t rounded = roundedRequestSize(size);
  GpuBuffer* buffer = nullptr;
  if (rounded <= kLargestPlacedRequest) {
    HeapRange range;
    MemoryHeap* heap = allocateFromHeaps(range, tier, rounded);
    if (heap) {
      // The resource keeps the size asked for while its block is rounded: 70000 bytes occupy
      // 131072, two blocks.
      const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                                     D3D12_TEXTURE_LAYOUT_ROW_MAJOR, flags};
      ComPtr<ID3D12Resource> resource;
      const HRESULT hr = owner_.device->CreatePlacedResource(heap->heap.get(), static_cast<UINT64>(range.begin), &desc,
                                                             initialState, nullptr, IID_PPV_ARGS(resource.put()));
      if (FAILED(hr)) {
        reportD3DError(hr, "kldx::MemoryManager::newBufferResource", __LINE__);
        // Callers only test the reference for emptiness: give the block back
        // rather than hand out a buffer without a resource.
        std::lock_guard lock(mutex_);
        returnBlock(heap, range);
      } else {
        buffer = new GpuBuffer{std::move(resource), 0, this, heap, range, size};
      }
    }
  } else {
    ComPtr<ID3D12Resource> resource;
    createBufferResource(resource, owner_, size, flags, initialState, properties_);
    if (resource) buffer = new GpuBuffer{std::move(resource), 0, this, nullptr, {0, 0}, size};
  }
  if (buffer) {
    out = GPUResourceRef::adopt(buffer);
    setResourceName(buffer->resource, prefix, name);
  }
  if (elapsed) {
    *elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  }
}

void MemoryManager::newSharedBuffer(GPUResourceRef& out, MemoryTier tier, uint64_t size, D3D12_RESOURCE_FLAGS flags,
                                    D3D12_RESOURCE_STATES state, const KUtils::CharString& prefix, const char* name) {
  // Rounds up to 256 and counts an empty request as one byte: 0 takes 256 bytes, 300 takes 512. A
  // size of 16384 still shares, while 16385 becomes 16640 and gets its own buffer.
  const uint64_t aligned =
      (std::max<uint64_t>(size, 1) + kSharedRangeAlignment - 1) / kSharedRangeAlignment * kSharedRangeAlignment;
  if (aligned > kLargestSharedRequest) {
    newBufferResource(out, tier, size, nullptr, flags, state, prefix, name);
    return;
  }
  out.reset();
  const auto want = static_cast<int64_t>(aligned);
  // Only the newest pages are looked at, so that a scene of many meshes
  // does not scan every page per buffer; older pages fill again once
  // emptied and given back.
  constexpr size_t kPagesLookedAt = 8;
  std::unique_lock lock(pagesMutex_);
  SharedPage* page = nullptr;
  HeapRange range;
  size_t looked = 0;
  for (auto p = pages_.rbegin(); p != pages_.rend() && looked < kPagesLookedAt; ++p) {
    SharedPage& candidate = **p;
    // Only matching pages count towards the limit, so pages of other kinds do not hide a usable
    // one.
    if (candidate.tier != tier || candidate.flags != flags || candidate.state != state) continue;
    ++looked;
    if (candidate.ranges.takeRange(want, range)) {
      page = &candidate;
      break;
    }
  }
  if (!page) {
    // The page's buffer is made without the lock, as it needs mutex_. Several threads may
    // therefore open a page at the same time; each is kept and serves later requests.
    lock.unlock();
    auto fresh = std::make_unique<SharedPage>(SharedPage{{}, {}, tier, flags, state});
    // A page holds the ranges of many owners: it is named for what it is,
    // not after the owner that happened to open it.
    newBufferResource(fresh->buffer, tier, kGpuRequestGranularity, nullptr, flags, state, KUtils::CharString(),
                      kSharedPageName);
    if (!fresh->buffer) return;
    const auto whole = static_cast<int64_t>(kGpuRequestGranularity);
    fresh->ranges.size = fresh->ranges.freeBytes = fresh->ranges.largestFreeRange = whole;
    fresh->ranges.freeRanges.push_back({0, whole});
    // Taken before the page is listed, so no other thread can see it empty or use up its space
    // first.
    fresh->ranges.takeRange(want, range);
    lock.lock();
    page = pages_.emplace_back(std::move(fresh)).get();
  }
  auto* buffer = new GpuBuffer{page->buffer->resource, 0, this, nullptr, range, size, page,
                               static_cast<uint64_t>(range.begin)};
  lock.unlock();
  out = GPUResourceRef::adopt(buffer);
}

void MemoryManager::returnSharedRange(GpuBuffer* buffer) {
  // Declared outside the locked block so that it outlives the lock.
  GPUResourceRef emptied;
  {
    std::lock_guard lock(pagesMutex_);
    buffer->resource.reset();
    SharedPage* page = buffer->page;
    page->ranges.freeRange(buffer->range);
    if (page->ranges.largestFreeRange == page->ranges.size) {
      const auto found = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.get() == page; });
      // Moved out before the page is erased; otherwise the page's destructor would free the block
      // while pagesMutex_ is held.
      emptied = std::move(page->buffer);
      pages_.erase(found);
    }
  }
  // Released outside the lock: its last reference frees it through freeBuffer.
}

void fillGpuBuffer(const GpuBuffer& buffer, const void* source, size_t length) {
  void* mapped = nullptr;
  // An empty read range tells Direct3D that the CPU will not read the mapped data.
  const D3D12_RANGE nothingRead{0, 0};
  const HRESULT hr = buffer.resource->Map(0, &nothingRead, &mapped);
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::fillGpuBuffer", __LINE__);
    return;
  }
  // memcpy must not see a null source, even for no bytes.
  if (length != 0) std::memcpy(static_cast<uint8_t*>(mapped) + buffer.offset, source, length);
  buffer.resource->Unmap(0, nullptr);
}

void MemoryManager::newStructuredBuffer(GpuTable& out, MemoryTier tier, int32_t count, int32_t stride,
                                        const KUtils::CharString& prefix, const char* name) {
  out.count = count;
  out.stride = stride;
  newBufferResource(out.buffer, tier, static_cast<uint64_t>(count) * static_cast<uint64_t>(stride), nullptr,
                    D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, prefix, name);
}

// Tells the three kinds apart: a page means a shared range, a heap means a placed block, and
// neither means a committed resource, for which dropping the COM pointer is all there is to do.
void MemoryManager::freeBuffer(GpuBuffer* buffer) {
  if (buffer->page) {
    returnSharedRange(buffer);
    return;
  }
  std::lock_guard lock(mutex_);
  // Dropped before the block is returned, since the next request may place another resource there.
  buffer->resource.reset();
  if (buffer->heap) returnBlock(buffer->heap, buffer->range);
}

// Adds the free bytes inside existing heaps to what the budget still allows. Heaps already count
// as usage, so the two do not overlap. Free space inside shared pages is left out, and the sum may
// be scattered over many ranges.
int64_t MemoryManager::getAvailableMemory() {
  std::lock_guard lock(mutex_);
  int64_t available = 0;
  for (const auto& list : tiers_) {
    for (const MemoryHeap* heap : list) available += heap->freeBytes;
  }
  for (const MemoryHeap* heap : freeHeaps_) available += heap->freeBytes;
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  owner_.adapter->QueryVideoMemoryInfo(static_cast<UINT>(owner_.nodeIndex), segmentGroup(), &info);
  if (info.CurrentUsage < info.Budget) available += static_cast<int64_t>(info.Budget - info.CurrentUsage);
  return available;
}

void MemoryManager::dumpState() {
  // Indexed by tier, so the order has to follow MemoryTier.
  static constexpr const char* kTierNames[] = {"Forever", "Frame", "Temp0", "Temp1"};
  std::lock_guard lock(mutex_);
  logDev("------------------------ Memory Manager State");
  int64_t freeHeapBytes = 0;
  for (const MemoryHeap* heap : freeHeaps_) freeHeapBytes += heap->size;
  logDev("%sbytes in %d free heaps.", formatByteSize(freeHeapBytes).text, static_cast<int>(freeHeaps_.size()));
  int64_t managed = freeHeapBytes;
  for (int tier = 0; tier < kMemoryTierCount; ++tier) {
    int ranges = 0;
    int64_t total = 0, free = 0, largest = 0;
    for (const MemoryHeap* heap : tiers_[tier]) {
      ranges += static_cast<int>(heap->freeRanges.size());
      total += heap->size;
      for (const HeapRange& r : heap->freeRanges) free += r.size();
      largest = std::max(largest, heap->largestFreeRange);
    }
    managed += total;
    logDev("Tier '%10s' | heaps : %3d | free ranges : %4d | total : %8sbytes | free : %8sbytes | largest range : "
           "%8sbytes",
           kTierNames[tier], static_cast<int>(tiers_[tier].size()), ranges, formatByteSize(total).text,
           formatByteSize(free).text, formatByteSize(largest).text);
  }
  logDev("Total managed memory : %sbytes !", formatByteSize(managed).text);
  logDev("%s", std::string(104, '-').c_str());
}

// Parked heaps hold no blocks, so no buffer loses its memory. Heaps still listed in a tier stay.
void MemoryManager::releaseFreeHeaps() {
  std::lock_guard lock(mutex_);
  for (MemoryHeap* heap : freeHeaps_) {
    heap->destroy();
    delete heap;
  }
  freeHeaps_.clear();
  freeHeaps_.shrink_to_fit();
}

}  // namespace kldx
