// What the scene reads of its main top level: counts, addresses and tables
// per device, pending work, memory use, and the object layer's part.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "kldx/accel/tlas_wrapper.h"
#include "kldx/render_device.h"
#include "kutils/multithreaded.h"
#include "kutils/thread_manager.h"

namespace kldx {

namespace {

// The memory of many structures, summed in runs on the pool's workers: each
// structure's buffers are cold objects scattered over the heap, so the walk
// waits on memory far more than it computes, and several walkers wait side
// by side. Each run keeps its own sum; the sums are added in order after.
class StructureMemoryJob final : public KUtils::MultiThreadedFor {
 public:
  static constexpr size_t kStructuresPerRun = 64;

  StructureMemoryJob(const std::vector<const BLASWrapper*>& structures, int kinds)
      : structures_(structures),
        kinds_(kinds),
        sums_((structures.size() + kStructuresPerRun - 1) / kStructuresPerRun) {}

  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    const size_t first = static_cast<size_t>(item) * kStructuresPerRun;
    const size_t end = std::min(structures_.size(), first + kStructuresPerRun);
    ResourceSizeInfo& sum = sums_[static_cast<size_t>(item)].sum;
    for (size_t i = first; i < end; ++i) addResourceSizes(sum, structures_[i]->getMemoryUsage(kinds_));
  }

  int32_t runs() const { return static_cast<int32_t>(sums_.size()); }
  void addTo(ResourceSizeInfo& total) const {
    for (const RunSum& run : sums_) addResourceSizes(total, run.sum);
  }

 private:
  // A line each: the workers write their sums once a structure.
  struct alignas(KUtils::kCacheLine) RunSum {
    ResourceSizeInfo sum;
  };
  const std::vector<const BLASWrapper*>& structures_;
  const int kinds_;
  std::vector<RunSum> sums_;
};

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

uint32_t TLASWrapper::contentFlag(int which) const { return objectLayer_ ? objectLayer_->contentFlag(which) : 0; }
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

ResourceSizeInfo TLASWrapper::getMemoryUsage(int kinds) const {
  ResourceSizeInfo total;
  if (devices_.empty()) return total;
  if (kinds & (kGeometryMemory | kBottomLevelMemory)) {
    std::vector<const BLASWrapper*> structures;
    structures.reserve(registry_.size());
    for (const auto& [id, entry] : registry_) structures.push_back(entry->blas.get());
    StructureMemoryJob job(structures, kinds & (kGeometryMemory | kBottomLevelMemory));
    if (threadManager_ && job.runs() > 1) {
      KUtils::runMultiThreaded(&job, threadManager_, job.runs(),
                               std::min<int32_t>(job.runs(), KUtils::getDefaultNumThreads()), nullptr, 0);
    } else {
      // Here, without the pool's runner, which would leave this thread's
      // floating-point mode set to flush denormals.
      for (int32_t run = 0; run < job.runs(); ++run) job.processItem(run, nullptr, 0, 0);
    }
    job.addTo(total);
  }
  const ComPtr<ID3D12Device> device = devices_[0]->device;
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

}  // namespace kldx
