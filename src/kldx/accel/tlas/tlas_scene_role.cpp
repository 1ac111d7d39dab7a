// What the scene reads of its main top level: counts, addresses and tables
// per device, pending work, memory use, and the object layer's part.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kldx/accel/pool_runs.h"
#include "tlas_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace kldx {

namespace {

// Structures summed by one worker at a time.
constexpr size_t kStructuresPerRun = 64;

}  // namespace

int64_t TLASWrapper::geometryCount() const {
  int64_t total = 0;
  for (const auto& [id, entry] : registry_) total += static_cast<int64_t>(entry->blas->geometryCount());
  return total;
}

D3D12_GPU_VIRTUAL_ADDRESS TLASWrapper::kindAddress(int device, int kind) const {
  if (device < 0 || static_cast<size_t>(device) >= buffers_.size()) return 0;
  const GpuBufferRef& structure = buffers_[static_cast<size_t>(device)].kinds[static_cast<size_t>(kind)].structure;
  return structure ? structure->resource->GetGPUVirtualAddress() : 0;
}

void TLASWrapper::writeGeometryTables(int device, ID3D12Device* d3dDevice, D3D12_CPU_DESCRIPTOR_HANDLE first,
                                      D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst) {
  if (!d3dDevice || device < 0 || static_cast<size_t>(device) >= devices_.size()) return;
  writeGeometryDescriptors(static_cast<size_t>(device), first, gpuFirst);
}

uint32_t TLASWrapper::contentFlag(int which) const {
  if (which < 0 || which >= kKindCount) return 0;
  return descriptorCounts_[static_cast<size_t>(which)] > 0 ? 1u : 0u;
}
bool TLASWrapper::offlineAnimation() const { return objectLayer_ && objectLayer_->offlineAnimation(); }

void TLASWrapper::collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) {
  if (objectLayer_) objectLayer_->collectOrphanGeometry(geometry, names);
}
void TLASWrapper::dropOrphanGeometry(const OrphanGeometry& names) {
  if (objectLayer_) objectLayer_->dropOrphanGeometry(names);
}
void TLASWrapper::copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) {
  if (objectLayer_) objectLayer_->copyInstanceAnimation(newInstance, sourceInstance);
}

SceneTopLevel::PendingBuilds TLASWrapper::pendingBuilds() const {
  return {blasSetChanged_, needsRebuild_, refitRequested_, dirtyInstances_.size()};
}

TLASWrapper::StructureMemory TLASWrapper::structureMemory(bool geometry, bool bottomLevels) const {
  StructureMemory total;
  if (!geometry && !bottomLevels) return total;
  std::vector<const BLASWrapper*> structures;
  structures.reserve(registry_.size());
  for (const auto& [id, entry] : registry_) structures.push_back(entry->blas.get());
  // Each structure's buffers are cold objects scattered over the heap: the
  // walk waits on memory far more than it computes. Its two kinds are read
  // together, the second from warm records; each run keeps its own sums,
  // added in order after.
  // A run's sums, a line each: the workers write them once a structure.
  struct alignas(KUtils::kCacheLine) RunSums : StructureMemory {};
  std::vector<RunSums> runs(runCount(structures.size(), kStructuresPerRun));
  forEachRun(threadManager_, structures.size(), kStructuresPerRun, [&](size_t first, size_t end) {
    RunSums& sums = runs[first / kStructuresPerRun];
    for (size_t i = first; i < end; ++i) {
      if (geometry) addResourceSizes(sums.geometry, structures[i]->getMemoryUsage(kGeometryMemory));
      if (bottomLevels) addResourceSizes(sums.bottomLevels, structures[i]->getMemoryUsage(kBottomLevelMemory));
    }
  });
  for (const RunSums& run : runs) {
    addResourceSizes(total.geometry, run.geometry);
    addResourceSizes(total.bottomLevels, run.bottomLevels);
  }
  return total;
}

ResourceSizeInfo TLASWrapper::memoryUsage(int kinds, const StructureMemory& structures) const {
  ResourceSizeInfo total;
  if (devices_.empty()) return total;
  if (kinds & kGeometryMemory) addResourceSizes(total, structures.geometry);
  if (kinds & kBottomLevelMemory) addResourceSizes(total, structures.bottomLevels);
  const ComPtr<ID3D12Device>& device = devices_[0]->device;
  const DeviceBuffers& first = buffers_[0];
  if (kinds & kInstanceMemory) {
    addBufferSize(total, device, first.instanceDataCpu);
    addBufferSize(total, device, first.instanceData.buffer);
  }
  if (kinds & kTopLevelMemory) {
    for (const KindBuffers& k : first.kinds) {
      for (const GpuBufferRef* buffer : {&k.structure, &k.scratch, &k.descriptorsCpu, &k.descriptorsGpu}) {
        addBufferSize(total, device, *buffer);
      }
    }
  }
  return total;
}

ResourceSizeInfo TLASWrapper::getMemoryUsage(int kinds) const {
  if (devices_.empty()) return {};
  return memoryUsage(kinds, structureMemory(kinds & kGeometryMemory, kinds & kBottomLevelMemory));
}

void TLASWrapper::getMemoryUsageOfEach(std::span<const int> kinds, std::span<ResourceSizeInfo> usage) const {
  if (devices_.empty()) {
    std::fill(usage.begin(), usage.begin() + static_cast<std::ptrdiff_t>(kinds.size()), ResourceSizeInfo{});
    return;
  }
  int all = 0;
  for (const int k : kinds) all |= k;
  // One walk over the structures serves every kind.
  const StructureMemory structures = structureMemory(all & kGeometryMemory, all & kBottomLevelMemory);
  for (size_t i = 0; i < kinds.size(); ++i) usage[i] = memoryUsage(kinds[i], structures);
}

}  // namespace kldx
