// Builds bottom-level structures from scratch in batches and replaces each
// compactable one by its compacted copy, within a bounded amount of extra
// GPU memory.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "kldx/accel/dirty_blas_set.h"
#include "kldx/accel/geometry_buffer_set.h"
#include "tlas_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

// Builds bottom-level structures heaviest first, submits them in batches and after each batch
// swaps the compactable ones for copies of their compacted size. Compaction runs only after the
// batch has finished on all devices, because the sizes are read back from completed structures. On
// each device the copies are recorded until a memory budget is reached, and then the queue is
// flushed so that the replaced originals can be released. A single report gathers sizes and times
// over all batches and devices.
constexpr const char* kBuildAndCompact = "kldx::TLASWrapper::buildAndCompactBLASes";
// A batch ends at a multiple of this position in the work list or once its temporary resources
// reach kBatchBytes, which is 1 GiB.
constexpr size_t kBatchStructures = 100;
constexpr uint64_t kBatchBytes = 0x40000000;
// Memory the compaction never takes, and the reserve it may dip into
// unless the device allocates safely.
constexpr int64_t kUntouchedBytes = 0x6400000;
constexpr int64_t kCompactionReserve = 0x40000000;
constexpr int kCompactionMapLine = 1960;

using Clock = std::chrono::steady_clock;
int64_t microsecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}
int64_t nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

ResourceSizeInfo sizeOf(const RenderDevice& device, const GpuBufferRef& buffer) {
  ResourceSizeInfo info;
  getResourceSizeInfo(info, device.device, buffer->resource);
  return info;
}

// Returns only when the GPU is idle, so afterwards the buffers used by the recorded commands may
// be released and readback memory may be mapped.
void executeAndWait(RenderDevice& device) {
  device.directWrapper->execute();
  device.directWrapper->waitIdle();
}

}  // namespace

void CompactionReport::print() const {
  const int64_t saved =
      static_cast<int64_t>(before.dedicatedAllocated) - static_cast<int64_t>(after.dedicatedAllocated);
  // The check avoids dividing by zero when nothing was compacted. With 200 MB before and 150 MB
  // after, 50 MB or 25 % is reported. Structures left as built count equally on both sides and
  // lower the percentage.
  const double percent =
      before.dedicatedAllocated ? static_cast<double>(saved) / static_cast<double>(before.dedicatedAllocated) * 100 : 0;
  logDev(
      "Compacting BLAS buffers took %lld ms and saved %sbytes on the GPU ( %.2lf %% ), required additional %sbytes "
      "during compaction.",
      static_cast<long long>(compactionNanoseconds / 1000000), formatByteSize(saved).text, percent,
      formatByteSize(peakAdditionalBytes).text);
  if (someNotCompacted) logWarning("Some BLAS buffers NOT compacted due to insufficient available GPU memory !");
}

KUtils::ErrorCode TLASWrapper::buildAndCompactBLASes(std::span<BLASWrapper* const> blases,
                                                     const std::unordered_map<BLASWrapper*, uint8_t>& excluded) {
  lastBuildAndCompact_ = {};
  if (blases.empty()) return {};
  const Clock::time_point total = Clock::now();
  logDev("Building and compacting BLAS buffers...");

  std::vector<std::pair<BLASWrapper*, int64_t>> work;
  for (BLASWrapper* blas : blases) {
    // Being a key in excluded is what counts; the mapped value is not looked at. Null pointers are
    // dropped here too, so the loops below need no check.
    if (blas && !excluded.contains(blas)) work.emplace_back(blas, blas->buildWeight());
  }
  std::stable_sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Build buffers of all the structures are released before the first one is scheduled, and their
  // weights have been read by then.
  for (const auto& [blas, weight] : work) blas->releaseBuildBuffers();

  CompactionReport& report = lastBuildAndCompact_.report;
  int64_t scheduleMicroseconds = 0, gpuMicroseconds = 0;
  int64_t totals[2] = {0, 0};
  TableOfTmpResources buildList;
  std::vector<BLASWrapper*> compaction;
  size_t batchStart = 0;
  for (size_t j = 0; j < work.size(); ++j) {
    BLASWrapper& blas = *work[j].first;
    // Structures with a nonzero update mode are left out of compaction, unless
    // rebuildDynamicBLASes_ is set.
    const bool compact = rebuildDynamicBLASes_ || blas.updateMode() == 0;
    const Clock::time_point scheduled = Clock::now();
    if (!blas.scheduleBuildBLAS(BuildFull, threadManager_, &buildList, totals, compact)) {
      logError("ERROR: Failed to build BLAS %d of %d", static_cast<int>(j), static_cast<int>(work.size()));
      return {kBuildAndCompact, 2, "Failed to build geometry structures"};
    }
    scheduleMicroseconds += microsecondsSince(scheduled);
    if (compact) compaction.push_back(&blas);
    buildList.accountNewEntries(*devices_[0]);
    const uint64_t pending = buildList.accounted().dedicatedAllocated + buildList.accounted().sharedAllocated;
    // The position in the whole list is tested, not the size of the batch. If memory ends a batch
    // after 60 structures, the next one ends at 100 at the latest and holds 40. The last structure
    // closes its batch in any case.
    if ((j + 1) % kBatchStructures != 0 && pending < kBatchBytes && j + 1 != work.size()) continue;

    const Clock::time_point submitted = Clock::now();
    submitAndWaitAll(devices_, threadManager_);
    gpuMicroseconds += microsecondsSince(submitted);
    const Clock::time_point released = Clock::now();
    // The temporary resources are used by the recorded builds, so they may go only after the wait
    // above. The time this takes is counted in both the buffer total and the schedule total.
    buildList.clear();
    const int64_t releaseNanoseconds = nanosecondsSince(released);
    totals[0] += releaseNanoseconds;
    scheduleMicroseconds += releaseNanoseconds / 1000;
    lastBuildAndCompact_.batches.push_back(static_cast<int32_t>(j + 1 - batchStart));
    batchStart = j + 1;
    if (!compactBLASesInternal(compaction, report)) {
      return {kBuildAndCompact, 2, "Failed to compact geometry structures (BLAS)"};
    }
    compaction.clear();
  }
  logDev("Build schedule : %d ms (buffers : %d ms, command (CPU) : %d ms); Build command (GPU) : %d ms.",
         static_cast<int>(scheduleMicroseconds / 1000), static_cast<int>(totals[0] / 1000000),
         static_cast<int>(totals[1] / 1000000), static_cast<int>(gpuMicroseconds / 1000));
  report.print();
  logDev("BLAS build and compact took %d ms for %d BLASes.", static_cast<int>(microsecondsSince(total) / 1000),
         static_cast<int>(work.size()));
  return {};
}

// The sizes and the peak are added to what earlier batches left in the report. The time is added
// only when all devices went through.
bool TLASWrapper::compactBLASesInternal(const std::vector<BLASWrapper*>& table, CompactionReport& report) {
  if (table.empty()) return true;
  const Clock::time_point start = Clock::now();
  for (size_t g = 0; g < devices_.size(); ++g) {
    RenderDevice& device = *devices_[g];
    // Only triangle (or hair) structures this device built in the temporary
    // tier are copied; the others were built where they stay.
    std::vector<BLASWrapper*> built;
    for (BLASWrapper* blas : table) {
      const BLASDeviceData& d = blas->deviceData(g);
      if (d.built && d.triangleStructure && d.awaitsCompaction) built.push_back(blas);
    }
    if (built.empty()) continue;
    const ComPtr<ID3D12Resource> readback = queryCompactedSizes(g, built);
    if (!readback) {
      logError("ERROR getting postbuild BLAS info for device #%d (allocation failure)", static_cast<int>(g));
      return false;
    }
    // Sampled once per device. The amount held back is 100 MiB, so with 80 MiB available the
    // result is clamped to 0 and not negative.
    const int64_t free = std::max<int64_t>(device.defaultMemory.getAvailableMemory() - kUntouchedBytes, 0);
    const int64_t reserve = device.defaultMemory.safeAllocations() ? 0 : kCompactionReserve;
    int64_t freed = 0, sinceFlush = 0;
    TableOfTmpResources pendingRelease;
    // The recorded copies still read the originals, so they must finish before the list is
    // cleared. The sizes are accounted before the release and added to freed, which grows over all
    // flushes of this device.
    const auto flush = [&] {
      executeAndWait(device);
      pendingRelease.accountNewEntries(device);
      freed += static_cast<int64_t>(pendingRelease.accounted().dedicatedAllocated);
      pendingRelease.clear();
    };

    void* mapped = nullptr;
    const D3D12_RANGE read{0, 8 * built.size()};
    const HRESULT hr = readback->Map(0, &read, &mapped);
    if (FAILED(hr) || !mapped) {
      // No size can be trusted: this device keeps its structures as built.
      reportD3DError(FAILED(hr) ? hr : E_POINTER, "kldx::TLASWrapper::compactBLASesInternal", kCompactionMapLine);
      // Only this device is skipped, and the function can still succeed.
      continue;
    }
    const auto* sizes = static_cast<const uint8_t*>(mapped);
    bool failed = false;
    for (size_t i = 0; i < built.size(); ++i) {
      uint64_t size = 0;
      std::memcpy(&size, sizes + 8 * i, sizeof size);
      BLASWrapper& blas = *built[i];
      // This is a reference, so it is read again after compactOnDevice to measure the copy. The
      // size of the original has to be taken before that call.
      const BLASDeviceData& d = blas.deviceData(g);
      const ResourceSizeInfo current = sizeOf(device, d.triangleStructure);
      // Copied even when the copy takes as many blocks: that is what moves
      // the structure out of the temporary tier.
      if (size == 0) continue;
      const auto bytes = static_cast<int64_t>(size);
      // With 300 MB free, nothing freed yet and 250 MB of copies since the last flush, a copy of
      // 100 MB exceeds the limit, so the pending originals are released first and the count
      // restarts at 0.
      if (sinceFlush + bytes > freed + free) {
        if (pendingRelease.size() > 0) flush();
        sinceFlush = 0;
      }
      // Even after a flush a structure can be too large. It then stays as built and enters both
      // sums with the same size, so it adds nothing to the savings.
      if (bytes > freed + reserve + free) {
        report.someNotCompacted = true;
        addResourceSizes(report.before, current);
        addResourceSizes(report.after, current);
        continue;
      }
      if (!blas.compactOnDevice(g, size, &pendingRelease)) {
        failed = true;
        break;
      }
      const ResourceSizeInfo compacted = sizeOf(device, d.triangleStructure);
      addResourceSizes(report.before, current);
      addResourceSizes(report.after, compacted);
      sinceFlush += static_cast<int64_t>(compacted.dedicatedAllocated);
      report.peakAdditionalBytes = std::max(report.peakAdditionalBytes, sinceFlush);
    }
    // Copies recorded since the last flush are finished here, also after a failure, so
    // pendingRelease is not destroyed while the GPU still reads from it.
    if (failed || pendingRelease.size() > 0) {
      executeAndWait(device);
      pendingRelease.clear();
    }
    const D3D12_RANGE nothingWritten{0, 0};
    readback->Unmap(0, &nothingWritten);
    if (failed) return false;
  }
  report.compactionNanoseconds += nanosecondsSince(start);
  return true;
}

// Expects a triangle structure for each table entry on this device, with its build already
// finished. Returns null if either buffer cannot be made; otherwise the result holds one 64-bit
// size per entry, in table order.
ComPtr<ID3D12Resource> TLASWrapper::queryCompactedSizes(size_t g, const std::vector<BLASWrapper*>& table) {
  RenderDevice& device = *devices_[g];
  const uint64_t bytes = 8 * table.size();
  const auto heap = [&device](D3D12_HEAP_TYPE type) {
    return D3D12_HEAP_PROPERTIES{type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask,
                                 device.nodeMask};
  };
  ComPtr<ID3D12Resource> sizes, readback;
  // The GPU writes the sizes through unordered access, which a readback heap does not allow, so
  // they go to a default-heap buffer first and are copied from there.
  createBufferResource(sizes, device, bytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                       D3D12_RESOURCE_STATE_UNORDERED_ACCESS, heap(D3D12_HEAP_TYPE_DEFAULT));
  createBufferResource(readback, device, bytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       heap(D3D12_HEAP_TYPE_READBACK));
  if (!sizes || !readback) return {};
  std::vector<D3D12_GPU_VIRTUAL_ADDRESS> addresses;
  for (const BLASWrapper* blas : table) {
    addresses.push_back(blas->deviceData(g).triangleStructure->address());
  }
  const ComPtr<ID3D12GraphicsCommandList4> list =
      ComPtr<ID3D12GraphicsCommandList>(device.directWrapper->list()).as<ID3D12GraphicsCommandList4>();
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC info{
      sizes->GetGPUVirtualAddress(), D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE};
  list->EmitRaytracingAccelerationStructurePostbuildInfo(&info, static_cast<UINT>(addresses.size()),
                                                         addresses.data());
  const D3D12_RESOURCE_BARRIER b =
      transitionBarrier(sizes.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &b);
  list->CopyResource(readback.get(), sizes.get());
  // Waiting here keeps the local sizes buffer alive until the copy is done and lets the caller map
  // the result at once.
  executeAndWait(device);
  return readback;
}

}  // namespace kldx
