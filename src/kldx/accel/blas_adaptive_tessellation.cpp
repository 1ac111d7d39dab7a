// Displacement parameters and adaptive tessellation: the per-triangle
// factors the prepass wrote, read back and turned into offsets, and the
// choice between uniform and per-triangle tessellation.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

// Scales at or below this count as unset: they are replaced by 1 rather than used or divided by.
constexpr float kSmallest = 1e-6f;
// A new adaptive triangle count this close to the stored one changes nothing.
constexpr double kAdaptiveTolerance = 0.03;

// Negative totals become 0 and those past INT32_MAX stay there, so a 64-bit running sum that has
// grown too large is pinned instead of wrapping to a negative offset.
int32_t saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The result is the address of the displacement block on each path, so success shows only in
// `info`: it stays zeroed when there is no geometry, when `id` is unknown, or when the first
// geometry's level is not negative.
const DisplacementBlock* BLASWrapper::getDisplacementInfo(int32_t id, DisplacementInfo& info) const {
  info = {};
  const BLASGeometry* first = firstGeometry();
  const BLASGeometry* g = geometry(id);
  if (!first || first->constants.subdivisionLevel >= 0 || !g) return &displacement_;
  const DisplacementBlock& b = displacement_;
  info.materialId = b.materialId;
  info.materialExtra = b.materialExtra;
  // Both axes must be usable, otherwise both fall back to 1; one bad axis never leaves a mixed
  // scale.
  const bool scaled = b.textureScale[0] > kSmallest && b.textureScale[1] > kSmallest;
  for (int k = 0; k < 2; ++k) info.textureScale[k] = scaled ? b.textureScale[k] : 1.0f;
  const bool objectScaled = std::all_of(std::begin(b.objectScale), std::end(b.objectScale),
                                        [](float s) { return s > kSmallest; });
  for (int k = 0; k < 3; ++k) info.inverseObjectScale[k] = objectScaled ? 1.0f / b.objectScale[k] : 1.0f;
  info.faceCount = g->triangleCount;
  info.floatsPerVertex = g->constants.floatsPerVertex;
  const int32_t level = g->constants.subdivisionLevel;
  // A uniform level is stored negated, so -5 gives 5. The adaptive marker is negative too and must
  // be excluded here, or it would be read as level 9999.
  info.level = level < 0 && level != kAdaptiveSubdivision ? -level : 0;
  // The corner grid of one split triangle: level 3 gives 5 * 4 / 2 = 10 vertices, and level 0
  // gives 1.
  info.verticesPerTriangle = (info.level + 2) * (info.level + 1) / 2;
  info.subdivisionExtra = b.subdivisionExtra;
  info.amount = b.amount;
  info.shift = b.shift;
  for (int k = 0; k < 3; ++k) {
    const float extra = k == 2 ? b.shift : 0.0f;
    info.boundsMin[k] = b.rangeMin[k] * b.amount + extra;
    info.boundsMax[k] = b.rangeMax[k] * b.amount + extra;
    // A negative amount turns the range round: 0 to 1 with amount -2 and no shift becomes 0 to -2,
    // which the swap restores to -2 to 0.
    if (info.boundsMin[k] > info.boundsMax[k]) std::swap(info.boundsMin[k], info.boundsMax[k]);
  }
  const TessellationQuality& quality = tessellationQualityRow(g->tessellationQuality);
  info.edgeFactor = quality.edgeFactor;
  info.maximumLevel = quality.maximumLevel;
  // Position first, then the normal when there is one, then the default UV.
  const int32_t normalAt = g->constants.hasNormal ? 3 : 0;
  // Offsets count floats from the start of the vertex, and 0 means absent because the position is
  // there. With a normal and a UV the layout is 3 | 6 << 8; without the normal the UV moves up to
  // 3.
  const int32_t uvAt = g->constants.uvMultiplier != 0 ? 3 + (normalAt != 0 ? 3 : 0) : 0;
  info.vertexLayout = normalAt | uvAt << 8;
  const GeometryTransform& m = displacementTransform_;
  for (int k = 0; k < 3; ++k) info.transformOffset[k] = m[static_cast<size_t>(9 + k)];
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // The transform is stored by columns and the shader block takes rows, so row 0 collects
      // elements 0, 3 and 6.
      info.transformRows[row * 3 + column] = m[static_cast<size_t>(column * 3 + row)];
    }
  }
  return &displacement_;
}

// Appends to the caller's table and carries the totals on, so calls for several geometries must
// share the same vectors and totals. The early returns leave all four outputs untouched. Only the
// first device's prepass buffer is read.
void BLASWrapper::updatePerTriangleTessellation(int32_t id, std::vector<int32_t>& perTriangle,
                                                std::vector<int32_t>& perGeometry, int32_t& triangleTotal,
                                                int32_t& vertexTotal) {
  BLASGeometry* g = geometry(id);
  if (!g) return;
  // Asked before the checks, so the level computation also runs for a geometry that then takes no
  // per-triangle factors.
  const int32_t uniform = g->computeTessellationLevel(-1, g->tessellationQuality, variableTessellation_, false);
  if (g->tessellationQuality == 0 || g->fixedTessellationLevel > 0 || !variableTessellation_ || deviceData_.empty()) {
    return;
  }
  BLASDeviceData& d = deviceData_[0];
  const GeometryBufferSet& set = g->sets[SlotPrepassData];
  ID3D12Resource* prepass = d.merged[MergedPrepassData] ? d.merged[MergedPrepassData]->resource.get() : nullptr;
  // Three 32-bit words per triangle. A negative count is clamped to 0 and then rejected below.
  const uint64_t bytes = 12ull * static_cast<uint64_t>(std::max(g->triangleCount, 0));
  if (!prepass || set.packedOffset < 0 || bytes == 0 ||
      static_cast<uint64_t>(set.packedOffset) + bytes > static_cast<uint64_t>(d.mergedSizes[MergedPrepassData])) {
    return;
  }
  GpuBufferRef readback;
  d.device->readbackMemory.newBufferResource(readback, MemoryTier::Temp0, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                             D3D12_RESOURCE_STATE_COPY_DEST, name_, " - Tessellation read-back");
  if (!readback) return;
  CommandWrapper& wrapper = *d.device->directWrapper;
  ID3D12GraphicsCommandList* list = wrapper.list();
  const D3D12_RESOURCE_BARRIER toCopy =
      transitionBarrier(prepass, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &toCopy);
  list->CopyBufferRegion(readback->resource.get(), 0, prepass, static_cast<UINT64>(set.packedOffset), bytes);
  // The next prepass writes the buffer again.
  const D3D12_RESOURCE_BARRIER back =
      transitionBarrier(prepass, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  list->ResourceBarrier(1, &back);
  // The copy must have finished before the buffer is mapped, otherwise the loop would read bytes
  // the GPU has not written yet. This blocks the calling thread.
  wrapper.execute();
  wrapper.waitIdle();

  void* mapped = nullptr;
  const D3D12_RANGE read{0, static_cast<SIZE_T>(bytes)};
  const HRESULT hr = readback->resource->Map(0, &read, &mapped);
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::BLASWrapper::updatePerTriangleTessellation", __LINE__);
    return;
  }
  const auto* records = static_cast<const uint8_t*>(mapped);
  int64_t triangles = triangleTotal;
  int64_t vertices = vertexTotal;
  const int64_t firstTriangles = triangles;
  const int64_t firstVertices = vertices;
  int32_t largest = 0;
  for (int32_t t = 0; t < g->triangleCount; ++t) {
    uint32_t word = 0;
    std::memcpy(&word, records + 12 * static_cast<size_t>(t), 4);
    // The factor is the signed upper half of the record's first word: 0x00050000 gives 5. The cast
    // through int16_t keeps the sign.
    const int32_t factor = static_cast<int16_t>(word >> 16);
    // The offsets are stored before this triangle's own counts are added, so they point at its
    // first output. Factors 2 and 3 starting from zero give {2, 0, 0} and {3, 4, 6}, and leave
    // totals of 13 triangles and 16 vertices.
    perTriangle.insert(perTriangle.end(), {factor, saturated(triangles), saturated(vertices)});
    triangles += int64_t{factor} * factor;
    vertices += (int64_t{factor} + 2) * (int64_t{factor} + 1) / 2;
    largest = std::max(largest, factor);
  }
  const D3D12_RANGE nothingWritten{0, 0};
  readback->resource->Unmap(0, &nothingWritten);
  triangleTotal = saturated(triangles);
  vertexTotal = saturated(vertices);
  const auto at = static_cast<size_t>(4 * id);
  // Four values per geometry id. Growing fills skipped ids with zeros and keeps the entries
  // already there, so calls may come in any id order.
  if (perGeometry.size() < at + 4) perGeometry.resize(at + 4, 0);
  perGeometry[at] = uniform;
  perGeometry[at + 1] = largest;
  // The running totals cover earlier geometries as well; the difference is this geometry's share.
  perGeometry[at + 2] = saturated(triangles - firstTriangles);
  perGeometry[at + 3] = saturated(vertices - firstVertices);
}

// Works in two stages: the loop picks a level for each geometry that has an entry and decides
// whether the counts changed, then the table is uploaded if adaptive tessellation won and `force`
// is set by then.
void BLASWrapper::applyTessellationResults(bool force, const std::vector<int32_t>& perTriangle,
                                           const std::vector<int32_t>& perGeometry) {
  if (perTriangle.empty()) return;
  // `force` may be switched on inside the loop; this keeps what the caller asked for.
  const bool forced = force;
  bool adaptive = false;
  const auto entryOf = [&perGeometry](int32_t id) -> const int32_t* {
    const auto at = static_cast<size_t>(4) * static_cast<size_t>(id);
    return id >= 0 && at + 4 <= perGeometry.size() ? &perGeometry[at] : nullptr;
  };
  for (auto& [id, g] : geometries_) {
    const int32_t* entry = entryOf(id);
    if (!entry) continue;
    const int64_t uniform = entry[0];
    const int64_t largest = entry[1];
    const int64_t triangles = entry[2];
    const int64_t uniformTriangles = uniform * g->triangleCount * uniform;
    // Once true this stays true for the geometries that follow. At level 10, 1000 triangles make
    // 100000: an adaptive count of 40000 wins, being under half and over 50000 fewer, while 60000
    // does not. The second test catches detail the uniform level would miss: a largest factor of
    // 30 against 10 gives 12 > 10.
    adaptive = adaptive || (uniformTriangles > 2 * triangles && uniformTriangles > triangles + 50000) ||
               0.4 * static_cast<double>(largest) > static_cast<double>(uniform);
    if (!adaptive) {
      g->constants.subdivisionLevel = static_cast<int32_t>(-uniform);
      g->tessellationDirty = g->tessellationDirty || forced;
      continue;
    }
    g->constants.subdivisionLevel = kAdaptiveSubdivision;
    if (force) {
      g->tessellationDirty = true;
      g->adaptiveTriangleCount = entry[2];
      g->adaptiveVertexCount = entry[3];
      continue;
    }
    const double stored = g->adaptiveTriangleCount;
    // The change is relative: 1000 stored against 1020 new is about 2% and counts as the same,
    // 1050 is nearly 5% and does not. A new count of zero is compared directly to avoid the
    // division.
    const bool same = triangles > 0 ? std::abs(stored / static_cast<double>(triangles) - 1.0) <= kAdaptiveTolerance
                                    : stored == 0;
    if (same) {
      g->tessellationDirty = false;
      continue;
    }
    // The counts moved: every geometry takes its new counts and is refined again.
    for (auto& [otherId, other] : geometries_) {
      other->tessellationDirty = true;
      if (const int32_t* own = entryOf(otherId)) {
        other->adaptiveTriangleCount = own[2];
        other->adaptiveVertexCount = own[3];
      }
    }
    // Geometries still to be visited now take the forced branch above, and the upload below goes
    // ahead.
    force = true;
  }
  if (!adaptive || !force) return;
  // Geometries visited before the adaptive choice fell were given a uniform level; the uploaded
  // table serves the whole structure, so they are switched too.
  for (auto& [id, g] : geometries_) g->constants.subdivisionLevel = kAdaptiveSubdivision;
  const uint64_t bytes = 4ull * perTriangle.size();
  // The factors came from one device's read-back, so each device that has a prepass buffer
  // receives the same table.
  for (BLASDeviceData& d : deviceData_) {
    ID3D12Resource* prepass = d.merged[MergedPrepassData] ? d.merged[MergedPrepassData]->resource.get() : nullptr;
    if (!prepass) continue;
    GpuBufferRef upload;
    d.device->uploadMemory.newBufferResource(upload, MemoryTier::Frame, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                             D3D12_RESOURCE_STATE_GENERIC_READ, name_, " - Tessellation factors");
    if (!upload) continue;
    fillBuffer(upload->resource, perTriangle.data(), bytes);
    ID3D12GraphicsCommandList* list = d.device->directWrapper->list();
    const D3D12_RESOURCE_BARRIER toCopy =
        transitionBarrier(prepass, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
    list->ResourceBarrier(1, &toCopy);
    // The table covers the structure's faces; a copy never runs past either buffer.
    const uint64_t copied = std::min(bytes, static_cast<uint64_t>(d.mergedSizes[MergedPrepassData]));
    list->CopyBufferRegion(prepass, 0, upload->resource.get(), 0, copied);
    const D3D12_RESOURCE_BARRIER back =
        transitionBarrier(prepass, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    D3D12_RESOURCE_BARRIER written{};
    written.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    written.UAV.pResource = prepass;
    const D3D12_RESOURCE_BARRIER after[2] = {back, written};
    list->ResourceBarrier(2, after);
    // The upload copy lives until the list has run.
    d.device->directWrapper->execute();
    d.device->directWrapper->waitIdle();
  }
}

}  // namespace kldx
