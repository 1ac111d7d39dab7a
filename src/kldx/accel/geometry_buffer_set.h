#pragma once
// One logical buffer of a geometry, mirrored on every render device: the
// CPU-visible copy the loaders write, and where shaders and builds find the
// data (a device buffer of its own, or a range of the structure's merged
// buffer). Also the list of buffers that must outlive recorded commands.
#include <cstdint>
#include <mutex>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/accel/geometry_desc.h"
#include "kldx/render_log.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class RenderDevice;

struct GeometryBufferEntry {
  GpuBufferRef upload;
  GpuBufferRef device;
  // Address of the data when it has no device buffer (inside a merged buffer).
  uint64_t rawAddress = 0;
  bool valid = false;
};

struct GeometryBufferSet {
  std::vector<GeometryBufferEntry> entries;
  int64_t packedOffset = -1;  // inside the merged buffer of its kind
  int32_t count = 0;
  int32_t stride = 4;
  int64_t byteSize = 0;
  int64_t allocationSize = 0;

  // Releases every entry; the set keeps `defaultStride`.
  void empty(int32_t defaultStride);
  // The device buffer's address, else the raw address (0 when neither).
  uint64_t gpuAddress(size_t deviceIndex) const;
  // The mapped upload copy on `deviceIndex`, or null, and where the set's
  // bytes start in it (the copy may be a range of a shared buffer).
  ID3D12Resource* uploadResource(size_t deviceIndex) const;
  uint64_t uploadOffset(size_t deviceIndex) const;

  // Views over the set on one device: over `override` when it holds a
  // resource (a merged buffer), else over the entry's device buffer; a null
  // view while the set is empty, unplaced or missing on the device. Each
  // writes one descriptor at *handle and advances it by `increment`.
  void createStructuredSRV(const RenderDevice& device, size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                           uint32_t increment, const GpuBufferRef& override) const;
  void createTypedSRV(const RenderDevice& device, size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                      uint32_t increment, const GpuBufferRef& override, DXGI_FORMAT format) const;
  void createStructuredUAV(const RenderDevice& device, size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                           uint32_t increment, const GpuBufferRef& override) const;
  void createTypedUAV(const RenderDevice& device, size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                      uint32_t increment, const GpuBufferRef& override, DXGI_FORMAT format) const;
  void createCBV(const RenderDevice& device, size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                 uint32_t increment, const GpuBufferRef& override) const;

 private:
  // The resource is held by the set or the override, which outlive the
  // view's writing: no reference is taken per view.
  struct ViewTarget {
    const ComPtr<ID3D12Resource>& resource;
    uint32_t firstElement = 0;
    uint32_t count = 0;
  };
  ViewTarget viewTarget(size_t deviceIndex, const GpuBufferRef& override) const;
};

// Fills `set` with count × stride bytes of `data` (null: left unwritten) in
// a new upload buffer per device named name + suffix + " - Upload". A device whose
// allocation fails keeps an entry without buffer. A count of 0 empties the
// set with `stride`.
void uploadGeometryBuffer(GeometryBufferSet& set, const std::vector<RenderDevice*>& devices, const void* data,
                          int32_t count, int32_t stride, const KUtils::CharString& name, const char* suffix,
                          bool roundTo256);

// Buffers that recorded commands still read: held here until the lists ran.
class TableOfTmpResources {
 public:
  void add(GpuBufferRef buffer, bool lock);
  // Adds the sizes of the entries added since the last call.
  void accountNewEntries(const RenderDevice& device);
  void clear();

  size_t size() const { return entries_.size(); }
  const GpuBufferRef& operator[](size_t i) const { return entries_[i]; }
  const ResourceSizeInfo& accounted() const { return sizes_; }

 private:
  std::vector<GpuBufferRef> entries_;
  size_t accountedCount_ = 0;
  ResourceSizeInfo sizes_;
  std::mutex mutex_;
};

}  // namespace kldx
