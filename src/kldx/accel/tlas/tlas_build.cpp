// Building and updating the top-level structures and the instance records.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "kldx/accel/pool_runs.h"
#include "tlas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/threads/multithreaded.h"

namespace kldx {

namespace {

// Records the D3D12 commands that give each GPU up to two top-level structures, one per kind, and
// a table of instance records indexed by instance. A full build gathers the built parts of the
// parentless entries, hands out descriptor ranges and hit-group bases, and only then writes
// descriptors and records, because the descriptors carry those numbers. A later update patches
// dirty instances in the CPU buffers the build left behind, copies the touched bytes and builds or
// refits in the same memory, relying on the counts of the last full build. A failed update asks
// for a full build through needsRebuild_.
constexpr uint64_t kDescriptorSize = sizeof(D3D12_RAYTRACING_INSTANCE_DESC);
constexpr uint64_t kRecordSize = sizeof(HLSLInstanceData);

// Full builds and updates both take their inputs from here, so flags and layout agree. D3D12
// accepts a refit only for a structure that was built with ALLOW_UPDATE, and with an unchanged
// descriptor count.
D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS topLevelInputs(int32_t count) {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs{};
  inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
  inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
  inputs.NumDescs = static_cast<UINT>(count);
  inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  return inputs;
}

D3D12_RESOURCE_BARRIER uavBarrier(ID3D12Resource* resource) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  b.UAV.pResource = resource;
  return b;
}

// Maps a whole CPU buffer for writing; null (reported) when the map fails.
uint8_t* mapForWriting(const GpuBufferRef& buffer, const char* where, int line) {
  // An empty read range tells the driver that the CPU will not read the old contents. The contents
  // themselves stay, which updateDevice relies on when it rewrites only some elements.
  const D3D12_RANGE nothingRead{0, 0};
  void* mapped = nullptr;
  const HRESULT hr = buffer->resource->Map(0, &nothingRead, &mapped);
  if (FAILED(hr)) {
    reportD3DError(hr, where, line);
    return nullptr;
  }
  return static_cast<uint8_t*>(mapped);
}

// Copies bytes [begin, end) of `source` into the same range of `target`,
// which is left in GENERIC_READ as found.
void copyBufferRange(ID3D12GraphicsCommandList* list, ID3D12Resource* source, ID3D12Resource* target,
                     uint64_t begin, uint64_t end) {
  // An empty range records nothing, not even the two barriers.
  if (begin >= end) return;
  D3D12_RESOURCE_BARRIER b =
      transitionBarrier(target, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
  list->ResourceBarrier(1, &b);
  list->CopyBufferRegion(target, begin, source, begin, end - begin);
  // The same barrier with its states swapped brings the target back to GENERIC_READ, the state the
  // next call expects to find it in.
  std::swap(b.Transition.StateBefore, b.Transition.StateAfter);
  list->ResourceBarrier(1, &b);
}

// Frees `buffer` unless it was made with `size` bytes, then makes it when
// missing; false (logged) when it cannot be made.
bool ensureBuffer(GpuBufferRef& buffer, MemoryManager& memory, uint64_t size, D3D12_RESOURCE_FLAGS flags,
                  D3D12_RESOURCE_STATES state, const KUtils::CharString& prefix, const char* suffix,
                  const char* failure) {
  // Only an exact size match is kept: a buffer of 1000 bytes is replaced when 900 are asked for.
  // The old reference is dropped before the new allocation, so after a failure the caller holds
  // null and not the old buffer.
  if (buffer && buffer->size == size) return true;
  buffer.reset();
  memory.newBufferResource(buffer, MemoryTier::Frame, size, nullptr, flags, state,
                           prefix, suffix);
  if (!buffer) logError(failure, static_cast<long long>(size));
  return static_cast<bool>(buffer);
}

// One worker per device when there are several and a pool, else the
// devices in turn on this thread.
void runPerDevice(KUtils::MultiThreaded& job, KUtils::ThreadManager* threadManager, size_t devices) {
  // Both branches hand the device number to run() as threadIndex, so a job works the same way on
  // the pool and on this thread.
  if (threadManager && devices > 1) {
    KUtils::runMultiThreaded(&job, threadManager, static_cast<int32_t>(devices), nullptr, 0);
  } else {
    for (size_t g = 0; g < devices; ++g) job.run(nullptr, nullptr, static_cast<uint32_t>(g), 0);
  }
}

}  // namespace

// One top-level build of one kind per GPU, one GPU per worker.
class ScheduleTLASJob final : public KUtils::MultiThreaded {
 public:
  ScheduleTLASJob(TLASWrapper& tlas, const TLASWrapper::BuildParams& params, int32_t& highestIndex)
      : tlas(tlas), params(params), highestIndex(highestIndex) {}
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    // A worker index beyond the device list has no GPU to record for and is ignored.
    if (threadIndex >= tlas.devices_.size()) return 0;
    bool jobFailed = false;
    // Only the first device gets the pointer to highestIndex. Passing it also makes
    // recordKindBuild write the shared instance fields, so exactly one worker may receive it.
    tlas.recordKindBuild(threadIndex, params, threadIndex == 0 ? &highestIndex : nullptr, jobFailed);
    if (jobFailed) failed = true;
    return 0;
  }
  TLASWrapper& tlas;
  const TLASWrapper::BuildParams& params;
  int32_t& highestIndex;
  // Atomic because several workers may set it. It is only ever raised, so one failing GPU fails
  // the whole job.
  std::atomic<bool> failed{false};
};

// The instance records of every GPU, one GPU per worker.
class ScheduleCopyJob final : public KUtils::MultiThreaded {
 public:
  explicit ScheduleCopyJob(TLASWrapper& tlas) : tlas(tlas) {}
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    if (threadIndex >= tlas.devices_.size()) return 0;
    bool scaled = false;
    bool jobFailed = false;
    tlas.recordInstanceCopy(threadIndex, scaled, jobFailed);
    // The records of all GPUs come from the same instances, so the first device's finding stands
    // for the others, and the plain bool has a single writer.
    if (threadIndex == 0) anyScaled = scaled;
    if (jobFailed) failed = true;
    return 0;
  }
  TLASWrapper& tlas;
  bool anyScaled = false;
  std::atomic<bool> failed{false};
};

// Zero means that the part has no structure on this device, and gatherEntry then leaves the part
// out. The built flag alone picks the structure: when it is set, a missing triangle structure
// gives zero and the procedural one is not tried.
uint64_t TLASWrapper::partAddress(const BLASWrapper& blas, size_t device) const {
  const BLASDeviceData& d = blas.deviceData(device);
  const GpuBufferRef& structure = d.built ? d.triangleStructure : d.proceduralStructure;
  return structure ? structure->address() : 0;
}

// D3D12 wants a 3x4 matrix stored by rows, while the transform holds columns, so each column is
// spread over the three rows. The offset becomes the fourth column: an offset of (5, 6, 7) ends up
// in Transform[0][3], [1][3] and [2][3].
void TLASWrapper::writeTransform(D3D12_RAYTRACING_INSTANCE_DESC& d, const TLASInstance& instance) const {
  const KUtils::Transform world = instance.getWorldTransform(boxOf(instance));
  const KUtils::Vector columns[4] = {world.m.c0, world.m.c1, world.m.c2, world.offset};
  for (int c = 0; c < 4; ++c) {
    d.Transform[0][c] = columns[c].x;
    d.Transform[1][c] = columns[c].y;
    d.Transform[2][c] = columns[c].z;
  }
}

// Needs the part to be in builtParts with its hitGroupBase assigned, which scheduleBuildTLAS does
// before any descriptor is written. The mask comes as an argument and is not read from the
// instance, since the first GPU's worker may be storing that field while other GPUs write their
// descriptors.
void TLASWrapper::fillDescriptor(D3D12_RAYTRACING_INSTANCE_DESC& d, int32_t index, const TLASInstance& instance,
                                 uint32_t effectiveMask, size_t part, size_t device) const {
  const TLASBLASEntry& entry = *instance.entry;
  const size_t parts = entry.builtParts.size();
  writeTransform(d, instance);
  // InstanceID is a 24-bit field, so only the low 24 bits of the index survive: 0x1000005 would
  // read back as 5.
  d.InstanceID = static_cast<UINT>(index) & 0xffffff;
  d.InstanceMask = effectiveMask & 0xff;
  d.InstanceContributionToHitGroupIndex = static_cast<UINT>(entry.builtParts[part]->hitGroupBase) & 0xffffff;
  d.Flags = instance.hitFlags & 0xff;
  // Addresses are grouped by device. With 3 parts, part 2 on device 1 is at 2 + 1 * 3 = 5.
  d.AccelerationStructure = entry.partAddresses[part + device * parts];
}

namespace {

// The part count is added as given, while vertices and triangles are multiplied by times. A caller
// counting instances therefore passes the number twice: 3 instances of a 1000-triangle mesh add 3
// parts and 3000 triangles.
void addCounts(TLASStatistics::Counts& c, int32_t parts, const BLASWrapper::MeshStats& s, int64_t times) {
  c.parts += parts;
  c.vertices += s.vertices * times;
  c.triangles += s.triangles * times;
}

void addHair(TLASStatistics::HairCounts& c, const BLASWrapper::HairStats& s, int32_t times) {
  c.withHair += (s.nonEmpty ? 1 : 0) * times;
  c.strands += s.strands * times;
  c.segments += s.segments * times;
}

// Entries gathered or written by one worker at a time, and instance records.
constexpr size_t kEntriesPerRun = 64;
// Also the divisor that turns a run's first element into its slot in the per-run results, so the
// size given to runCount, to forEachRun and to that division must be the same.
constexpr size_t kRecordsPerRun = 256;

// A run's findings, a line each.
struct alignas(KUtils::kCacheLine) RunHighest {
  // -1 stands for no instance written, so a maximum over runs without any stays -1 and the record
  // count derived from it becomes 0.
  int32_t index = -1;
};
struct alignas(KUtils::kCacheLine) RunScaled {
  bool scaled = false;
};

// The pairs hold pointers, so the additions reach the members of total although the loop variables
// are copies.
void addStatistics(TLASStatistics& total, const TLASStatistics& more) {
  for (auto [to, from] : {std::pair{&total.geometry, &more.geometry}, std::pair{&total.instanced, &more.instanced},
                          std::pair{&total.failedOrEmpty, &more.failedOrEmpty}}) {
    to->parts += from->parts;
    to->vertices += from->vertices;
    to->triangles += from->triangles;
  }
  for (auto [to, from] : {std::pair{&total.hair, &more.hair}, std::pair{&total.instancedHair, &more.instancedHair},
                          std::pair{&total.failedOrEmptyHair, &more.failedOrEmptyHair}}) {
    to->withHair += from->withHair;
    to->strands += from->strands;
    to->segments += from->segments;
  }
}

}  // namespace

// With several devices the inner loops get no pool, which keeps a pool worker from handing work to
// the pool it runs on. The gathering in scheduleBuildTLAS uses threadManager_ directly, because it
// runs before the work is split by device.
KUtils::ThreadManager* TLASWrapper::innerPool() const {
  // Several GPUs are recorded on the pool's workers already, one a worker.
  return devices_.size() > 1 ? nullptr : threadManager_;
}

// Runs on several entries at once, so it writes only to this entry, to its run's statistics and to
// its own stretch of geometries. That stretch must have room for the entry and all its children.
TLASWrapper::EntryFacts TLASWrapper::gatherEntry(TLASBLASEntry& e, RunStatistics& run, int32_t* geometries) const {
  EntryFacts f;
  f.key = e.blas->id();
  f.kind = e.blas->hasProceduralFlag() ? 1 : 0;
  f.instances = static_cast<int32_t>(e.instances.size());
  const int32_t n = f.instances;
  const size_t devices = devices_.size();
  e.builtParts.clear();
  e.partAddresses.clear();
  // A part counts when it has a structure on every GPU.
  const auto addPart = [&](TLASBLASEntry* part) {
    const BLASWrapper& blas = *part->blas;
    const size_t first = e.partAddresses.size();
    for (size_t g = 0; g < devices; ++g) {
      const uint64_t address = partAddress(blas, g);
      if (address == 0) {
        // Addresses already pushed for earlier devices are taken back, so partAddresses keeps
        // exactly one address per device for each part in builtParts.
        e.partAddresses.resize(first);
        return;
      }
      e.partAddresses.push_back(address);
    }
    *geometries++ = static_cast<int32_t>(blas.geometryCount());
    e.builtParts.push_back(part);
    const BLASWrapper::MeshStats mesh = blas.getMeshStats();
    const BLASWrapper::HairStats hair = blas.getHairStats();
    TLASStatistics& s = run.statistics;
    if (mesh.vertices > 0 || mesh.triangles > 0) {
      addCounts(s.geometry, 1, mesh, 1);
      addCounts(s.instanced, n, mesh, n);
      if (blas.buildFailedOrEmpty()) addCounts(s.failedOrEmpty, 1, mesh, 1);
    }
    addHair(s.hair, hair, 1);
    addHair(s.instancedHair, hair, n);
    if (blas.buildFailedOrEmpty()) addHair(s.failedOrEmptyHair, hair, 1);
    if (blas.firstGeometry() && blas.firstGeometry()->segmentCount > 0) run.hasHair = true;
  };
  addPart(&e);
  for (TLASBLASEntry* child : e.children) addPart(child);
  // The entry's table holds every part's address on GPU 0, then on GPU 1...
  // (gathered part after part).
  const size_t parts = e.builtParts.size();
  f.builtParts = static_cast<int32_t>(parts);
  if (devices > 1 && parts > 1) {
    // The reordering needs a copy, as writing in place would overwrite addresses still to be read.
    // For parts a, b, c on two devices, a0 a1 b0 b1 c0 c1 becomes a0 b0 c0 a1 b1 c1. With one
    // device or one part both orders are the same.
    const std::vector<uint64_t> byPart = e.partAddresses;
    for (size_t j = 0; j < parts; ++j) {
      for (size_t g = 0; g < devices; ++g) e.partAddresses[j + g * parts] = byPart[j * devices + g];
    }
  }
  return f;
}

bool TLASWrapper::scheduleBuildTLAS() {
  // A full build rewrites every dirty instance anyway, so the marks are cleared first. The bounds
  // check covers listed indices that no longer lie within instances_.
  for (const int32_t index : dirtyInstances_) {
    if (static_cast<size_t>(index) < instances_.size()) instances_[static_cast<size_t>(index)].dirty = 0;
  }
  dirtyInstances_.clear();
  needsRebuild_ = refitRequested_ = blasSetChanged_ = false;

  sortedEntries_.clear();
  for (const auto& [id, entry] : registry_) {
    // Bases are reset on children too, so a part that turns out not to be built keeps -1 and no
    // number from an earlier build.
    entry->hitGroupBase = -1;
    if (!entry->parent) sortedEntries_.push_back(entry.get());
  }
  // Entries with few instances come first and so get the lowest descriptors. Stability keeps the
  // registry's order between entries with equally many instances.
  std::stable_sort(sortedEntries_.begin(), sortedEntries_.end(), [](const TLASBLASEntry* a, const TLASBLASEntry* b) {
    return a->instances.size() < b->instances.size();
  });

  // Each entry's parts are numbered from firstPart[k] of sorted entry k:
  // the entry, then its children.
  const size_t entries = sortedEntries_.size();
  std::vector<size_t> firstPart(entries + 1);
  // Running sum of one slot per entry plus one per child: entries with 2, 0 and 1 children start
  // at 0, 3 and 4, and the last element, 6, is the size of geometries. Unbuilt parts leave slots
  // unused at the end of their entry's stretch.
  for (size_t k = 0; k < entries; ++k) firstPart[k + 1] = firstPart[k] + 1 + sortedEntries_[k]->children.size();
  // Each entry's built parts, addresses and counts are gathered on the pool:
  // thousands of structures' records are cold by now. Each run keeps its
  // own counts, added in order after; each built part's geometry count is
  // kept for the hit groups.
  std::vector<EntryFacts> facts(entries);
  std::vector<int32_t> geometries(firstPart[entries]);
  std::vector<RunStatistics> runs(runCount(entries, kEntriesPerRun));
  forEachRun(threadManager_, entries, kEntriesPerRun, [&](size_t first, size_t end) {
    RunStatistics& run = runs[first / kEntriesPerRun];
    for (size_t k = first; k < end; ++k) {
      facts[k] = gatherEntry(*sortedEntries_[k], run, &geometries[firstPart[k]]);
    }
  });
  statistics_ = {};
  hasHair_ = false;
  for (const RunStatistics& run : runs) {
    addStatistics(statistics_, run.statistics);
    hasHair_ = hasHair_ || run.hasHair;
  }
  descriptorCounts_ = {};
  std::array<int32_t, kKindCount> running{};
  for (size_t k = 0; k < entries; ++k) {
    const EntryFacts& f = facts[k];
    TLASBLASEntry& e = *sortedEntries_[k];
    // Each kind has its own descriptor array, hence a running offset per kind. An entry with 2
    // built parts and 3 instances takes 6 descriptors, so if it starts at 0 the next entry of that
    // kind starts at 6. An entry without built parts gets -1 and takes none.
    e.firstDescriptor = f.builtParts > 0 ? running[f.kind] : -1;
    running[f.kind] += f.builtParts * f.instances;
    descriptorCounts_[f.kind] += f.builtParts * f.instances;
  }

  // Every built part's geometries own 12 consecutive hit-group records, in
  // the order of the entries' keys.
  std::vector<size_t> byKey(entries);
  std::iota(byKey.begin(), byKey.end(), size_t{0});
  std::sort(byKey.begin(), byKey.end(),
            [&](size_t a, size_t b) { return facts[a].key < facts[b].key; });
  int32_t hitGroups = 0;
  for (const size_t k : byKey) {
    const TLASBLASEntry& e = *sortedEntries_[k];
    for (size_t j = 0; j < e.builtParts.size(); ++j) {
      e.builtParts[j]->hitGroupBase = hitGroups;
      // Parts with 2 and then 1 geometries get bases 0 and 24, and the next part starts at 36.
      hitGroups += 12 * geometries[firstPart[k] + j];
    }
  }

  bool ok = true;
  int32_t highest = -1;
  for (int kind = 0; kind < kKindCount; ++kind) {
    const int32_t count = descriptorCounts_[static_cast<size_t>(kind)];
    if (count == 0) {
      // A kind with no descriptors left drops its buffers on every device. updateDevice sees the
      // missing structure and skips that kind.
      for (DeviceBuffers& b : buffers_) b.kinds[static_cast<size_t>(kind)] = {};
      continue;
    }
    int32_t kindHighest = -1;
    // The call stands before && so that the second kind is still recorded after the first has
    // failed.
    ok = scheduleBuildTLAS_internal(BuildParams{kind, count}, kindHighest) && ok;
    highest = std::max(highest, kindHighest);
  }
  // Records are looked up by instance index, so the table reaches up to the highest index written,
  // gaps included: a highest index of 9 gives 10 records even if only three instances are in use.
  instanceDataCount_ = highest + 1;
  // The copy is scheduled even when a structure failed, and the result then still reports that
  // failure.
  if (highest >= 0) return scheduleCopyInstanceData_internal() && ok;
  releaseGPUBuffers();
  return ok;
}

bool TLASWrapper::scheduleBuildTLAS_internal(const BuildParams& params, int32_t& highestIndex) {
  highestIndex = -1;
  ScheduleTLASJob job(*this, params, highestIndex);
  runPerDevice(job, threadManager_, devices_.size());
  return !job.failed;
}

void TLASWrapper::recordKindBuild(size_t g, const BuildParams& params, int32_t* highestIndex, bool& failed) {
  RenderDevice& device = *devices_[g];
  KindBuffers& k = buffers_[g].kinds[static_cast<size_t>(params.kind)];
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = topLevelInputs(params.count);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  device.device.as<ID3D12Device5>()->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  // The scratch buffer is kept and used again by updateDevice for refits, so it must be large
  // enough for both a build and an update.
  const uint64_t scratchSize = std::max(info.ScratchDataSizeInBytes, info.UpdateScratchDataSizeInBytes);
  if (!ensureBuffer(k.scratch, device.defaultMemory, scratchSize, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                    D3D12_RESOURCE_STATE_UNORDERED_ACCESS, name_, " - TLAS Scratch",
                    "ERROR: Failed to allocate TLAS scratch buffer of size %lld") ||
      !ensureBuffer(k.structure, device.defaultMemory, info.ResultDataMaxSizeInBytes,
                    D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE,
                    name_, " - TLAS", "ERROR: Failed to allocate TLAS buffer of size %lld")) {
    failed = true;
    return;
  }
  const uint64_t descriptorBytes = kDescriptorSize * static_cast<uint64_t>(params.count);
  // The two descriptor buffers are replaced as a pair, since CopyResource needs equal sizes. At 64
  // bytes a descriptor, 100 of them take 6400 bytes, and any other count makes a new pair.
  if (!k.descriptorsCpu || !k.descriptorsGpu || k.descriptorsCpu->size != descriptorBytes) {
    k.descriptorsCpu.reset();
    k.descriptorsGpu.reset();
    device.uploadMemory.newBufferResource(k.descriptorsCpu, MemoryTier::Forever, descriptorBytes, nullptr,
                                          D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ, name_,
                                          " - TLAS Instances Desc CPU");
    device.defaultMemory.newBufferResource(k.descriptorsGpu, MemoryTier::Forever, descriptorBytes, nullptr,
                                           D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ, name_,
                                           " - TLAS Instances Desc GPU");
    if (!k.descriptorsCpu || !k.descriptorsGpu) {
      logError("ERROR: Failed to allocate TLAS instance buffer of size %lld", static_cast<long long>(descriptorBytes));
      failed = true;
      return;
    }
  }
  uint8_t* mapped = mapForWriting(
      k.descriptorsCpu, "kldx::TLASWrapper::scheduleBuildTLAS_internal::ScheduleTLAS_MT::threadProc", __LINE__);
  if (!mapped) {
    failed = true;
    return;
  }
  const bool procedural = params.kind == 1;
  // Each entry writes its own descriptors and instance records, so runs of
  // entries are written side by side; each run keeps its highest index.
  std::vector<RunHighest> highest(runCount(sortedEntries_.size(), kEntriesPerRun));
  forEachRun(innerPool(), sortedEntries_.size(), kEntriesPerRun, [&](size_t first, size_t end) {
    int32_t& runHighest = highest[first / kEntriesPerRun].index;
    for (size_t k = first; k < end; ++k) {
      const TLASBLASEntry* e = sortedEntries_[k];
      // The entry list holds both kinds, so each pass picks its own. This also keeps out entries
      // whose firstDescriptor is -1, making the cast below valid.
      if (e->blas->hasProceduralFlag() != procedural || e->builtParts.empty()) continue;
      const size_t parts = e->builtParts.size();
      size_t descriptor = static_cast<size_t>(e->firstDescriptor);
      // An instance's parts lie next to each other, so its first descriptor and its count are
      // enough for updateDevice to find them again.
      for (const int32_t index : e->instances) {
        TLASInstance& instance = instances_[static_cast<size_t>(index)];
        const uint32_t effectiveMask = instance.computeEffectiveMask();
        // The first GPU alone writes the shared instance records.
        if (highestIndex) {
          instance.firstDescriptor = static_cast<int32_t>(descriptor);
          instance.descriptorCount = static_cast<int32_t>(parts);
          instance.effectiveMask = effectiveMask;
          runHighest = std::max(runHighest, index);
        }
        for (size_t j = 0; j < parts; ++j, ++descriptor) {
          // The descriptor is put together on the stack and copied whole. Its bit fields are
          // written by read-modify-write, which would be slow on mapped upload memory.
          D3D12_RAYTRACING_INSTANCE_DESC d{};
          fillDescriptor(d, index, instance, effectiveMask, j, g);
          std::memcpy(mapped + descriptor * kDescriptorSize, &d, sizeof d);
        }
      }
    }
  });
  if (highestIndex) {
    for (const RunHighest& run : highest) *highestIndex = std::max(*highestIndex, run.index);
  }
  // A null range means that the whole buffer may have been written.
  k.descriptorsCpu->resource->Unmap(0, nullptr);

  ComPtr<ID3D12GraphicsCommandList4> list = getCommandList4(*device.directWrapper);
  ID3D12Resource* gpuDescriptors = k.descriptorsGpu->resource.get();
  D3D12_RESOURCE_BARRIER b =
      transitionBarrier(gpuDescriptors, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST);
  list->ResourceBarrier(1, &b);
  list->CopyResource(gpuDescriptors, k.descriptorsCpu->resource.get());
  std::swap(b.Transition.StateBefore, b.Transition.StateAfter);
  // The descriptors must be readable again before the build consumes them, and GENERIC_READ
  // includes the shader-resource state that D3D12 asks for here.
  list->ResourceBarrier(1, &b);
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC build{};
  build.Inputs = inputs;
  build.Inputs.InstanceDescs = gpuDescriptors->GetGPUVirtualAddress();
  build.DestAccelerationStructureData = k.structure->resource->GetGPUVirtualAddress();
  build.ScratchAccelerationStructureData = k.scratch->resource->GetGPUVirtualAddress();
  list->BuildRaytracingAccelerationStructure(&build, 0, nullptr);
  // Makes later GPU work that uses this structure wait until the build has finished writing it.
  const D3D12_RESOURCE_BARRIER uav = uavBarrier(k.structure->resource.get());
  list->ResourceBarrier(1, &uav);
}

bool TLASWrapper::scheduleCopyInstanceData_internal() {
  // Done once on this thread, before the workers ask for faceVisibilityOffset while writing their
  // records.
  uploadFaceVisibilityLists();
  ScheduleCopyJob job(*this);
  runPerDevice(job, threadManager_, devices_.size());
  anyInstanceScaled_ = job.anyScaled;
  return !job.failed;
}

void TLASWrapper::recordInstanceCopy(size_t g, bool& anyScaled, bool& failed) {
  RenderDevice& device = *devices_[g];
  DeviceBuffers& b = buffers_[g];
  // The old buffers go first, so with no instances, or after a failed allocation, none of the old
  // records remain in use.
  b.instanceDataCpu.reset();
  b.instanceData = {};
  if (instanceDataCount_ <= 0) return;
  const uint64_t bytes = kRecordSize * static_cast<uint64_t>(instanceDataCount_);
  device.uploadMemory.newBufferResource(b.instanceDataCpu, MemoryTier::Forever, bytes, nullptr,
                                        D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ, name_,
                                        " - HLSLInstanceData CPU");
  device.defaultMemory.newBufferResource(b.instanceData.buffer, MemoryTier::Forever, bytes, nullptr,
                                         D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, name_,
                                         " - HLSLInstanceData GPU");
  if (!b.instanceDataCpu || !b.instanceData.buffer) {
    logError("ERROR: Failed to allocate TLAS instance buffer of size %lld", static_cast<long long>(bytes));
    failed = true;
    return;
  }
  b.instanceData.count = instanceDataCount_;
  b.instanceData.stride = static_cast<int32_t>(kRecordSize);
  uint8_t* mapped = mapForWriting(
      b.instanceDataCpu, "kldx::TLASWrapper::scheduleCopyInstanceData_internal::ScheduleCopy_MT::threadProc", __LINE__);
  if (!mapped) {
    failed = true;
    return;
  }
  // Records are written in runs side by side; each run notes whether one
  // of its instances is scaled.
  const auto count = static_cast<size_t>(instanceDataCount_);
  std::vector<RunScaled> scaled(runCount(count, kRecordsPerRun));
  forEachRun(innerPool(), count, kRecordsPerRun, [&](size_t first, size_t end) {
    bool& runScaled = scaled[first / kRecordsPerRun].scaled;
    for (size_t i = first; i < end; ++i) {
      const TLASInstance& instance = instances_[i];
      // Instances without built parts are skipped but keep their slot, so record i stays at i *
      // kRecordSize.
      if (!instance.entry || instance.entry->builtParts.empty()) continue;
      writeInstanceData(instance, boxOf(instance), faceVisibilityOffset(instance.faceVisibility),
                        mapped + i * kRecordSize);
      runScaled = runScaled || instance.scaled;
    }
  });
  anyScaled = std::any_of(scaled.begin(), scaled.end(), [](const RunScaled& run) { return run.scaled; });
  b.instanceDataCpu->resource->Unmap(0, nullptr);
  ComPtr<ID3D12GraphicsCommandList4> list = getCommandList4(*device.directWrapper);
  // The GPU buffer was created in COPY_DEST, so no barrier is needed before the copy. The one
  // after it leaves the buffer in GENERIC_READ, as copyBufferRange expects.
  list->CopyResource(b.instanceData.buffer->resource.get(), b.instanceDataCpu->resource.get());
  const D3D12_RESOURCE_BARRIER toRead = transitionBarrier(
      b.instanceData.buffer->resource.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
  list->ResourceBarrier(1, &toRead);
}

// Returns false without recording anything when a full build is due or nothing has changed.
// Otherwise the devices are handled in turn, and the result is that of the last one.
bool TLASWrapper::scheduleUpdateTLASAndInstanceData(bool allowRefit) {
  if (needsRebuild() || (dirtyInstances_.empty() && !refitRequested_)) return false;
  bool result = false;
  bool anyFailed = false;
  for (size_t g = 0; g < devices_.size(); ++g) {
    bool deviceFailed = false;
    // The dirty bits and the old masks must last until every device has read them, so only the
    // last device is told to clear and replace them.
    result = updateDevice(g, g + 1 == devices_.size(), allowRefit, deviceFailed);
    anyFailed = anyFailed || deviceFailed;
  }
  dirtyInstances_.clear();
  refitRequested_ = false;
  // What could not be written is written by a rebuild instead.
  if (anyFailed) needsRebuild_ = true;
  return result;
}

namespace {

// A CPU buffer mapped on first use, with the byte range written through it.
struct WriteWindow {
  const GpuBufferRef* buffer = nullptr;
  const char* where = "kldx::TLASWrapper::scheduleUpdateTLASAndInstanceData";
  uint8_t* data = nullptr;
  // Keeps a failed map from being tried and reported again for each further dirty instance.
  bool tried = false;
  // Starting with the largest begin and a zero end makes the range empty, so the first widen sets
  // both ends.
  uint64_t begin = UINT64_MAX;
  uint64_t end = 0;

  // Null when the buffer is missing or its map failed.
  uint8_t* open(int line, bool& failed) {
    if (!tried && buffer && *buffer) {
      tried = true;
      data = mapForWriting(*buffer, where, line);
      if (!data) failed = true;
    }
    return data;
  }
  // One range covers all the writes: descriptors 2 and 5 of 64 bytes give 128 to 384. The
  // untouched ones between are copied along, with the values the CPU buffer still holds.
  void widen(uint64_t from, uint64_t to) {
    begin = std::min(begin, from);
    end = std::max(end, to);
  }
  // Unmaps with the range written; false when nothing was mapped.
  bool close(bool discard) {
    if (!data) return false;
    const D3D12_RANGE written = discard || begin >= end ? D3D12_RANGE{0, 0} : D3D12_RANGE{begin, end};
    (*buffer)->resource->Unmap(0, &written);
    data = nullptr;
    if (discard) begin = end = 0;
    return true;
  }
};

}  // namespace

bool TLASWrapper::updateDevice(size_t g, bool last, bool allowRefit, bool& failed) {
  DeviceBuffers& buffers = buffers_[g];
  std::array<WriteWindow, kKindCount> kinds;
  for (size_t k = 0; k < kKindCount; ++k) kinds[k].buffer = &buffers.kinds[k].descriptorsCpu;
  WriteWindow records;
  records.buffer = &buffers.instanceDataCpu;
  bool rebuild = false;
  for (const int32_t index : dirtyInstances_) {
    TLASInstance* instance = liveInstance(index);
    if (!instance) continue;
    const uint32_t d = instance->dirty;
    if (last) instance->dirty = 0;
    const size_t kind = instance->boxRecord >= 0 ? 1 : 0;
    // An instance without descriptors has -1 here, which would turn into a huge offset when cast.
    // Its zero count then keeps it out of the descriptor branch.
    const auto first = static_cast<size_t>(std::max(instance->firstDescriptor, 0));
    const auto count = static_cast<size_t>(instance->descriptorCount);
    if ((d & (InstanceDirty::Transform | InstanceDirty::BoxRecord | InstanceDirty::Mask | InstanceDirty::HitFlags |
              InstanceDirty::Addresses)) &&
        count > 0) {
      if (uint8_t* descriptors = kinds[kind].open(__LINE__, failed)) {
        const uint32_t effectiveMask = instance->computeEffectiveMask();
        if (d & InstanceDirty::Mask) {
          // Compares with the mask stored before this update, which is why the new one is stored
          // only on the last device. A change from 3 to 1 differs in bit 2 and asks for a rebuild
          // only if kDefaultMask contains that bit.
          rebuild = rebuild || ((effectiveMask ^ instance->effectiveMask) & kDefaultMask) != 0;
        }
        rebuild = rebuild || (d & (InstanceDirty::Transform | InstanceDirty::BoxRecord | InstanceDirty::HitFlags |
                                   InstanceDirty::Addresses)) != 0;
        for (size_t j = 0; j < count; ++j) {
          D3D12_RAYTRACING_INSTANCE_DESC desc{};
          fillDescriptor(desc, index, *instance, effectiveMask, j, g);
          std::memcpy(descriptors + (first + j) * kDescriptorSize, &desc, sizeof desc);
        }
        kinds[kind].widen(first * kDescriptorSize, (first + count) * kDescriptorSize);
        if (last) instance->effectiveMask = effectiveMask;
      }
    }
    // Mask, hit flags and addresses live only in the descriptor, so they do not touch the record.
    // Flags and include/exclude changes touch only the record, while a transform or box record
    // change touches both.
    if ((d & (InstanceDirty::Transform | InstanceDirty::Flags | InstanceDirty::IncludeExclude |
              InstanceDirty::BoxRecord)) &&
        index < instanceDataCount_) {
      if (uint8_t* data = records.open(__LINE__, failed)) {
        const auto i = static_cast<uint64_t>(index);
        writeInstanceData(*instance, boxOf(*instance), faceVisibilityOffset(instance->faceVisibility),
                          data + i * kRecordSize);
        // Only raised here. It can drop back to false when the next full build works it out from
        // all the records.
        if (instance->scaled) anyInstanceScaled_ = true;
        records.widen(i * kRecordSize, (i + 1) * kRecordSize);
      }
    }
  }
  if (failed) {
    // Nothing of this frame reaches this GPU; the rebuild that follows
    // rewrites everything.
    for (WriteWindow& w : kinds) w.close(true);
    records.close(true);
    return false;
  }
  ComPtr<ID3D12GraphicsCommandList4> list = getCommandList4(*devices_[g]->directWrapper);
  for (size_t k = 0; k < kKindCount; ++k) {
    KindBuffers& kb = buffers.kinds[k];
    const bool written = kinds[k].close(false);
    // A requested refit applies to the non-procedural kind even when none of its descriptors
    // changed. Other kinds are rebuilt only after a write.
    if (!(written || (k == 0 && refitRequested_)) || !kb.structure) continue;
    if (written) {
      copyBufferRange(list.get(), kb.descriptorsCpu->resource.get(), kb.descriptorsGpu->resource.get(),
                      kinds[k].begin, kinds[k].end);
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC build{};
    // descriptorCounts_ still holds the counts of the last full build, so the count matches what
    // the structure and its scratch buffer were sized for.
    build.Inputs = topLevelInputs(descriptorCounts_[k]);
    build.Inputs.InstanceDescs = kb.descriptorsGpu->resource->GetGPUVirtualAddress();
    build.DestAccelerationStructureData = kb.structure->resource->GetGPUVirtualAddress();
    build.ScratchAccelerationStructureData = kb.scratch->resource->GetGPUVirtualAddress();
    // A refit is chosen when nothing asked for a rebuild or when the caller accepts one
    // regardless, and it updates the structure in place. Otherwise a full build overwrites the
    // same buffer.
    if (!rebuild || allowRefit) {
      build.Inputs.Flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
      build.SourceAccelerationStructureData = build.DestAccelerationStructureData;
    }
    list->BuildRaytracingAccelerationStructure(&build, 0, nullptr);
    const D3D12_RESOURCE_BARRIER uav = uavBarrier(kb.structure->resource.get());
    list->ResourceBarrier(1, &uav);
  }
  if (records.close(false)) {
    copyBufferRange(list.get(), buffers.instanceDataCpu->resource.get(), buffers.instanceData.buffer->resource.get(),
                    records.begin, records.end);
    return true;
  }
  // Reached when no record was written. A change limited to mask bits outside kDefaultMask is
  // still refitted above, yet returns false here.
  return rebuild || refitRequested_;
}

}  // namespace kldx
