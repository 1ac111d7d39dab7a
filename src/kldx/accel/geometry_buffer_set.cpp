/*
 * Makes one upload copy of a geometry array per render device and describes where that array lies
 * in a packed buffer, so that shader views can be created on it. A fresh upload has no packed
 * offset yet, and the views find no target until one is set. All five view functions go through
 * the same target check, which picks the buffer and turns the byte offset into an element index.
 * The table at the end holds references to temporary buffers and keeps a running sum of their
 * sizes until it is cleared.
 */
#include "kldx/accel/geometry_buffer_set.h"

#include <limits>
#include <string>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

void GeometryBufferSet::empty(int32_t defaultStride) {
  entries.clear();
  packedOffset = -1;
  count = 0;
  stride = defaultStride;
  byteSize = 0;
  allocationSize = 0;
}

// Prefers the entry's own device buffer and falls back to the stored raw address; 0 means there is
// no entry for the device.
uint64_t GeometryBufferSet::gpuAddress(size_t deviceIndex) const {
  if (deviceIndex >= entries.size()) return 0;
  const GeometryBufferEntry& e = entries[deviceIndex];
  if (e.device && e.device->resource) return e.device->resource->GetGPUVirtualAddress();
  return e.rawAddress;
}

ID3D12Resource* GeometryBufferSet::uploadResource(size_t deviceIndex) const {
  if (deviceIndex >= entries.size() || !entries[deviceIndex].upload) return nullptr;
  return entries[deviceIndex].upload->resource.get();
}

// The upload copy may be a range of a shared page, so the resource alone does not locate the data:
// a copy from it has to start at this offset.
uint64_t GeometryBufferSet::uploadOffset(size_t deviceIndex) const {
  if (deviceIndex >= entries.size() || !entries[deviceIndex].upload) return 0;
  return entries[deviceIndex].upload->offset;
}

GeometryBufferSet::ViewTarget GeometryBufferSet::viewTarget(size_t deviceIndex, const GpuBufferRef& override) const {
  static const ComPtr<ID3D12Resource> kNone;
  const ViewTarget none{kNone};
  if (entries.empty() || count < 1 || stride < 1 || packedOffset == -1 || deviceIndex >= entries.size()) return none;
  const GeometryBufferEntry& e = entries[deviceIndex];
  // An override does not get round this check: the entry still needs an upload copy or its valid
  // flag.
  const bool usable = (e.upload && e.upload->resource) || e.valid;
  if (!usable) return none;
  // An override replaces only the buffer; offset and count still come from this set, so the data
  // must lie at the same place in it. An override without a resource counts as none.
  const ComPtr<ID3D12Resource>* resource = override && override->resource ? &override->resource
                                           : e.device                     ? &e.device->resource
                                                                          : &kNone;
  if (!*resource) return none;
  // Views start at whole elements, so the packed offset has to be a multiple of the stride: offset
  // 96 with stride 12 gives element 8, but 100 would give 8 as well.
  const int64_t first = packedOffset / stride;
  if (first < 0 || first > std::numeric_limits<uint32_t>::max()) return none;
  return {*resource, static_cast<uint32_t>(first), static_cast<uint32_t>(count)};
}

void GeometryBufferSet::createStructuredSRV(const RenderDevice& device, size_t deviceIndex,
                                            D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                                            const GpuBufferRef& override) const {
  const ViewTarget t = viewTarget(deviceIndex, override);
  createStructuredBufferSRV(device.device, handle, increment, t.resource, t.count, static_cast<uint32_t>(stride),
                            t.firstElement);
}

void GeometryBufferSet::createTypedSRV(const RenderDevice& device, size_t deviceIndex,
                                       D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                                       const GpuBufferRef& override, DXGI_FORMAT format) const {
  // First element and count are in units of the stride, which the helper is not given, so the
  // format has to be as wide as the stride.
  const ViewTarget t = viewTarget(deviceIndex, override);
  createTypedBufferSRV(device.device, handle, increment, t.resource, t.count, format, t.firstElement);
}

void GeometryBufferSet::createStructuredUAV(const RenderDevice& device, size_t deviceIndex,
                                            D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                                            const GpuBufferRef& override) const {
  const ViewTarget t = viewTarget(deviceIndex, override);
  createStructuredBufferUAV(device.device, handle, increment, t.resource, t.count, static_cast<uint32_t>(stride),
                            t.firstElement);
}

void GeometryBufferSet::createTypedUAV(const RenderDevice& device, size_t deviceIndex,
                                       D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment,
                                       const GpuBufferRef& override, DXGI_FORMAT format) const {
  const ViewTarget t = viewTarget(deviceIndex, override);
  createTypedBufferUAV(device.device, handle, increment, t.resource, t.count, format, t.firstElement);
}

void GeometryBufferSet::createCBV(const RenderDevice& device, size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                                  uint32_t increment, const GpuBufferRef& override) const {
  const ViewTarget t = viewTarget(deviceIndex, override);
  uint64_t address = 0;
  if (t.resource) {
    // Indexing is in range here, because a target with a resource implies that the device index
    // was checked.
    const GeometryBufferEntry& e = entries[deviceIndex];
    // A constant view takes an address instead of a first element. With an override that is the
    // entry's raw address, which therefore has to point at this set's block already.
    address = override && override->resource ? e.rawAddress
              : e.device && e.device->resource ? e.device->resource->GetGPUVirtualAddress()
                                                : 0;
  }
  createConstantBufferView(device.device, handle, increment, address, static_cast<uint32_t>(stride));
}

void uploadGeometryBuffer(GeometryBufferSet& set, const std::vector<RenderDevice*>& devices, const void* data,
                          int32_t count, int32_t stride, const KUtils::CharString& name, const char* suffix,
                          bool roundTo256) {
  // Resetting first means that a count or stride below 1 leaves an empty set, not the previous
  // contents.
  set.empty(stride);
  if (count < 1 || stride < 1) return;
  set.count = count;
  // Widened before multiplying: 200,000,000 elements of 12 bytes would overflow 32 bits.
  set.byteSize = int64_t{count} * stride;
  // Only the allocation is rounded: 300 bytes take 512, while the byte size stays 300 and limits
  // the copy below.
  set.allocationSize = roundTo256 ? (set.byteSize + 255) & ~int64_t{255} : set.byteSize;
  set.entries.resize(devices.size());
  const std::string bufferName = std::string(suffix) + " - Upload";
  for (size_t i = 0; i < devices.size(); ++i) {
    GeometryBufferEntry& entry = set.entries[i];
    // A mesh's copies are mostly a few bytes each: ranges of shared pages.
    devices[i]->uploadMemory.newSharedBuffer(entry.upload, MemoryTier::Forever,
                                             static_cast<uint64_t>(set.allocationSize), D3D12_RESOURCE_FLAG_NONE,
                                             D3D12_RESOURCE_STATE_GENERIC_READ, name, bufferName.c_str());
    // Without data the buffer stays allocated but unwritten. A failed allocation is not reported;
    // it shows as a null upload resource for that device.
    if (data && entry.upload && entry.upload->resource) {
      fillGpuBuffer(*entry.upload.get(), data, static_cast<size_t>(set.byteSize));
    }
  }
}

// Without the lock, the caller has to make sure that no other thread uses the table meanwhile.
void TableOfTmpResources::add(GpuBufferRef buffer, bool lock) {
  if (lock) {
    std::lock_guard guard(mutex_);
    entries_.push_back(std::move(buffer));
  } else {
    entries_.push_back(std::move(buffer));
  }
}

void TableOfTmpResources::accountNewEntries(const RenderDevice& device) {
  // The count persists between calls, so each entry is measured once: with 3 of 5 accounted, only
  // entries 3 and 4 are added. Null entries are passed over for good.
  for (; accountedCount_ < entries_.size(); ++accountedCount_) {
    const GpuBufferRef& entry = entries_[accountedCount_];
    if (!entry) continue;
    ResourceSizeInfo info;
    getResourceSizeInfo(info, device.device, entry->resource);
    addResourceSizes(sizes_, info);
  }
}

void TableOfTmpResources::clear() {
  entries_.clear();
  // Has to restart with the list, or as many new entries as were counted before would be left out
  // of the sizes.
  accountedCount_ = 0;
  sizes_ = {};
}

}  // namespace kldx
