// Recording the builds, refits and compacting copies of a bottom-level
// structure, one job per render device.
#include <algorithm>
#include <cstring>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// Multiplying a byte count by this gives mebibytes, for the error message.
constexpr float kMiB = 1.0f / (1024.0f * 1024.0f);

// A CPU-visible buffer of the build's inputs, mapped for writing.
class MappedInput {
 public:
  MappedInput() = default;
  MappedInput(const MappedInput&) = delete;
  MappedInput& operator=(const MappedInput&) = delete;
  // Runs when `recordBuild` returns, on its failure paths too. Unmapping is skipped if Map failed;
  // the null range says that any part may have been written.
  ~MappedInput() {
    if (data_) buffer_->resource->Unmap(0, nullptr);
  }
  // False when the buffer could not be made; a failed Map is reported and
  // leaves the buffer unwritten.
  bool make(RenderDevice& device, uint64_t size, const KUtils::CharString& name, const char* suffix,
            TableOfTmpResources& releaseList, bool lock) {
    device.uploadMemory.newBufferResource(buffer_, MemoryTier::Temp0, size, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                          D3D12_RESOURCE_STATE_GENERIC_READ, name, suffix);
    if (!buffer_) return false;
    // The list takes its own reference because this object is gone before the GPU executes the
    // recorded build that reads the buffer.
    releaseList.add(buffer_, lock);
    // An empty read range tells D3D12 that the CPU will only write.
    const D3D12_RANGE nothingRead{0, 0};
    void* mapped = nullptr;
    const HRESULT hr = buffer_->resource->Map(0, &nothingRead, &mapped);
    if (FAILED(hr)) {
      reportD3DError(hr, "kldx::BLASWrapper::scheduleBuildBLAS", __LINE__);
    } else {
      data_ = static_cast<uint8_t*>(mapped);
    }
    // Still true after a failed Map: the address is usable and later writes are dropped.
    return true;
  }
  // There is no bounds check, so offset plus length must stay within the size given to `make`.
  void write(uint64_t offset, const void* bytes, size_t length) {
    if (data_) std::memcpy(data_ + offset, bytes, length);
  }
  uint64_t address() const { return buffer_ ? buffer_->resource->GetGPUVirtualAddress() : 0; }

 private:
  GpuBufferRef buffer_;
  uint8_t* data_ = nullptr;
};

}  // namespace

// Shared state of one scheduling call. The thread index serves as the device index, and a device
// writes only its own element of the time vectors, so those need no lock; the two result flags are
// shared by the devices and therefore atomic.
class ScheduleBLASJob final : public KUtils::MultiThreaded {
 public:
  ScheduleBLASJob(BLASWrapper& blas, TableOfTmpResources& releaseList, size_t deviceCount)
      : blas(blas), releaseList(releaseList), allocationTimes(deviceCount, 0), recordingTimes(deviceCount, 0) {}

  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    if (threadIndex < allocationTimes.size()) blas.recordBuild(threadIndex, *this);
    return 0;
  }

  BLASWrapper& blas;
  TableOfTmpResources& releaseList;
  std::vector<int64_t> allocationTimes;
  std::vector<int64_t> recordingTimes;
  bool compact = false;
  int mode = BuildFull;
  bool needsTransforms = false;
  bool lock = false;  // the devices record in parallel
  std::atomic<bool> failed{false};
  std::atomic<bool> builtEmpty{false};
};

// Only records into the devices' direct command lists; executing them is left to the caller.
// `releaseList` must not be null, while `totals` may be. An allocation failure on any device
// returns false, but a structure built empty still returns true and shows only in
// `buildFailedOrEmpty_`.
bool BLASWrapper::scheduleBuildBLAS(int mode, KUtils::ThreadManager* threadManager, TableOfTmpResources* releaseList,
                                    int64_t* totals, bool compact) {
  // Sized before the jobs start, so that recording only fills elements and never reallocates.
  buildOrder_.assign(geometries_.size(), nullptr);
  // Procedural structures override the requested mode. A refit that should also be compacted
  // becomes a full build, because the compaction flag is set in place of the update flags in
  // `recordBuild`.
  if (procedural_) {
    mode = BuildProcedural;
  } else if (mode == BuildRefit && compact) {
    mode = BuildFull;
  }
  ScheduleBLASJob job(*this, *releaseList, deviceData_.size());
  job.compact = compact;
  job.mode = mode;
  if (mode != BuildProcedural) {
    for (const auto& [id, g] : geometries_) {
      // Exact comparison: a NaN counts as a transform.
      bool identity = true;
      for (size_t i = 0; i < g->transform.size(); ++i) identity = identity && g->transform[i] == kIdentityGeometryTransform[i];
      if (!identity) {
        // One transformed geometry is enough: every triangle geometry then gets a matrix, the
        // identity ones included, so the matrix offset can follow the geometry index.
        job.needsTransforms = true;
        break;
      }
    }
  }
  int64_t allocation = 0;
  int64_t recording = 0;
  if (threadManager && deviceData_.size() > 1) {
    // Must be set before the jobs run: the devices add to one release list, and this asks for
    // locked access.
    job.lock = true;
    KUtils::runMultiThreaded(&job, threadManager, static_cast<int32_t>(deviceData_.size()), nullptr, 0);
    // Devices working side by side cost as much as the slowest, devices in turn cost the sum: 3
    // and 5 count as 5 here and as 8 in the other branch.
    allocation = *std::max_element(job.allocationTimes.begin(), job.allocationTimes.end());
    recording = *std::max_element(job.recordingTimes.begin(), job.recordingTimes.end());
  } else {
    for (size_t i = 0; i < deviceData_.size(); ++i) job.run(nullptr, nullptr, static_cast<uint32_t>(i), 0);
    for (size_t i = 0; i < deviceData_.size(); ++i) {
      allocation += job.allocationTimes[i];
      recording += job.recordingTimes[i];
    }
  }
  if (totals) {
    // Added, not assigned, so a caller can accumulate times over several structures.
    totals[0] += allocation;
    totals[1] += recording;
  }
  buildFailedOrEmpty_ = job.failed || job.builtEmpty;
  return !job.failed;
}

// Describes the geometries, asks for the sizes, obtains scratch and result buffers, then stores
// the result and records the build. The failure returns all come before the structures are
// exchanged, so a failed call leaves the device's current ones in place with no build recorded.
void BLASWrapper::recordBuild(size_t i, ScheduleBLASJob& job) {
  BLASDeviceData& d = deviceData_[i];
  RenderDevice& device = *d.device;
  const auto count = static_cast<UINT>(geometries_.size());
  std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> descs(count);
  const auto fail = [&job](const char* format, uint64_t size) {
    logError(format, static_cast<long long>(size));
    job.failed = true;
  };

  MappedInput transforms;
  if (job.needsTransforms &&
      !transforms.make(device, 48ull * count, name_, " - geom transforms", job.releaseList, job.lock)) {
    return fail("ERROR: Failed to allocate BLAS transform buffer of size %lld", 48ull * count);
  }
  MappedInput boxes;
  if (job.mode == BuildProcedural &&
      !boxes.make(device, 24ull * count, name_, " - AABBs", job.releaseList, job.lock)) {
    return fail("ERROR: Failed to allocate BLAS AABB buffer of size %lld", 24ull * count);
  }
  // The refit of a structure never built for updates on this device is a
  // full build: updating needs a source built with ALLOW_UPDATE.
  int mode = job.mode;
  if (mode == BuildRefit && (!d.built || updateMode_ == 0 || !d.triangleStructure)) mode = BuildFull;

  // Only the first geometry's UV multiplier is consulted; it sets the vertex stride of every
  // geometry refined to a positive level.
  const BLASGeometry* first = geometries_.empty() ? nullptr : geometries_.begin()->second.get();
  const int32_t uvMultiplier = first ? first->constants.uvMultiplier : 0;
  bool lacksBuffers = false;
  UINT k = 0;
  for (const auto& [id, gp] : geometries_) {
    BLASGeometry& g = *gp;
    // Device 0 alone fills the shared order, so parallel recordings do not write the same
    // elements.
    if (i == 0) buildOrder_[k] = &g;
    D3D12_RAYTRACING_GEOMETRY_DESC& desc = descs[k];
    desc.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION;
    if (mode == BuildProcedural) {
      desc.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS;
      // One box per geometry, six floats or 24 bytes apart: geometry 2 starts at byte 48.
      desc.AABBs = {1, {boxes.address() + 24ull * k, 24}};
      const float box[6] = {g.constants.boundsMin[0], g.constants.boundsMin[1], g.constants.boundsMin[2],
                            g.constants.boundsMax[0], g.constants.boundsMax[1], g.constants.boundsMax[2]};
      boxes.write(24ull * k, box, sizeof(box));
    } else if (g.primitiveCount > 0) {
      GeometryBufferSet& set = g.sets[SlotHairBoxes];
      uint64_t address = 0;
      // The address has to be taken before the entry is emptied below. Without kept segment
      // buffers the build reads the boxes straight from upload memory.
      if (segmentBuffersKept_) {
        address = set.gpuAddress(i);
      } else if (ID3D12Resource* upload = set.uploadResource(i)) {
        address = upload->GetGPUVirtualAddress() + set.uploadOffset(i);
      }
      desc.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS;
      desc.AABBs = {static_cast<UINT64>(g.primitiveCount), {address, 24}};
      // The boxes are build input only: they live until the build has run.
      if (i < set.entries.size()) {
        // Only this device's entry is touched, which keeps parallel devices apart. Clearing it
        // after the moves makes a later build find address 0.
        GeometryBufferEntry& e = set.entries[i];
        job.releaseList.add(std::move(e.upload), job.lock);
        job.releaseList.add(std::move(e.device), job.lock);
        e = GeometryBufferEntry{};
      }
      // Boxes already handed to an earlier build are gone: nothing to read.
      if (address == 0) lacksBuffers = true;
    } else {
      desc.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
      D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC& t = desc.Triangles;
      // Each matrix takes 48 bytes, a multiple of the 16-byte alignment D3D12 demands. Address 0
      // means no transform.
      t.Transform3x4 = job.needsTransforms ? transforms.address() + 48ull * k : 0;
      t.IndexFormat = DXGI_FORMAT_R32_UINT;
      t.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
      const int32_t level = g.constants.subdivisionLevel;
      // Counts are computed in 64 bits so that the range test below sees the true value before it
      // is narrowed to UINT.
      const auto triangles = static_cast<uint64_t>(g.triangleCount);
      uint64_t indexCount = 0;
      uint64_t vertexCount = 0;
      uint64_t stride = 16;
      int indexSlot = SlotSubdividedIndices;
      int vertexSlot = SlotSubdividedVertices;
      if (level == 0) {
        indexCount = 3 * triangles;
        vertexCount = static_cast<uint64_t>(g.vertexCount);
        stride = static_cast<uint64_t>(g.bytesPerVertex);
        indexSlot = SlotTriangles;
        vertexSlot = SlotVertices;
      } else if (level == kAdaptiveSubdivision) {
        // A count per triangle: the totals the prepass's read-back gave.
        indexCount = 3 * static_cast<uint64_t>(std::max(g.adaptiveTriangleCount, 0));
        vertexCount = static_cast<uint64_t>(std::max(g.adaptiveVertexCount, 0));
        stride = 24;
      } else if (level < 0) {
        // Widened before negating, since the lowest 32-bit value has no positive counterpart.
        // Level -3 on 10 triangles gives n = 3, hence 3 * 9 * 10 = 270 indices and 4 * 5 / 2 * 10
        // = 100 vertices.
        const auto n = static_cast<uint64_t>(-static_cast<int64_t>(level));
        indexCount = 3 * n * n * triangles;
        vertexCount = (n + 1) * (n + 2) / 2 * triangles;
      } else {
        // Positive levels split each triangle into four per step: level 2 on 10 triangles gives 3
        // * 16 * 10 = 480 indices. The cap at 15 bounds the shift.
        indexCount = 3 * (uint64_t{1} << (2 * std::min(level, 15))) * triangles;
        vertexCount = static_cast<uint64_t>(refinedVertices(std::min(level, 15))) * triangles;
        stride = uvMultiplier != 0 ? 24 : 16;
      }
      t.IndexCount = static_cast<UINT>(indexCount);
      t.VertexCount = static_cast<UINT>(vertexCount);
      t.IndexBuffer = g.sets[static_cast<size_t>(indexSlot)].gpuAddress(i);
      t.VertexBuffer = {g.sets[static_cast<size_t>(vertexSlot)].gpuAddress(i), stride};
      // The merged index buffer is added once, with the first geometry, rather than once per
      // geometry. The device's own reference is dropped after the loop, so from then on the
      // release list must keep it alive for the GPU.
      if (level != 0 && &g == first) job.releaseList.add(d.merged[MergedSubdividedIndices], job.lock);
      // A missing buffer or an oversized count does not stop the loop: the whole structure is
      // built empty further down, and these descriptions are then not used.
      if (t.IndexBuffer == 0 || t.VertexBuffer.StartAddress == 0 || indexCount > UINT32_MAX ||
          vertexCount > UINT32_MAX) {
        lacksBuffers = true;
      }
      if (job.needsTransforms) {
        const GeometryTransform& m = g.transform;
        // D3D12 wants three rows of four with the offset last, while the transform is stored by
        // columns. A pure offset of (5, 6, 7) becomes 1 0 0 5, 0 1 0 6, 0 0 1 7.
        const float rows[12] = {m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11]};
        transforms.write(48ull * k, rows, sizeof(rows));
      }
    }
    ++k;
  }
  d.merged[MergedSubdividedIndices].reset();

  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC build{};
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs = build.Inputs;
  inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
  // Compaction excludes updating. PERFORM_UPDATE is set only together with ALLOW_UPDATE, since a
  // refit without an update mode was turned into a full build above.
  if (job.compact) {
    inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION;
  } else if (updateMode_ != 0) {
    inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
    if (mode == BuildRefit) inputs.Flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
  }
  inputs.NumDescs = count;
  inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  inputs.pGeometryDescs = descs.data();
  const ComPtr<ID3D12Device5> device5 = device.device.as<ID3D12Device5>();
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuild{};
  device5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &prebuild);
  // Turns the build into a valid structure without geometry. The sizes are asked again because the
  // buffers allocated below are sized from them.
  const auto buildEmpty = [&] {
    inputs.NumDescs = 0;
    inputs.pGeometryDescs = nullptr;
    device5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &prebuild);
    job.builtEmpty = true;
  };

  const uint64_t needed = prebuild.ResultDataMaxSizeInBytes + prebuild.ScratchDataSizeInBytes;
  bool emptied = false;
  // The budget is queried only for builds needing at least a quarter of the device's memory, or
  // when the allocator is in its safe mode; with 8 GiB that starts at 2 GiB. If the query fails,
  // the build goes on unchanged.
  if (needed >= device.memorySize / 4 || device.defaultMemory.safeAllocations()) {
    DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
    if (SUCCEEDED(device.adapter->QueryVideoMemoryInfo(static_cast<UINT>(device.nodeIndex),
                                                       DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory))) {
      // Captures by reference, so the second call judges the sizes asked for with MINIMIZE_MEMORY.
      // The needs are added to the usage because subtracting unsigned values would wrap once usage
      // exceeds the budget.
      const auto fits = [&memory, &prebuild] {
        return memory.Budget >= memory.CurrentUsage + prebuild.ResultDataMaxSizeInBytes + prebuild.ScratchDataSizeInBytes;
      };
      if (!fits()) {
        inputs.Flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY;
        device5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &prebuild);
        if (!fits()) {
          // Floats let the budget left come out negative when usage is already over it. With a
          // budget of 1000, usage 900, result 150 and scratch 50, the additional need is 100.
          const float usage = static_cast<float>(memory.CurrentUsage);
          const float budget = static_cast<float>(memory.Budget);
          const float scratch = static_cast<float>(prebuild.ScratchDataSizeInBytes);
          const float result = static_cast<float>(prebuild.ResultDataMaxSizeInBytes);
          logError(
              "Insufficient memory to build BLAS for '%s' ! Need additional %.0f MBs. Scratch buffer : %.0f MBs, "
              "result buffer : %.0f MBs. Budget left : %.0f MBs.",
              nameText(name_), static_cast<double>((usage + result + scratch - budget) * kMiB),
              static_cast<double>(scratch * kMiB), static_cast<double>(result * kMiB),
              static_cast<double>((budget - usage) * kMiB));
          buildEmpty();
          emptied = true;
        }
      }
    }
  }
  if (!emptied && lacksBuffers) buildEmpty();
  // A refit must describe the structure it updates: an emptied build starts anew.
  if (job.builtEmpty && mode == BuildRefit) {
    mode = BuildFull;
    inputs.Flags &= ~D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
  }

  // Keeps the request above zero, as a D3D12 buffer cannot have zero width.
  const uint64_t scratchSize = std::max<uint64_t>(prebuild.ScratchDataSizeInBytes, 8);
  int64_t scratchTime = 0;
  int64_t resultTime = 0;
  GpuBufferRef scratch;
  // An updatable structure keeps its scratch buffer for later refits and replaces it only when the
  // size differs. Otherwise the scratch is temporary and goes to the release list, to last until
  // the GPU has used it.
  if (updateMode_ != 0) {
    if (!d.scratch || d.scratch->size != scratchSize) {
      d.scratch.reset();
      device.defaultMemory.newBufferResource(d.scratch, MemoryTier::Forever, scratchSize, &scratchTime,
                                             D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON,
                                             name_, " - Scratch");
    }
    scratch = d.scratch;
  } else {
    device.defaultMemory.newBufferResource(scratch, MemoryTier::Temp0, scratchSize, &scratchTime,
                                           D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON,
                                           name_, " - Scratch");
    if (scratch) job.releaseList.add(scratch, job.lock);
  }
  if (!scratch) return fail("ERROR: Failed to allocate BLAS scratch buffer of size %lld", scratchSize);

  // A compacted copy takes at least one block, so a structure whose largest
  // size fits in one cannot shrink: it is built where it stays, and so is
  // one of boxes alone, which is never copied.
  const bool compacting = job.compact && mode == BuildFull &&
                          roundedRequestSize(prebuild.ResultDataMaxSizeInBytes) > kGpuRequestGranularity;
  GpuBufferRef result;
  if (mode == BuildRefit) {
    // The refit works in place: source and destination are the same structure, which D3D12 allows
    // for updates.
    result = d.triangleStructure;
    build.SourceAccelerationStructureData = result->address();
  } else if (compacting) {
    // Temporary memory will do, because `compactOnDevice` later replaces this structure with a
    // smaller permanent copy.
    device.defaultMemory.newBufferResource(result, MemoryTier::Temp0, prebuild.ResultDataMaxSizeInBytes, &resultTime,
                                           D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                           D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, name_, " - BLAS");
  } else {
    // A structure keeps its state all its life: a small one (a mesh of a
    // few triangles) is a range of a shared buffer, as the copies are.
    KUtils::PreciseTimer allocation;
    device.defaultMemory.newSharedBuffer(result, MemoryTier::Forever, prebuild.ResultDataMaxSizeInBytes,
                                         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                         D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, name_, " - BLAS");
    resultTime = allocation.elapsed(KUtils::PreciseTimer::kNanoseconds);
  }
  if (mode != BuildRefit) {
    if (!result) return fail("ERROR: Failed to allocate BLAS buffer of size %lld", prebuild.ResultDataMaxSizeInBytes);
    // The extra reference keeps the new structure alive for the recorded commands even if the
    // device data moves on to another one.
    job.releaseList.add(result, job.lock);
  }
  job.allocationTimes[i] = scratchTime + resultTime;

  if (mode == BuildProcedural) {
    // The replaced structure stays reachable as the previous one, and whatever was previous before
    // loses that reference. A refit skips the exchange, as its result is the structure already
    // stored.
    d.previousProceduralStructure = std::exchange(d.proceduralStructure, result);
  } else {
    d.built = true;
    if (mode != BuildRefit) {
      d.previousTriangleStructure = std::exchange(d.triangleStructure, result);
      d.awaitsCompaction = compacting;
    }
  }

  // Times only the recording of the command, neither the description loop above nor the GPU's
  // work.
  KUtils::PreciseTimer timer;
  build.DestAccelerationStructureData = result->address();
  build.ScratchAccelerationStructureData = scratch->address();
  const ComPtr<ID3D12GraphicsCommandList4> list =
      ComPtr<ID3D12GraphicsCommandList>(device.directWrapper->list()).as<ID3D12GraphicsCommandList4>();
  list->BuildRaytracingAccelerationStructure(&build, 0, nullptr);
  job.recordingTimes[i] = timer.elapsed(KUtils::PreciseTimer::kNanoseconds);
}

// Estimates the build cost in triangles for comparing structures. A hair segment counts double,
// and a refined geometry counts its generated triangles, three indices each: 100 segments beside a
// plain mesh of 50 triangles weigh 250.
int64_t BLASWrapper::buildWeight() const {
  int64_t weight = 0;
  for (const auto& [id, g] : geometries_) {
    if (g->segmentCount > 0) {
      weight += 2 * int64_t{g->segmentCount};
    } else if (g->constants.subdivisionLevel != 0) {
      weight += g->sets[SlotSubdividedIndices].count / 3;
    } else {
      weight += g->triangleCount;
    }
  }
  return weight;
}

// The structure must have been built with compaction allowed and that build must have run, since
// D3D12 reports the compacted size only afterwards; `compactedSize` has to be that size. On false
// nothing was recorded and the larger structure stays in use.
bool BLASWrapper::compactOnDevice(size_t deviceIndex, uint64_t compactedSize, TableOfTmpResources* releaseList) {
  BLASDeviceData& d = deviceData_[deviceIndex];
  if (!d.triangleStructure) return false;
  GpuBufferRef compacted;
  d.device->defaultMemory.newBufferResource(compacted, MemoryTier::Forever, compactedSize, nullptr,
                                            D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                            D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, name_,
                                            " - BLAS Compacted");
  if (!compacted) return false;
  const ComPtr<ID3D12GraphicsCommandList4> list =
      ComPtr<ID3D12GraphicsCommandList>(d.device->directWrapper->list()).as<ID3D12GraphicsCommandList4>();
  list->CopyRaytracingAccelerationStructure(compacted->address(), d.triangleStructure->address(),
                                            D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
  // The recorded copy still reads the old structure, so it is handed to the release list instead
  // of being dropped. The add takes no lock, so calls sharing a list must not overlap.
  releaseList->add(std::exchange(d.triangleStructure, compacted), false);
  d.awaitsCompaction = false;
  return true;
}

void addBufferSize(ResourceSizeInfo& total, const ComPtr<ID3D12Device>& device, const GpuBufferRef& buffer) {
  if (!buffer) return;
  ResourceSizeInfo info;
  getResourceSizeInfo(info, device, buffer->resource);
  if (buffer->page) {
    // A range of a shared buffer: its own bytes, not the whole buffer's.
    const auto range = static_cast<uint64_t>(buffer->range.size());
    // Whether the memory is shared or dedicated is taken from the underlying resource, and only
    // that pair of figures is replaced. Accounted takes the requested size, allocated the whole
    // range.
    const bool shared = info.sharedAllocated != 0;
    (shared ? info.sharedAccounted : info.dedicatedAccounted) = buffer->size;
    (shared ? info.sharedAllocated : info.dedicatedAllocated) = range;
  }
  addResourceSizes(total, info);
}

// Bit 1 of `flags` adds the geometry and merged buffers, bit 4 the structures with their
// predecessors, so 5 gives both. Only the first device is measured, and the kept scratch buffer is
// not included.
ResourceSizeInfo BLASWrapper::getMemoryUsage(int flags) const {
  ResourceSizeInfo total;
  if (deviceData_.empty()) return total;
  // By reference: the structures are walked on many threads at once.
  const ComPtr<ID3D12Device>& device = deviceData_[0].device->device;
  const auto add = [&](const GpuBufferRef& buffer) { addBufferSize(total, device, buffer); };
  const BLASDeviceData& d = deviceData_[0];
  if (flags & 1) {
    for (const auto& [id, g] : geometries_) {
      for (const GeometryBufferSet& set : g->sets) {
        if (set.count == 0 || set.entries.empty()) continue;
        add(set.entries[0].upload);
        add(set.entries[0].device);
      }
    }
    for (const GpuBufferRef& m : d.merged) add(m);
  }
  if (flags & 4) {
    add(d.triangleStructure);
    add(d.previousTriangleStructure);
    add(d.proceduralStructure);
    add(d.previousProceduralStructure);
  }
  return total;
}

}  // namespace kldx
