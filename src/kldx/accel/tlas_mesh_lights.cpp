// Mesh lights, the geometry descriptors of the scene heap and the hit-group
// records that point hit shaders at them.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "kldx/accel/tlas_wrapper.h"
#include "kldx/render_device.h"
#include "kutils/multithreaded.h"
#include "kutils/thread_manager.h"

namespace kldx {

namespace {

int32_t meshLightGeometries(const BLASWrapper& blas) {
  return blas.meshLight() ? static_cast<int32_t>(blas.geometryCount()) : 0;
}

// The descriptor runs of many structures, written in runs of structures on
// the pool's workers: each structure's sets and buffers are cold objects
// scattered over the heap, so a writer waits on memory far more than it
// computes, and several wait side by side. Every structure's place is known
// before any is written, so the heap ends up as one writer would leave it.
class GeometryDescriptorJob final : public KUtils::MultiThreadedFor {
 public:
  static constexpr size_t kStructuresPerRun = 32;

  struct Place {
    TLASBLASEntry* entry;
    D3D12_CPU_DESCRIPTOR_HANDLE cpu;
  };

  GeometryDescriptorJob(std::vector<Place> places, size_t device, D3D12_CPU_DESCRIPTOR_HANDLE cpuFirst,
                        D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst, size_t deviceCount, uint32_t increment)
      : places_(std::move(places)),
        device_(device),
        cpuFirst_(cpuFirst),
        gpuFirst_(gpuFirst),
        deviceCount_(deviceCount),
        increment_(increment) {}

  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    const size_t first = static_cast<size_t>(item) * kStructuresPerRun;
    const size_t end = std::min(places_.size(), first + kStructuresPerRun);
    for (size_t i = first; i < end; ++i) write(places_[i]);
  }

  int32_t runs() const { return static_cast<int32_t>((places_.size() + kStructuresPerRun - 1) / kStructuresPerRun); }

 private:
  void write(const Place& place) const {
    TLASBLASEntry& entry = *place.entry;
    if (entry.descriptorHandles.empty()) entry.descriptorHandles.resize(deviceCount_);
    entry.descriptorHandles[device_] = {D3D12_GPU_DESCRIPTOR_HANDLE{gpuFirst_.ptr + (place.cpu.ptr - cpuFirst_.ptr)},
                                        place.cpu};
    D3D12_CPU_DESCRIPTOR_HANDLE cursor = place.cpu;
    entry.blas->createGeometryDescriptors(device_, &cursor, increment_);
  }

  const std::vector<Place> places_;
  const size_t device_;
  const D3D12_CPU_DESCRIPTOR_HANDLE cpuFirst_;
  const D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst_;
  const size_t deviceCount_;
  const uint32_t increment_;
};

}  // namespace

void TLASWrapper::addMeshLightBLAS(BLASWrapper* blas) {
  if (!blas) return;
  blas->setMeshLight(true);
  meshLightOffsetsDirty_ = true;
  meshLights_.try_emplace(blas, -1);
}

void TLASWrapper::updateMeshLightOffsets() {
  if (!meshLightOffsetsDirty_) return;
  meshLightOffsetsDirty_ = false;
  int32_t offset = 0;
  for (auto& [blas, first] : meshLights_) {
    first = offset;
    offset += meshLightGeometries(*blas);
  }
}

int32_t TLASWrapper::getMeshLightGeometryCount() const {
  int32_t count = 0;
  for (const auto& [blas, first] : meshLights_) count += meshLightGeometries(*blas);
  return count;
}

int32_t TLASWrapper::meshLightOffset(const BLASWrapper* blas) const {
  const auto it = meshLights_.find(blas);
  return it == meshLights_.end() ? -1 : it->second;
}

void TLASWrapper::writeGeometryDescriptors(size_t device, D3D12_CPU_DESCRIPTOR_HANDLE cpuFirst,
                                           D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst) {
  const UINT increment =
      devices_[device]->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const int32_t meshLightTotal = getMeshLightGeometryCount();
  for (const auto& [blas, first] : meshLights_) {
    // Offsets not updated since the structure was added have no place yet.
    if (first < 0) continue;
    const D3D12_CPU_DESCRIPTOR_HANDLE at{cpuFirst.ptr + static_cast<SIZE_T>(first) * increment};
    blas->createShortGeometryDescriptors(device, at, increment, meshLightTotal);
  }
  // Each structure's run starts where the one before it in the registry
  // ends.
  SIZE_T cursor = cpuFirst.ptr + static_cast<SIZE_T>(meshLightTotal) * kMeshLightDescriptors * increment;
  std::vector<GeometryDescriptorJob::Place> places;
  places.reserve(registry_.size());
  for (const auto& [id, entry] : registry_) {
    places.push_back({entry.get(), {cursor}});
    cursor += entry->blas->geometryDescriptorCount() * increment;
  }
  GeometryDescriptorJob job(std::move(places), device, cpuFirst, gpuFirst, devices_.size(), increment);
  if (threadManager_ && job.runs() > 1) {
    KUtils::runMultiThreaded(&job, threadManager_, job.runs(),
                             std::min<int32_t>(job.runs(), KUtils::getDefaultNumThreads()), nullptr, 0);
  } else {
    // Here, without the pool's runner, which would leave this thread's
    // floating-point mode set to flush denormals.
    for (int32_t run = 0; run < job.runs(); ++run) job.processItem(run, nullptr, 0, 0);
  }
}

std::vector<const HitRecordOwner*> TLASWrapper::bottomLevelStructures() const {
  std::vector<const HitRecordOwner*> out;
  for (const auto& [id, entry] : registry_) {
    if (entry->hitGroupBase >= 0) out.push_back(entry.get());
  }
  return out;
}

HitGroupSlot TLASBLASEntry::hitGroupSlot(size_t deviceIndex) const {
  if (!blas->deviceData(deviceIndex).built) return HitGroupSlot::Boxes;
  return blas->isProcedural() ? HitGroupSlot::HairSegments : HitGroupSlot::Triangles;
}

void TLASBLASEntry::writeHitGroupRecords(ShaderBindingTable& table, int32_t deviceIndex, uint64_t tableStride) const {
  const auto device = static_cast<size_t>(deviceIndex);
  // Records pointing at descriptors never written would send hit shaders
  // into another geometry's data: they wait for the heap.
  if (hitGroupBase < 0 || device >= descriptorHandles.size() || descriptorHandles[device].first.ptr == 0) return;
  table.writeHitGroupRecords(deviceIndex, hitGroupBase, geometryCount(), hitGroupSlot(device),
                             descriptorHandles[device].first, tableStride);
}

}  // namespace kldx
