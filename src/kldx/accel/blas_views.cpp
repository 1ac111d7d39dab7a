// The descriptors through which shaders and passes read a structure's
// geometry: the per-geometry runs of the local table, the mesh-light blocks,
// the wind pass's views and the displacement passes' views.
#include "kldx/accel/blas_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

// Twelve fixed views plus eight more, which are data channels for a mesh or hair buffers for a
// procedural geometry. Both cases fill the same length, so the run of the geometry at position n
// starts at n * 20. The static_assert in createGeometryDescriptors ties the number to the slot
// layout.
constexpr int kRunLength = 20;

// Views over one geometry's sets on one device, each over the buffer that
// holds the set's kind there (or the set's own device buffer without it);
// a missing geometry gives null views of the same kinds.
class BlasGeometryViews {
 public:
  // Keeps references and the caller's handle pointer, so it must not outlive either. The methods
  // are const yet advance the caller's handle, which makes the order of calls the order of the
  // descriptors.
  BlasGeometryViews(const BLASDeviceData& d, size_t deviceIndex, const BLASGeometry* g, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                uint32_t increment)
      : d_(d), i_(deviceIndex), g_(g), handle_(handle), increment_(increment) {}

  void cbv(int slot) const { set(slot).createCBV(*d_.device, i_, handle_, increment_, buffer(slot)); }
  void typedSRV(int slot, DXGI_FORMAT format) const {
    set(slot).createTypedSRV(*d_.device, i_, handle_, increment_, buffer(slot), format);
  }
  // Views the set's range in another buffer, so `over` must be laid out like the merged one. The
  // rest-pose copy is: packKind writes the same bytes at the same offsets there.
  void typedSRVOver(int slot, const GpuBufferRef& over, DXGI_FORMAT format) const {
    set(slot).createTypedSRV(*d_.device, i_, handle_, increment_, over, format);
  }
  void structuredSRV(int slot) const { set(slot).createStructuredSRV(*d_.device, i_, handle_, increment_, buffer(slot)); }
  void typedUAV(int slot, DXGI_FORMAT format) const {
    set(slot).createTypedUAV(*d_.device, i_, handle_, increment_, buffer(slot), format);
  }
  void structuredUAV(int slot) const { set(slot).createStructuredUAV(*d_.device, i_, handle_, increment_, buffer(slot)); }
  // A structured view over the whole device buffer of the set's entry.
  void wholeBufferSRV(int slot) const {
    const GeometryBufferSet& s = set(slot);
    const GeometryBufferEntry* e = i_ < s.entries.size() ? &s.entries[i_] : nullptr;
    // Without a device buffer or elements, the view gets a null resource, no elements and a stride
    // of 4, so its place in the table is still filled.
    const bool present = e && e->device && s.count > 0 && s.stride > 0;
    createStructuredBufferSRV(d_.device->device, handle_, increment_,
                              present ? e->device->resource : ComPtr<ID3D12Resource>{},
                              present ? static_cast<uint32_t>(s.count) : 0,
                              present ? static_cast<uint32_t>(s.stride) : 4, 0);
  }

 private:
  const GeometryBufferSet& set(int slot) const {
    // Static because a reference to it is returned.
    static const GeometryBufferSet kNone;
    return g_ ? g_->sets[static_cast<size_t>(slot)] : kNone;
  }
  const GpuBufferRef& buffer(int slot) const { return d_.merged[static_cast<size_t>(slotBufferKind(slot))]; }

  const BLASDeviceData& d_;
  size_t i_;
  const BLASGeometry* g_;
  D3D12_CPU_DESCRIPTOR_HANDLE* handle_;
  uint32_t increment_;
};

}  // namespace

// Runs follow buildOrder_, so a geometry's place in the table is its build position and not its
// id.
void BLASWrapper::createGeometryDescriptors(size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                                            uint32_t increment) const {
  const BLASDeviceData& d = deviceData_[deviceIndex];
  const bool hair = isProcedural();
  for (const BLASGeometry* g : buildOrder_) {
    const BlasGeometryViews views(d, deviceIndex, g, handle, increment);
    views.cbv(SlotConstants);
    views.typedSRV(SlotFaceMaterialIds, DXGI_FORMAT_R32_SINT);
    views.typedSRV(SlotVertices, DXGI_FORMAT_R32_FLOAT);
    views.typedSRV(SlotTriangles, DXGI_FORMAT_R32_SINT);
    views.structuredSRV(SlotTangents);
    views.typedSRV(SlotConnectedComponents, DXGI_FORMAT_R32_SINT);
    views.structuredSRV(SlotElements);
    views.typedSRV(SlotEdgeVisibility, DXGI_FORMAT_R32_SINT);
    views.typedSRV(SlotSubdividedVertices, DXGI_FORMAT_R32_FLOAT);
    views.typedSRV(SlotPrepassData, DXGI_FORMAT_R32_SINT);
    views.typedSRV(SlotDisplacementBaseIndices, DXGI_FORMAT_R32_SINT);
    views.structuredSRV(SlotVelocity);
    // slotNeeded keeps a fur range's hair sets out of the merged buffers, so these views go over
    // the sets' own device buffers instead.
    if (hair && segmentBuffersKept_) {
      // A fur range fills sets 23 to 27; the empty rest still takes its
      // place in the run.
      for (int slot = SlotHairPositionAndDir; slot < kGeometrySlotCount; ++slot) views.wholeBufferSRV(slot);
    } else if (hair) {
      for (int slot = SlotHairPositionAndDir; slot < kGeometrySlotCount; ++slot) views.structuredSRV(slot);
    } else {
      for (int k = 0; k < kMaxDataChannels; ++k) views.typedSRV(SlotFirstDataChannel + k, DXGI_FORMAT_R32_FLOAT);
    }
  }
  static_assert(12 + kMaxDataChannels == kRunLength && kGeometrySlotCount - SlotHairPositionAndDir == 8);
}

// Gives the room createGeometryDescriptors needs: three geometries take 60 descriptors.
size_t BLASWrapper::geometryDescriptorCount() const { return buildOrder_.size() * size_t{kRunLength}; }

void BLASWrapper::createShortGeometryDescriptors(size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE handle,
                                                 uint32_t increment, int32_t meshLightGeometries) const {
  if (!meshLight_) return;
  const BLASDeviceData& d = deviceData_[deviceIndex];
  // Descriptors are grouped by view and not by geometry: first the constants of the mesh-light
  // geometries, then their vertices, then their triangles. With an increment of 32 and 10
  // geometries a block is 320 bytes, so geometry 2 lands at 64, 384 and 704.
  const uint64_t block = uint64_t{increment} * static_cast<uint64_t>(meshLightGeometries);
  for (size_t k = 0; k < buildOrder_.size(); ++k) {
    D3D12_CPU_DESCRIPTOR_HANDLE at{handle.ptr + k * increment};
    // Passing the block size as the increment makes each view step to the same geometry's place in
    // the next block.
    const BlasGeometryViews views(d, deviceIndex, buildOrder_[k], &at, static_cast<uint32_t>(block));
    views.cbv(SlotConstants);
    views.typedSRV(SlotVertices, DXGI_FORMAT_R32_FLOAT);
    views.typedSRV(SlotTriangles, DXGI_FORMAT_R32_SINT);
  }
}

void BLASWrapper::createWindPassViews(size_t deviceIndex, size_t index, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                                      uint32_t increment) const {
  const BLASDeviceData& d = deviceData_[deviceIndex];
  // An index past the build order gives null views, so the pass's table has the same 13
  // descriptors either way.
  const BlasGeometryViews views(d, deviceIndex, index < buildOrder_.size() ? buildOrder_[index] : nullptr, handle,
                            increment);
  views.cbv(SlotConstants);
  views.typedUAV(SlotVertices, DXGI_FORMAT_R32_FLOAT);
  views.structuredUAV(SlotVelocity);
  // The triangles and the rest pose come from the rest-pose copy: the pass
  // writes the merged vertex buffer, which holds the triangles too.
  views.typedSRVOver(SlotTriangles, d.originals, DXGI_FORMAT_R32_SINT);
  views.typedSRVOver(SlotVertices, d.originals, DXGI_FORMAT_R32_FLOAT);
  for (int k = 0; k < kMaxDataChannels; ++k) views.typedSRV(SlotFirstDataChannel + k, DXGI_FORMAT_R32_FLOAT);
}

// Returns false before writing a descriptor or moving the handle, so the caller can skip the pass
// and reuse the place.
bool BLASWrapper::createDisplacementViews(bool prepassOnly, size_t deviceIndex, int32_t geometryId,
                                          D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment) const {
  const BLASGeometry* first = firstGeometry();
  const BLASGeometry* g = geometry(geometryId);
  // Only a negative level on the first geometry lets the passes run; addMeshGeometry sets it to 0
  // when subdivision is turned off.
  if (!first || first->constants.subdivisionLevel >= 0 || !g) return false;
  const BLASDeviceData& d = deviceData_[deviceIndex];
  // The prepass needs only its own output buffer, while the full pass also reads neighbours and
  // writes the refined vertices and indices.
  const bool present = prepassOnly ? static_cast<bool>(d.merged[MergedPrepassData])
                                   : d.merged[MergedNeighbours] && d.merged[MergedSubdividedVertices] &&
                                         d.merged[MergedSubdividedIndices];
  if (!present) return false;
  const BlasGeometryViews views(d, deviceIndex, g, handle, increment);
  // Both passes share one layout, four read views and then four writable ones, so the order here
  // must match what their shaders bind.
  views.typedSRV(SlotVertices, DXGI_FORMAT_R32_FLOAT);
  views.typedSRV(SlotTriangles, DXGI_FORMAT_R32_SINT);
  views.typedSRV(SlotFaceMaterialIds, DXGI_FORMAT_R32_SINT);
  views.typedSRV(SlotNeighbours, DXGI_FORMAT_R32_UINT);
  views.typedUAV(SlotSubdividedVertices, DXGI_FORMAT_R32_FLOAT);
  views.typedUAV(SlotSubdividedIndices, DXGI_FORMAT_R32_SINT);
  views.typedUAV(SlotPrepassData, DXGI_FORMAT_R32_SINT);
  views.typedUAV(SlotDisplacementBaseIndices, DXGI_FORMAT_R32_SINT);
  return true;
}

// Three structured views, where the other methods here use typed ones for the same slots. An
// unknown id gives null views.
void BLASWrapper::createGeometryViews(size_t deviceIndex, int32_t geometryId, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                                      uint32_t increment) const {
  const BlasGeometryViews views(deviceData_[deviceIndex], deviceIndex, geometry(geometryId), handle, increment);
  views.structuredSRV(SlotVertices);
  views.structuredSRV(SlotTriangles);
  views.structuredSRV(SlotFaceMaterialIds);
}

}  // namespace kldx
