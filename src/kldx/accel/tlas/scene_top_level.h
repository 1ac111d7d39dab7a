#pragma once
// The scene's main top-level structure as the scene drives it. The
// top-level structure implements it; tests implement it with fakes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/accel/orphan_geometry.h"
#include "kldx/accel/tlas/top_level_instances.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kldx/render_log.h"
#include "kutils/errors/error_code.h"

namespace kldx {

class BLASWrapper;

// The scene's main top-level structure: its instances as objects edit them,
// its bottom-level structures as the binding table lists them, and what the
// scene heap binds of it.
class SceneTopLevel : public HitRecordSource, public TopLevelInstances {
 public:
  // Geometries of all bottom-level structures, and of those that are mesh
  // lights.
  virtual int64_t geometryCount() const = 0;
  virtual int64_t meshLightGeometryCount() const = 0;
  // 0 when the device has no such structure.
  virtual D3D12_GPU_VIRTUAL_ADDRESS structureAddress(int device) const = 0;
  virtual D3D12_GPU_VIRTUAL_ADDRESS decalStructureAddress(int device) const = 0;
  // Instance records (212 bytes) and face visibility lists.
  virtual const GpuTable& instanceData(int device) const = 0;
  virtual const GpuTable& faceVisibilityLists(int device) const = 0;
  // Writes the mesh-light arrays, then one geometry table per geometry,
  // from `first` on (`gpuFirst` in the shader-visible heap, where the
  // hit-group records point).
  virtual void writeGeometryTables(int device, ID3D12Device* d3dDevice, D3D12_CPU_DESCRIPTOR_HANDLE first,
                                   D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst) = 0;
  // The two content flags the dispatch constants carry (words 44 and 48):
  // 1 when the built structure of kind `which` holds at least one instance
  // (0 the scene's instances, 1 the decal boxes), else 0.
  virtual uint32_t contentFlag(int which) const = 0;
  virtual bool offlineAnimation() const = 0;
  // Removes an instance; its geometry, or null.
  virtual BLASWrapper* removeInstance(int32_t instance) = 0;
  // Removes instances; the geometries they referenced, each once.
  virtual std::vector<BLASWrapper*> removeInstances(std::span<const int32_t> instances) = 0;
  virtual void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) = 0;
  virtual void dropOrphanGeometry(const OrphanGeometry& names) = 0;
  virtual void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) = 0;
  // Drops every instance and bottom-level structure; the structure stays.
  virtual void removeAll() = 0;

  // Work waiting for the next top-level build.
  struct PendingBuilds {
    bool rebuildWithNewHeap = false;
    bool rebuild = false;
    bool update = false;
    size_t dirtyInstances = 0;
  };
  virtual PendingBuilds pendingBuilds() const = 0;
  // Displaced geometry changed: rebuild with a new descriptor heap.
  virtual void requestRebuild() = 0;
  // Builds and compacts the pending bottom-level structures, leaving those
  // in `waiting` for after their displacement; an empty error on success.
  virtual KUtils::ErrorCode buildAndCompactBLASes(std::span<BLASWrapper* const> structures,
                                                  const std::unordered_map<BLASWrapper*, uint8_t>& waiting) = 0;
  // Schedules the refit or build and the instance-data upload; true when
  // work was scheduled.
  virtual bool scheduleUpdateTLASAndInstanceData(bool boostPlayback) = 0;
  // Rebuilds the top level from every registered structure; false on failure.
  virtual bool rebuild() = 0;
  // The materials of `keys` changed: the instances using them take their
  // new hit flags and masks, their structures their new requirements.
  virtual void onMaterialsChanged(const std::unordered_set<int32_t>& keys) = 0;
  // Structures take the requirements of their changed materials; true when
  // one repacked its buffers, so the descriptor heap must be made anew.
  virtual bool updateBLASMaterialFlags() = 0;
  // Kinds: 1 geometry, 2 instances, 4 bottom level, 8 top level, summed.
  virtual ResourceSizeInfo getMemoryUsage(int kinds) const = 0;
  // `getMemoryUsage` of each of `kinds` into the same place of `usage`,
  // which has as many.
  virtual void getMemoryUsageOfEach(std::span<const int> kinds, std::span<ResourceSizeInfo> usage) const {
    for (size_t i = 0; i < kinds.size(); ++i) usage[i] = getMemoryUsage(kinds[i]);
  }
};

}  // namespace kldx
