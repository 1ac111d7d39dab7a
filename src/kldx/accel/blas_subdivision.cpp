// Refinement of a structure's geometry on the GPU: the buffers dyadic
// subdivision and displacement tessellation write per device, the
// displacement prepass buffer and the recorded subdivision passes.
#include <algorithm>
#include <limits>
#include <utility>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Dyadic levels the subdivision program refines; deeper requests refine this far.
constexpr int32_t kMaxSubdivisionLevel = 5;

// The counts stay in 64 bits so that the products can be formed first and checked against the
// 32-bit element limit later, in pointInto.
struct RefinedCounts {
  int64_t vertices = 0;
  int64_t triangles = 0;
};

// Refinement covers the triangles as uploaded: the constant block's face
// count also counts faces dropped for their material, which have no indices.
RefinedCounts refinedCounts(const BLASGeometry& g, int32_t level) {
  const int64_t faces = g.triangleCount;
  // The adaptive level is matched by value ahead of the sign test, so its counts come from the
  // geometry and not from the formula for negative levels.
  if (level == kAdaptiveSubdivision) return {g.adaptiveVertexCount, g.adaptiveTriangleCount};
  if (level < 0) {
    // Level -n splits a triangle's edges into n segments, and vertices are not shared between
    // faces. For -3 a face gives 4 * 5 / 2 = 10 vertices and 9 triangles, so two faces give 20 and
    // 18. Widening before the negation keeps the lowest 32-bit value from overflowing.
    const int64_t n = -int64_t{level};
    return {faces * (n + 1) * (n + 2) / 2, faces * n * n};
  }
  // A dyadic level splits a triangle into four, so level 2 turns 10 faces into 10 << 4 = 160
  // triangles.
  return {faces * refinedVertices(level), faces << (2 * level)};
}

// Points the device's entry of `set` at `count` 4-byte elements from byte
// `offset` of a buffer at `base`; false when the count does not fit a set.
bool pointInto(GeometryBufferSet& set, size_t deviceIndex, size_t deviceCount, uint64_t base, int64_t offset,
               int64_t count) {
  // Tested before anything is written, so a refused count leaves the set as it was.
  if (count > std::numeric_limits<int32_t>::max()) return false;
  if (set.entries.size() < deviceCount) set.entries.resize(deviceCount);
  GeometryBufferEntry& e = set.entries[deviceIndex];
  e.valid = true;
  e.rawAddress = base + static_cast<uint64_t>(offset);
  // From here on the fields belong to the set and not to one device's entry. The callers compute
  // the same offsets and counts for each device, so a later device writes the same values again.
  set.packedOffset = offset;
  set.count = static_cast<int32_t>(count);
  set.stride = 4;
  set.byteSize = 4 * count;
  set.allocationSize = set.byteSize;
  return true;
}

// An empty reference gives null, which lets callers test a single pointer for a buffer that was
// never made.
ID3D12Resource* resourceOf(const GpuBufferRef& buffer) { return buffer ? buffer->resource.get() : nullptr; }

}  // namespace

// Provides one buffer with 12 bytes per face for a tessellated structure and points each
// geometry's set at its slice. For a structure without geometries or with a level of zero or more,
// the caller's reference is left untouched.
void BLASWrapper::prepareDisplacementPrepass(size_t deviceIndex, GpuBufferRef& prepass) {
  const BLASGeometry* first = firstGeometry();
  if (!first || first->constants.subdivisionLevel >= 0) return;
  BLASDeviceData& d = deviceData_[deviceIndex];
  GpuBufferRef& buffer = d.merged[MergedPrepassData];
  // Quality zero turns the prepass off: the buffer, its recorded size, the sets that pointed into
  // it and the caller's reference are cleared together, so no address into the dropped buffer
  // remains.
  if (first->tessellationQuality == 0) {
    buffer.reset();
    d.mergedSizes[MergedPrepassData] = 0;
    for (auto& [id, g] : geometries_) g->sets[SlotPrepassData].empty(4);
    prepass.reset();
    return;
  }
  // An existing buffer is handed out as it is; the sets are pointed into it only on the call that
  // creates it.
  if (!buffer) {
    int64_t faces = 0;
    for (const auto& [id, g] : geometries_) faces += g->triangleCount;
    if (faces > 0) {
      d.device->defaultMemory.newBufferResource(buffer, MemoryTier::Forever, static_cast<uint64_t>(12 * faces), nullptr,
                                                D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                                D3D12_RESOURCE_STATE_UNORDERED_ACCESS, name_,
                                                mergedKindSuffix(MergedPrepassData));
    }
    // Still null when there are no faces or the allocation failed; the caller then receives an
    // empty reference.
    if (buffer) {
      d.mergedSizes[MergedPrepassData] = 12 * faces;
      const uint64_t base = buffer->resource->GetGPUVirtualAddress();
      int64_t offset = 0;
      for (auto& [id, g] : geometries_) {
        const int64_t faceCount = g->triangleCount;
        // Three 4-byte elements per face: geometries of 10 and 4 faces get offsets 0 and 120 and
        // counts 30 and 12 in a buffer of 168 bytes.
        pointInto(g->sets[SlotPrepassData], deviceIndex, deviceData_.size(), base, offset, 3 * faceCount);
        offset += 12 * faceCount;
      }
    }
  }
  prepass = buffer;
}

// Settles one level for the whole structure, sizes the merged buffers of each device, gives the
// geometries their slices and records the upload of the changed constants. Nothing to refine
// counts as success. On false, devices handled earlier in the loop keep their new buffers.
bool BLASWrapper::allocateSubdivisionBuffers() {
  BLASGeometry* first = firstGeometry();
  if (!first || first->constants.subdivisionLevel == 0) return true;
  int32_t level = first->constants.subdivisionLevel;
  if (level < 0) {
    for (auto& [id, g] : geometries_) {
      g->tessellationDirty = false;
      // The lowest negative level wins, so geometries asking for -2 and -4 are both tessellated at
      // -4.
      level = std::min(level, g->constants.subdivisionLevel);
    }
  }
  level = std::min(level, kMaxSubdivisionLevel);
  // Written back because subdivide reads the level from the first geometry after this call and
  // must see the limited value: a request for 7 becomes 5, while negative levels pass the limit
  // unchanged.
  for (auto& [id, g] : geometries_) g->constants.subdivisionLevel = level;

  const bool tessellated = level < 0;
  const bool adaptive = level == kAdaptiveSubdivision;
  // Position and packed normal, then a subdivision's UV or, on the
  // variable tessellation rate, the vertex's place on its base triangle.
  const int64_t floats = adaptive || (!tessellated && first->constants.uvMultiplier != 0) ? 6 : 4;
  int64_t faces = 0;
  int64_t adaptiveTriangles = 0;
  RefinedCounts total;
  for (const auto& [id, g] : geometries_) {
    faces += g->triangleCount;
    const RefinedCounts counts = refinedCounts(*g, level);
    total.vertices += counts.vertices;
    total.triangles += counts.triangles;
    if (adaptive) adaptiveTriangles += g->adaptiveTriangleCount;
  }
  // The passes alternate between two buffers and must end in the refined vertices. At an odd level
  // the first pass already writes there, so that buffer starts writable and the scratch buffer
  // readable; at an even level it is the other way round.
  const bool odd = level > 0 && level % 2 == 1;
  const D3D12_RESOURCE_STATES vertexState =
      tessellated || odd ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS : D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  const D3D12_RESOURCE_STATES scratchState =
      odd ? D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE : D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  // The scratch buffer never holds the final level, so room for the one before it is enough. Level
  // 1 goes straight to the output and needs none.
  const int64_t scratchBytes = level >= 2 ? refinedVertices(level - 1) * floats * 4 * faces : 0;

  // Without adaptive triangles no base index buffer is made below, so addresses left in the sets
  // by an earlier adaptive refinement have to go.
  if (adaptiveTriangles == 0) {
    for (auto& [id, g] : geometries_) g->sets[SlotDisplacementBaseIndices].empty(4);
  }
  for (size_t i = 0; i < deviceData_.size(); ++i) {
    BLASDeviceData& d = deviceData_[i];
    // Kept while its size holds; the scratch buffer is made anew each time.
    const auto make = [&](int kind, int64_t bytes, D3D12_RESOURCE_STATES state, bool fresh) {
      GpuBufferRef& buffer = d.merged[static_cast<size_t>(kind)];
      int64_t& size = d.mergedSizes[static_cast<size_t>(kind)];
      // A kept buffer also keeps the resource state recorded for it, which recordSubdivision
      // starts from.
      if (buffer && size == bytes && bytes > 0 && !fresh) return true;
      buffer.reset();
      size = 0;
      // Zero bytes is a valid request that leaves the buffer null, so a null buffer after success
      // means that it is not needed.
      if (bytes <= 0) return true;
      d.device->defaultMemory.newBufferResource(buffer, MemoryTier::Forever, static_cast<uint64_t>(bytes), nullptr,
                                                D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state, name_,
                                                mergedKindSuffix(kind));
      if (!buffer) return false;
      // Set only once the buffer exists, so a failed allocation leaves size 0 and the next call
      // tries again.
      size = bytes;
      if (kind == MergedSubdividedVertices) d.subdividedVerticesState = state;
      return true;
    };
    // The scratch buffer must be fresh because no field tracks its state: after level 2 it is left
    // readable, while the next run would expect it writable.
    if (!make(MergedSubdividedVerticesTemp, scratchBytes, scratchState, true) ||
        !make(MergedDisplacementBaseIndices, 4 * adaptiveTriangles, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, false) ||
        !make(MergedSubdividedIndices, 12 * total.triangles, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, false) ||
        !make(MergedSubdividedVertices, 4 * floats * total.vertices, vertexState, false)) {
      return false;
    }

    const uint64_t vertexBase = resourceOf(d.merged[MergedSubdividedVertices])
                                    ? d.merged[MergedSubdividedVertices]->resource->GetGPUVirtualAddress()
                                    : 0;
    const uint64_t indexBase = resourceOf(d.merged[MergedSubdividedIndices])
                                   ? d.merged[MergedSubdividedIndices]->resource->GetGPUVirtualAddress()
                                   : 0;
    ID3D12Resource* baseIndices = resourceOf(d.merged[MergedDisplacementBaseIndices]);
    int64_t vertexOffset = 0;
    int64_t indexOffset = 0;
    int64_t baseOffset = 0;
    for (auto& [id, g] : geometries_) {
      const RefinedCounts counts = refinedCounts(*g, level);
      if (!pointInto(g->sets[SlotSubdividedVertices], i, deviceData_.size(), vertexBase, vertexOffset,
                     floats * counts.vertices) ||
          !pointInto(g->sets[SlotSubdividedIndices], i, deviceData_.size(), indexBase, indexOffset,
                     3 * counts.triangles)) {
        return false;
      }
      // Advances in bytes, while pointInto takes counts of 4-byte elements. At level -2 with 4
      // floats, 10 faces give 60 vertices and 40 triangles: 240 and 120 elements, so the next
      // geometry starts at bytes 960 and 480.
      vertexOffset += 4 * floats * counts.vertices;
      indexOffset += 12 * counts.triangles;
      if (adaptive && baseIndices) {
        pointInto(g->sets[SlotDisplacementBaseIndices], i, deviceData_.size(), baseIndices->GetGPUVirtualAddress(),
                  baseOffset, g->adaptiveTriangleCount);
        baseOffset += 4 * int64_t{g->adaptiveTriangleCount};
      }
    }

    // The constant blocks carry the level the shaders refine at.
    ID3D12Resource* constants = resourceOf(d.merged[MergedConstants]);
    // The copies are only recorded here; executing the list is left to later code, which for a
    // subdivision is recordSubdivision.
    ID3D12GraphicsCommandList* list = d.device->directWrapper->list();
    bool copying = false;
    for (auto& [id, g] : geometries_) {
      const GeometryBufferSet& set = g->sets[SlotConstants];
      // Called ahead of the tests on the merged buffer, so the geometry's own constants are
      // refreshed even when there is no merged copy to update.
      ID3D12Resource* upload = rewriteConstants(*g, i);
      if (!upload) continue;
      if (!constants || set.packedOffset < 0) continue;
      // One pair of barriers encloses the copies of all geometries, and none is recorded when
      // nothing is copied.
      if (!copying) {
        const D3D12_RESOURCE_BARRIER b =
            transitionBarrier(constants, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
        list->ResourceBarrier(1, &b);
        copying = true;
      }
      list->CopyBufferRegion(constants, static_cast<UINT64>(set.packedOffset), upload, set.uploadOffset(i),
                             sizeof(GeometryConstants));
    }
    if (copying) {
      const D3D12_RESOURCE_BARRIER b =
          transitionBarrier(constants, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
      list->ResourceBarrier(1, &b);
    }
  }
  return true;
}

// Handles positive levels only; zero and the negative tessellation levels return false without
// touching anything.
bool BLASWrapper::subdivide() {
  const BLASGeometry* first = firstGeometry();
  if (!first || first->constants.subdivisionLevel <= 0) return false;
  if (!allocateSubdivisionBuffers()) {
    logDev("Failed to allocate memory for subdivision of mesh %s", nameText(name_));
    return false;
  }
  bool recorded = true;
  for (size_t i = 0; i < deviceData_.size(); ++i) {
    // The call stands left of the && so that a failure on one device does not keep the remaining
    // devices from being recorded.
    recorded = recordSubdivision(i, first->constants.subdivisionLevel) && recorded;
  }
  return recorded;
}

// Refines level by level on one device, reading the previous level from one buffer and writing the
// next into the other, then runs the list. It relies on allocateSubdivisionBuffers for the buffers
// and their starting states, and returns false before recording anything if a needed object is
// absent.
bool BLASWrapper::recordSubdivision(size_t deviceIndex, int32_t level) {
  BLASDeviceData& d = deviceData_[deviceIndex];
  const ComputeShaderPass& pass = d.device->passes[DevicePass::Subdivision];
  const BLASGeometry& g = *firstGeometry();
  ID3D12Resource* sourceMesh = resourceOf(d.merged[MergedVertices]);
  ID3D12Resource* neighbours = resourceOf(d.merged[MergedNeighbours]);
  ID3D12Resource* vertices = resourceOf(d.merged[MergedSubdividedVertices]);
  ID3D12Resource* indices = resourceOf(d.merged[MergedSubdividedIndices]);
  ID3D12Resource* scratch = resourceOf(d.merged[MergedSubdividedVerticesTemp]);
  // Without its program, its packed source mesh or its outputs the device
  // has nothing to refine.
  if (!pass.pipelineState() || !pass.rootSignature() || !sourceMesh || !neighbours || !vertices || !indices ||
      (level >= 2 && !scratch) || g.sets[SlotTriangles].packedOffset < 0) {
    return false;
  }
  ID3D12GraphicsCommandList* list = d.device->directWrapper->list();
  const auto transition = [list](ID3D12Resource* r, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    const D3D12_RESOURCE_BARRIER b = transitionBarrier(r, before, after);
    list->ResourceBarrier(1, &b);
  };
  constexpr auto kRead = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  constexpr auto kWrite = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  // The last pass always writes the refined vertices: on an even level
  // the first one writes the scratch buffer.
  const bool odd = level % 2 == 1;
  // A buffer kept from an earlier run is readable, which an odd level cannot write to in its first
  // pass. The barrier is skipped when the state already fits, as it does for a new buffer.
  if (const D3D12_RESOURCE_STATES wanted = odd ? kWrite : kRead; d.subdividedVerticesState != wanted) {
    transition(vertices, d.subdividedVerticesState, wanted);
  }
  ID3D12Resource* source = scratch;
  ID3D12Resource* destination = vertices;
  // Level 3 writes vertices, scratch, vertices; level 2 writes scratch, vertices. At level 1 the
  // source is null, and neither the binding nor a barrier uses it.
  if (!odd) std::swap(source, destination);

  list->SetPipelineState(pass.pipelineState().get());
  list->SetComputeRootSignature(pass.rootSignature().get());
  const uint64_t meshBase = sourceMesh->GetGPUVirtualAddress();
  list->SetComputeRootShaderResourceView(1, meshBase);
  // The triangle indices live in the same merged buffer as the source vertices, at their own byte
  // offset.
  list->SetComputeRootShaderResourceView(2, meshBase + static_cast<uint64_t>(g.sets[SlotTriangles].packedOffset));
  list->SetComputeRootShaderResourceView(3, neighbours->GetGPUVirtualAddress());
  const auto faces = static_cast<uint32_t>(g.triangleCount);
  const bool withUV = g.constants.uvMultiplier != 0;
  // Entries 1 to 5 are filled in per pass. The 6 or 4 floats per refined vertex must agree with
  // the stride allocateSubdivisionBuffers sized the buffers for. The last entry is the UV's offset
  // in a source vertex, after the position and, if present, the normal.
  uint32_t constants[9] = {faces,
                           0,
                           0,
                           0,
                           0,
                           0,
                           static_cast<uint32_t>(g.constants.floatsPerVertex),
                           withUV ? 6u : 4u,
                           withUV ? (g.constants.hasNormal != 0 ? 6u : 3u) : 0u};
  // One group per 64 faces, rounded up: 64 faces need one group, 65 need two.
  const UINT groups = (faces + 63) / 64;
  for (int32_t k = 1; k <= level; ++k) {
    // A null root view counts as a binding fault on the platform: the views
    // a pass never reaches name buffers it leaves alone (the source mesh for
    // the previous level's vertices on the first level, the refined indices
    // before the last).
    list->SetComputeRootShaderResourceView(4, source && k > 1 ? source->GetGPUVirtualAddress() : meshBase);
    list->SetComputeRootUnorderedAccessView(5, indices->GetGPUVirtualAddress());
    list->SetComputeRootUnorderedAccessView(6, destination->GetGPUVirtualAddress());
    constants[1] = static_cast<uint32_t>(k - 1);
    constants[2] = k == level ? 1 : 0;
    constants[3] = 0;
    // The vertices per face at the level being read and at the level being written; both change
    // with k.
    constants[4] = static_cast<uint32_t>(refinedVertices(k - 1));
    constants[5] = static_cast<uint32_t>(refinedVertices(k));
    list->SetComputeRoot32BitConstants(0, 9, constants, 0);
    list->Dispatch(groups, 1, 1);
    if (k < level) {
      // The level just written becomes readable and the other buffer writable before the roles
      // swap; without this the next pass could read vertices that are still being written.
      transition(destination, kWrite, kRead);
      transition(source, kRead, kWrite);
      std::swap(source, destination);
      continue;
    }
    D3D12_RESOURCE_BARRIER written{};
    // The next dispatch follows with the vertices still bound for writing, so no state change
    // separates the two; this barrier makes it wait for the writes.
    written.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    written.UAV.pResource = destination;
    list->ResourceBarrier(1, &written);
    // Only entries 1 and 3 change for the extra dispatch; the last-level flag and the vertex
    // counts keep the values of the final pass.
    constants[1] = static_cast<uint32_t>(level);
    constants[3] = 1;
    list->SetComputeRoot32BitConstants(0, 9, constants, 0);
    list->Dispatch(groups, 1, 1);
    transition(destination, kWrite, kRead);
    transition(indices, kWrite, kRead);
  }
  // Must match the transition recorded above, since the next run takes its first barrier's
  // starting state from here.
  d.subdividedVerticesState = kRead;
  d.device->directWrapper->execute();
  return true;
}

// Drops the scratch buffer, and for a structure that is not tessellated also the neighbour data.
// After that recordSubdivision returns false until the neighbours have been merged again.
void BLASWrapper::releaseSubdivisionTemporaries() {
  const BLASGeometry* first = firstGeometry();
  const bool tessellated = first && first->constants.subdivisionLevel < 0;
  for (BLASDeviceData& d : deviceData_) {
    d.merged[MergedSubdividedVerticesTemp].reset();
    d.mergedSizes[MergedSubdividedVerticesTemp] = 0;
    if (tessellated) continue;
    d.merged[MergedNeighbours].reset();
    d.mergedSizes[MergedNeighbours] = 0;
  }
  if (tessellated) return;
  // The sets are shared by the devices, so they are emptied once, after the loop.
  for (auto& [id, g] : geometries_) g->sets[SlotNeighbours].empty(4);
}

// For a structure that is not tessellated the three references stay as the caller passed them. The
// base indices are empty unless the adaptive level produced triangles.
void BLASWrapper::getTessellationBuffers(size_t deviceIndex, GpuBufferRef& vertices, GpuBufferRef& indices,
                                         GpuBufferRef& baseIndices) const {
  const BLASGeometry* first = firstGeometry();
  if (!first || first->constants.subdivisionLevel >= 0) return;
  const BLASDeviceData& d = deviceData_[deviceIndex];
  vertices = d.merged[MergedSubdividedVertices];
  indices = d.merged[MergedSubdividedIndices];
  baseIndices = d.merged[MergedDisplacementBaseIndices];
}

}  // namespace kldx
