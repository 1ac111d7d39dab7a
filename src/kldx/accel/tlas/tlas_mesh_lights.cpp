// Mesh lights, the geometry descriptors of the scene heap and the hit-group
// records that point hit shaders at them.
#include <cstdint>
#include <vector>

#include "kldx/accel/pool_runs.h"
#include "tlas_wrapper.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

int32_t meshLightGeometries(const BLASWrapper& blas) {
  return blas.meshLight() ? static_cast<int32_t>(blas.geometryCount()) : 0;
}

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
  // ends: every place is known before any is written, so the heap ends up
  // as one writer would leave it. A structure's sets and buffers are cold
  // objects scattered over the heap, so the runs are written side by side.
  struct Place {
    TLASBLASEntry* entry;
    SIZE_T cpu;
  };
  SIZE_T cursor = cpuFirst.ptr + static_cast<SIZE_T>(meshLightTotal) * kMeshLightDescriptors * increment;
  std::vector<Place> places;
  places.reserve(registry_.size());
  for (const auto& [id, entry] : registry_) {
    places.push_back({entry.get(), cursor});
    cursor += entry->blas->geometryDescriptorCount() * increment;
  }
  constexpr size_t kStructuresPerRun = 32;
  const size_t deviceCount = devices_.size();
  forEachRun(threadManager_, places.size(), kStructuresPerRun, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      TLASBLASEntry& entry = *places[i].entry;
      if (entry.descriptorHandles.empty()) entry.descriptorHandles.resize(deviceCount);
      D3D12_CPU_DESCRIPTOR_HANDLE at{places[i].cpu};
      entry.descriptorHandles[device] = {D3D12_GPU_DESCRIPTOR_HANDLE{gpuFirst.ptr + (at.ptr - cpuFirst.ptr)}, at};
      entry.blas->createGeometryDescriptors(device, &at, increment);
    }
  });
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
