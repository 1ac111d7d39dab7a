/*
 * Walks a structure's geometries on the CPU and sums the area of their triangles. The iterator
 * collects geometry pointers when built; next() unmaps the previous geometry's upload copies, then
 * maps the current ones as spans, which are valid only until the following call or destruction.
 * The area is computed through this walk once and then cached.
 */
#include "kldx/accel/blas_triangle_iterator.h"

#include <cmath>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"

namespace kldx {

BLASTriangleIterator::BLASTriangleIterator(const BLASWrapper& blas) {
  // Plain pointers are kept, so the structure's geometries must outlive the iterator and stay in
  // place.
  for (const auto& [id, g] : blas.geometries_) geometries_.push_back(g.get());
}

template <class T>
std::span<const T> BLASTriangleIterator::map(const BLASGeometry& g, int slot) {
  const GeometryBufferSet& set = g.sets[static_cast<size_t>(slot)];
  ID3D12Resource* resource = set.uploadResource(0);
  if (!resource || set.byteSize <= 0) return {};
  void* data = nullptr;
  const HRESULT hr = resource->Map(0, nullptr, &data);
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::BLASTriangleIterator::next", __LINE__);
    return {};
  }
  // Noted only after a successful Map, so unmap() balances exactly the calls that worked.
  mapped_.push_back(resource);
  return {reinterpret_cast<const T*>(static_cast<const uint8_t*>(data) + set.uploadOffset(0)),
          static_cast<size_t>(set.byteSize) / sizeof(T)};
}

void BLASTriangleIterator::unmap() {
  for (ID3D12Resource* r : mapped_) r->Unmap(0, nullptr);
  mapped_.clear();
  vertices = {};
  indices = {};
  materialIds = {};
  components = {};
}

bool BLASTriangleIterator::next() {
  unmap();
  if (at_ >= geometries_.size()) return false;
  const BLASGeometry& g = *geometries_[at_++];
  geometry = &g;
  vertexCount = g.vertexCount;
  floatsPerVertex = g.constants.floatsPerVertex;
  hasNormal = g.constants.hasNormal != 0;
  uvMultiplier = g.constants.uvMultiplier;
  uvComponents = g.constants.uvComponents;
  triangleCount = g.triangleCount;
  materialId = g.constants.materialId;
  componentCount = g.connectedComponents;
  vertices = map<float>(g, SlotVertices);
  indices = map<uint32_t>(g, SlotTriangles);
  materialIds = map<int32_t>(g, SlotFaceMaterialIds);
  components = map<int32_t>(g, SlotConnectedComponents);
  return true;
}

bool BLASTriangleIterator::position(uint32_t v, float out[3]) const {
  const auto floats = static_cast<size_t>(floatsPerVertex);
  // Rejects strides too short for a position and vertices beyond the mapped floats; an empty span
  // fails here too.
  if (floats < 3 || v >= static_cast<uint32_t>(vertexCount) || (size_t{v} + 1) * floats > vertices.size()) {
    return false;
  }
  for (size_t k = 0; k < 3; ++k) out[k] = vertices[size_t{v} * floats + k];
  return true;
}

float BLASWrapper::getSurfaceArea() {
  if (areaValid_) return area_;
  const CpuDataUse use(cpuDataUsers_);
  area_ = 0;
  BLASTriangleIterator it(*this);
  while (it.next()) {
    // The bound skips an incomplete last triangle: with 7 indices only t = 0 and t = 3 run.
    for (size_t t = 0; t + 2 < it.indices.size(); t += 3) {
      float a[3], b[3], c[3];
      if (!it.position(it.indices[t], a) || !it.position(it.indices[t + 1], b) || !it.position(it.indices[t + 2], c)) {
        continue;
      }
      const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // Half the length of the cross product of two edges is the triangle's area.
      area_ += 0.5f * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
    }
  }
  areaValid_ = true;
  return area_;
}

}  // namespace kldx
