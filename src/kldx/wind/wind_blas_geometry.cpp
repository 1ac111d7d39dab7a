/*
 * Answers the wind pass from a BLASWrapper held by reference, so the structure must outlive this
 * object. Sub-mesh numbers are positions in its build order, and the animated buffers come from
 * its merged data for the device asked for.
 */
#include "wind_blas_geometry.h"

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/blas_wrapper.h"

namespace kldx {

namespace {

ComPtr<ID3D12Resource> mergedWindBuffer(const BLASWrapper& structure, int32_t device, MergedKind kind) {
  // A device outside the list gives a null pointer, and so does a buffer that is not there, so
  // callers have to test the result.
  if (device < 0 || static_cast<size_t>(device) >= structure.devices().size()) return {};
  const GpuBufferRef& buffer = structure.deviceData(static_cast<size_t>(device)).merged[kind];
  return buffer ? buffer->resource : ComPtr<ID3D12Resource>{};
}

}  // namespace

int32_t WindBLASGeometry::subMeshCount() const { return static_cast<int32_t>(structure_.buildOrder().size()); }

uint32_t WindBLASGeometry::vertexCount(int32_t subMesh) const {
  const std::vector<BLASGeometry*>& order = structure_.buildOrder();
  if (subMesh < 0 || static_cast<size_t>(subMesh) >= order.size()) return 0;
  return static_cast<uint32_t>(order[static_cast<size_t>(subMesh)]->vertexCount);
}

void WindBLASGeometry::writeWindAnimationViews(int32_t device, int32_t subMesh, D3D12_CPU_DESCRIPTOR_HANDLE* cursor,
                                               UINT increment) const {
  // Both numbers must be valid here: the casts would turn -1 into a huge index.
  structure_.createWindPassViews(static_cast<size_t>(device), static_cast<size_t>(subMesh), cursor, increment);
}

ComPtr<ID3D12Resource> WindBLASGeometry::animatedVertices(int32_t device) const {
  return mergedWindBuffer(structure_, device, MergedVertices);
}

ComPtr<ID3D12Resource> WindBLASGeometry::secondAnimatedVertices(int32_t device) const {
  return mergedWindBuffer(structure_, device, MergedVelocities);
}

uint64_t WindBLASGeometry::windPhaseKey() const { return static_cast<uint64_t>(structure_.id()); }

}  // namespace kldx
