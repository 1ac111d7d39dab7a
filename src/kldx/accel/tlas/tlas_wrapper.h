#pragma once
// The top level of the scene's ray-tracing structures: the registry of
// bottom-level structures, the table of their instances, and per GPU the
// top-level structures with their instance descriptors and the instance
// records shaders read by InstanceID.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/compaction_report.h"
#include "kldx/accel/dirty_blas_set.h"
#include "kldx/accel/instance_object_layer.h"
#include "kldx/accel/instance_runs.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/tasks/kldx_id_allocator.h"
#include "kldx/accel/tlas/scene_top_level.h"
#include "kldx/accel/tlas/tlas_entries.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kutils/errors/error_code.h"
#include "kutils/threads/multithreaded.h"

namespace kldx {

class TLASWrapper final : public SceneTopLevel {
 public:
  // Descriptors per mesh-light geometry: constants, vertices, indices.
  static constexpr int32_t kMeshLightDescriptors = 3;

  // Instance descriptors and the structures exist per kind: kind 1 holds
  // the instances of procedural structures.
  static constexpr int kKindCount = 2;
  // InstanceID keeps 24 bits.
  static constexpr int32_t kMaximumInstanceIndex = 0xffffff;
  static constexpr int kIncludeExcludeSlots = 64;
  // Kinds of memory `getMemoryUsage` sums.
  static constexpr int kGeometryMemory = 1, kInstanceMemory = 2, kBottomLevelMemory = 4, kTopLevelMemory = 8;

  struct KindBuffers {
    GpuBufferRef structure;
    GpuBufferRef scratch;
    GpuBufferRef descriptorsCpu;
    GpuBufferRef descriptorsGpu;
  };
  struct DeviceBuffers {
    std::array<KindBuffers, kKindCount> kinds;
    GpuBufferRef instanceDataCpu;
    // 212-byte records, one per instance index.
    GpuTable instanceData;
    GpuTable faceVisibility;
  };

  TLASWrapper(std::vector<RenderDevice*> devices, KUtils::CharString name, KUtils::ThreadManager* threadManager,
              MaterialUsers* materials, MovingInstances* movingInstances);
  ~TLASWrapper() override;
  TLASWrapper(const TLASWrapper&) = delete;
  TLASWrapper& operator=(const TLASWrapper&) = delete;

  void clear();
  void releaseGPUBuffers();

  // Registry. A child is a further part of its parent's object: never
  // instanced itself, built and traced with every instance of the parent.
  BLASWrapper* createBLAS(const KUtils::CharString& name, BLASWrapper* parent);
  void releaseBLAS(BLASWrapper* blas);
  void releaseChildBLASes(BLASWrapper* blas);
  BLASWrapper* getBLAS(int32_t id) const;
  // The registered structures of one update mode, by id.
  std::vector<BLASWrapper*> getBLASesOfUpdateMode(int32_t mode) const;
  // The bookkeeping of a registered structure, or null.
  const TLASBLASEntry* getEntry(const BLASWrapper* blas) const { return findEntry(blas); }
  void getChildBLASes(const BLASWrapper* blas, std::vector<BLASWrapper*>& out) const;
  // The instances of a registered structure.
  int32_t getBLASInstanceCount(const BLASWrapper* blas) const;
  // Every registered structure, in id order.
  void visitEntries(const std::function<void(const TLASBLASEntry&)>& visit) const;
  Bounds6 getBLASBounds(const BLASWrapper* blas) const;
  // Instances plus external uses; 0 for a structure not registered. The
  // scene releases a structure whose count reaches 0.
  int32_t getBLASUseCount(const BLASWrapper* blas) const;
  void changeBLASUseCount(const BLASWrapper* blas, int32_t delta);
  bool isGeometryRegistered(const BLASWrapper* geometry) const override { return getBLASUseCount(geometry) > 0; }
  // After a structure was rebuilt in place: its instances get its new
  // addresses at the next update.
  void refreshBLASAddresses(const BLASWrapper* blas);

  // Instances: the index is the InstanceID shaders see; -1 when refused.
  int32_t addInstance(BLASWrapper* blas, const KUtils::Transform* transform, uint32_t flags,
                      const InstanceAttributes* attributes, const TLASBoxRecord* boxRecord,
                      uint64_t faceVisibilityList = kNoFaceVisibilityList);
  // Copies of one structure sharing its flags and attributes, each with its
  // own transform, instancer id and face visibility list: their indices are
  // appended to `out` in order, -1 for each refused.
  struct InstanceCopy {
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    int32_t instancerId = 0;
    uint64_t faceVisibilityList = kNoFaceVisibilityList;
  };
  void addInstances(BLASWrapper* blas, uint32_t flags, const InstanceAttributes& attributes,
                    std::span<const InstanceCopy> copies, std::vector<int32_t>& out);
  int32_t cloneInstance(int32_t index) override;
  // The instance's structure, or null for a free slot.
  BLASWrapper* removeInstance(int32_t index) override;
  // Removes the instances (free slots are passed over); the structures they
  // used, each once.
  std::vector<BLASWrapper*> removeInstances(std::span<const int32_t> indices) override;
  // Points an instance at another structure, with a new transform, flags
  // word and box record unless `keepFlags`; the previous structure when it
  // changed, else null.
  BLASWrapper* replaceInstanceGeometry(int32_t index, BLASWrapper* blas, const KUtils::Transform* transform,
                                       uint32_t flags, bool keepFlags, const TLASBoxRecord* boxRecord);
  BLASWrapper* setInstanceGeometry(int32_t index, BLASWrapper* blas, const KUtils::Transform* transform,
                                   uint32_t flags, const TLASBoxRecord* boxRecord) {
    return replaceInstanceGeometry(index, blas, transform, flags, false, boxRecord);
  }
  // The instance of `blas` standing at `transform`, or -1.
  int32_t findInstance(InstanceLookupCache& cache, const BLASWrapper* blas, const KUtils::Transform& transform) const;
  // For automatically tessellated structures: the object scale of the
  // transform's orthonormal frame, and the texture scale of the attributes
  // (else of `other`), given to the structure with its material.
  void updateBLASDisplacementScale(BLASWrapper* blas, const BLASWrapper* other, const KUtils::Transform* transform,
                                   const InstanceAttributes* attributes);
  void setInstanceTransform(int32_t index, const KUtils::Transform& transform);
  void setInstanceFlags(int32_t index, uint32_t flags);
  // Whether any-hit code cuts the instance's shape out of its geometry (a
  // disc light out of its rectangle), which makes the instance non-opaque.
  void setInstanceShapeCutOut(int32_t index, bool cutOut);
  // Gives every thumbnail target the flags word of the material previewed.
  void setThumbnailTargetFlags(uint32_t flags);
  // Live thumbnail targets by target, then index.
  std::vector<int32_t> getThumbnailTargets() const;
  // After materials changed: the structures using one of `keys` gather
  // their requirements again at the next updateBLASMaterialFlags, and their
  // instances of those materials take the new hit flags and masks.
  void onMaterialsChanged(const std::unordered_set<int32_t>& keys) override;
  // Gives every structure whose materials changed the merged requirements
  // of the materials its instances use; true when one repacked its merged
  // buffers, whose descriptors must then be written again.
  bool updateBLASMaterialFlags() override;
  // Structures whose material uses or materials changed since the last
  // updateBLASMaterialFlags.
  size_t materialChangedCount() const { return materialChanged_.size(); }
  // Mode 1 sets bits, 2 clears them, any other replaces the mask.
  // True when the mask changed.
  bool changeInstanceMask(int32_t index, uint8_t bits, int mode) override;
  void markInstanceDirty(int32_t index, uint32_t bits) override;
  // The bounds of the instance's structure and its (box-scaled) transform.
  bool instanceBounds(int32_t index, BoundingBox& localBounds, KUtils::Transform& world) const override;
  // A GPU set of two or more instances: the lowest free of the 64 slots,
  // whose bit its members carry; -1 when too small or all are taken.
  int32_t createIncludeExcludeSet(const std::unordered_set<int32_t>& instances);
  void releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>& instances);
  const TLASInstance* getInstance(int32_t index) const;
  BLASWrapper* getInstanceGeometry(int32_t index) const;
  bool getInstanceWorldTransform(int32_t index, KUtils::Transform& out) const;
  Bounds6 getInstanceWorldBounds(int32_t index);
  Bounds6 getInstanceLocalBounds(int32_t index);
  // The combined and uvw scale pairs; false, with all four 1, when the
  // instance is not scaled or not live.
  bool getInstanceUVFactors(int32_t index, float (&out)[4]) const;

  // Builds the structures not in `excluded` from scratch, largest first, in
  // batches of at most 100 structures or 1 GiB of pending buffers, and
  // replaces each compactable one by its compacted copy as far as memory
  // allows; an error with code 2 when a build or a compacted copy could not
  // be made.
  KUtils::ErrorCode buildAndCompactBLASes(std::span<BLASWrapper* const> blases,
                                          const std::unordered_map<BLASWrapper*, uint8_t>& excluded) override;
  KUtils::ErrorCode buildAndCompactBLASes(const std::vector<BLASWrapper*>& blases, const DirtyBLASSet* excluded) {
    return buildAndCompactBLASes(std::span<BLASWrapper* const>(blases), excluded ? excluded->entries() : kNoStructures);
  }
  const BuildAndCompactSummary& lastBuildAndCompact() const { return lastBuildAndCompact_; }

  // Mesh lights: each registered structure's geometries get constants,
  // vertices and indices in front of every geometry's descriptor run.
  void addMeshLightBLAS(BLASWrapper* blas);
  void updateMeshLightOffsets();
  int32_t getMeshLightGeometryCount() const;
  // The structure's first mesh-light geometry; -1 before the offsets were
  // updated, and for a structure that is no mesh light.
  int32_t meshLightOffset(const BLASWrapper* blas) const;
  bool meshLightOffsetsDirty() const { return meshLightOffsetsDirty_; }
  // Writes device `device`'s mesh-light descriptors, then every registered
  // structure's geometry descriptors, from the heap position whose CPU and
  // shader-visible handles are given.
  void writeGeometryDescriptors(size_t device, D3D12_CPU_DESCRIPTOR_HANDLE cpuFirst,
                                D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst);
  // The built parts of the last rebuild, whose hit-group records the
  // binding table writes.
  std::vector<const HitRecordOwner*> bottomLevelStructures() const override;
  int64_t geometryCount() const override;
  int64_t meshLightGeometryCount() const override { return getMeshLightGeometryCount(); }
  // Writes the device's geometry descriptors from the heap position whose
  // CPU and shader-visible handles are given.
  void writeGeometryTables(int device, ID3D12Device* d3dDevice, D3D12_CPU_DESCRIPTOR_HANDLE first,
                           D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst) override;

  // Face visibility lists the shaders read per instance: registered under a
  // handle never reused, kept while instances use them. An empty list gets
  // no handle.
  uint64_t addFaceVisibilityList(std::shared_ptr<const std::vector<int32_t>> list);
  // Adds `delta` uses; a list whose uses return to 0 is dropped.
  void changeFaceVisibilityListUse(uint64_t handle, int32_t delta);
  // The list's place in the concatenated table of the last instance-data
  // copy; -1 when it is not there or not registered.
  int32_t faceVisibilityOffset(uint64_t handle) const;

  // Rebuilds every GPU's structures and instance records from the registry;
  // false when a GPU buffer could not be made. The work is recorded on each
  // device's direct list for the caller to run.
  bool scheduleBuildTLAS();
  bool rebuild() override { return scheduleBuildTLAS(); }
  // Rewrites what the dirty instances changed and updates the structures in
  // place; false when a rebuild is pending or nothing was to be done.
  bool scheduleUpdateTLASAndInstanceData(bool allowRefit) override;

  // Tessellation for the camera: finds each automatically tessellated
  // structure's instance nearest `cameraPosition`, re-evaluates its levels
  // for the view there and marks in `updateSet` those whose level changed
  // (every one while variable tessellation is on).
  void createDisplacementUpdateList(const KUtils::Vector& cameraPosition, float viewAngle, DirtyBLASSet& updateSet);
  // Gives every structure the settings and marks the automatically
  // tessellated ones; false, changing nothing, when both are current.
  bool setDisplacementParameters(bool variableTessellation, int32_t quality, DirtyBLASSet& updateSet);

  // The scene's reading of the top level per device: kind 0 holds the
  // scene's instances, kind 1 the decal boxes.
  D3D12_GPU_VIRTUAL_ADDRESS structureAddress(int device) const override { return kindAddress(device, 0); }
  D3D12_GPU_VIRTUAL_ADDRESS decalStructureAddress(int device) const override { return kindAddress(device, 1); }
  const GpuTable& instanceData(int device) const override {
    return buffers_.at(static_cast<size_t>(device)).instanceData;
  }
  const GpuTable& faceVisibilityLists(int device) const override {
    return buffers_.at(static_cast<size_t>(device)).faceVisibility;
  }
  // Pending work: BLAS set changed (a new descriptor heap), needs rebuild,
  // refit requested, dirty instances.
  PendingBuilds pendingBuilds() const override;
  // Displaced geometry changed: its descriptors and structures must be
  // written again.
  void requestRebuild() override { blasSetChanged_ = true; }
  void removeAll() override { clear(); }
  // Summed over `kinds` (k...Memory), measured on the first GPU.
  ResourceSizeInfo getMemoryUsage(int kinds) const override;
  void getMemoryUsageOfEach(std::span<const int> kinds, std::span<ResourceSizeInfo> usage) const override;

  // The object layer's members go to it; without one there is no orphan
  // geometry, no animation to copy and no offline animation.
  void setObjectLayer(InstanceObjectLayer* layer) { objectLayer_ = layer; }
  // Whether the last build's structure of the kind holds an instance: the
  // kernels skip tracing an empty one.
  uint32_t contentFlag(int which) const override;
  bool offlineAnimation() const override;
  void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) override;
  void dropOrphanGeometry(const OrphanGeometry& names) override;
  void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) override;
  bool variableTessellation() const { return variableTessellation_; }
  int32_t tessellationQuality() const { return tessellationQuality_; }

  const DeviceBuffers& deviceBuffers(size_t device) const { return buffers_[device]; }
  int32_t descriptorCount(int kind) const { return descriptorCounts_[static_cast<size_t>(kind)]; }
  int32_t instanceDataCount() const { return instanceDataCount_; }
  int32_t liveInstanceCount() const { return liveInstances_; }
  // Instance indices run below it; some may be free slots.
  int32_t instanceSlotCount() const { return static_cast<int32_t>(instances_.size()); }
  bool needsRebuild() const { return needsRebuild_ || blasSetChanged_; }
  const std::vector<int32_t>& dirtyInstances() const { return dirtyInstances_; }
  const TLASStatistics& statistics() const { return statistics_; }
  bool hasHair() const { return hasHair_; }
  bool anyInstanceScaled() const { return anyInstanceScaled_; }
  const KUtils::CharString& name() const { return name_; }
  void setRebuildDynamicBLASes(bool on) { rebuildDynamicBLASes_ = on; }
  // The registry instances count their materials' uses in and take their
  // requirements from; set while no instance holds a use.
  void setMaterials(MaterialUsers* materials) { materials_ = materials; }
  void requestRefit() { refitRequested_ = true; }

 private:
  friend class ScheduleTLASJob;
  friend class ScheduleCopyJob;
  struct BuildParams {
    int kind;
    int32_t count;
  };

  static inline const std::unordered_map<BLASWrapper*, uint8_t> kNoStructures{};

  D3D12_GPU_VIRTUAL_ADDRESS kindAddress(int device, int kind) const;
  TLASBLASEntry* findEntry(const BLASWrapper* blas) const;
  TLASInstance* liveInstance(int32_t index);
  const TLASBoxRecord* boxOf(const TLASInstance& instance) const;
  void dropInstance(int32_t index, TLASInstance& instance);
  void destroyEntry(TLASBLASEntry* entry);
  // Store a changed transform or flags word; the dirty bits of the change.
  uint32_t changeTransform(int32_t index, TLASInstance& instance, const KUtils::Transform& transform);
  uint32_t changeFlags(TLASInstance& instance, uint32_t flags, bool moveMaterialUses);
  // A free instance index, the table not yet grown to hold it; -1 when
  // the ids are used up.
  int32_t takeInstanceId();
  // An instance of `entry` with the flags, attributes and list, in no slot
  // yet: without a handle among the attributes its slot's index is its
  // handle, which the caller sets.
  TLASInstance describeInstance(TLASBLASEntry& entry, uint32_t flags, const InstanceAttributes* attributes,
                                uint64_t faceVisibilityList) const;
  void numberFaceVisibilityTriangles(TLASBLASEntry& entry);
  // Fills a new slot of `entry`'s with the instance; its index, or -1 when
  // the ids are used up. The caller counts its material use.
  int32_t placeInstance(TLASBLASEntry& entry, const KUtils::Transform* transform, uint32_t flags,
                        const InstanceAttributes* attributes, const TLASBoxRecord* boxRecord,
                        uint64_t faceVisibilityList);
  void addMaterialUse(TLASBLASEntry& entry, uint32_t flags, int32_t count = 1);
  void releaseMaterialUse(TLASBLASEntry& entry, uint32_t flags, int32_t count = 1);
  void changeMaterialUserCount(int32_t key, int32_t delta);
  // The registered structures' geometry and bottom-level memory, each
  // summed when asked for.
  struct StructureMemory {
    ResourceSizeInfo geometry;
    ResourceSizeInfo bottomLevels;
  };
  StructureMemory structureMemory(bool geometry, bool bottomLevels) const;
  // The memory of `kinds` with the structures' sums given.
  ResourceSizeInfo memoryUsage(int kinds, const StructureMemory& structures) const;
  uint64_t partAddress(const BLASWrapper& blas, size_t device) const;
  // The pool for work inside one GPU's recording, if any.
  KUtils::ThreadManager* innerPool() const;
  // What a rebuild numbers an entry by.
  struct EntryFacts {
    int32_t key = 0;
    size_t kind = 0;
    int32_t instances = 0;
    int32_t builtParts = 0;
  };
  // A run of entries' counts, a line each: workers write them once a part.
  struct alignas(KUtils::kCacheLine) RunStatistics {
    TLASStatistics statistics;
    bool hasHair = false;
  };
  // Sets the entry's built parts and their addresses; adds their counts to
  // `run` and writes each built part's geometry count to `geometries`.
  EntryFacts gatherEntry(TLASBLASEntry& entry, RunStatistics& run, int32_t* geometries) const;
  void fillDescriptor(D3D12_RAYTRACING_INSTANCE_DESC& d, int32_t index, const TLASInstance& instance,
                      uint32_t effectiveMask, size_t part, size_t device) const;
  void writeTransform(D3D12_RAYTRACING_INSTANCE_DESC& d, const TLASInstance& instance) const;
  bool scheduleBuildTLAS_internal(const BuildParams& params, int32_t& highestIndex);
  bool scheduleCopyInstanceData_internal();
  void recordKindBuild(size_t device, const BuildParams& params, int32_t* highestIndex, bool& failed);
  void recordInstanceCopy(size_t device, bool& anyScaled, bool& failed);
  bool updateDevice(size_t device, bool last, bool allowRefit, bool& failed);
  bool compactBLASesInternal(const std::vector<BLASWrapper*>& table, CompactionReport& report);
  // The compacted sizes of the structures on GPU `g`, 8 bytes each, in a
  // readback buffer; null when a buffer could not be made.
  ComPtr<ID3D12Resource> queryCompactedSizes(size_t g, const std::vector<BLASWrapper*>& table);

  std::vector<RenderDevice*> devices_;
  KUtils::ThreadManager* threadManager_;
  MaterialUsers* materials_;
  MovingInstances* movingInstances_;
  InstanceObjectLayer* objectLayer_ = nullptr;
  bool needsRebuild_ = true;
  bool refitRequested_ = false;
  bool blasSetChanged_ = false;
  std::vector<DeviceBuffers> buffers_;
  std::array<int32_t, kKindCount> descriptorCounts_{};
  int32_t instanceDataCount_ = 0;
  bool variableTessellation_ = true;
  int32_t tessellationQuality_ = 2;
  float sceneScale_ = 0.01f;
  bool rebuildDynamicBLASes_ = false;
  KUtils::CharString name_;
  TLASStatistics statistics_;
  IdAllocator instanceIds_;
  IdAllocator blasIds_;
  IdAllocator boxRecordIds_;
  std::vector<TLASBoxRecord> boxRecords_;
  int32_t liveInstances_ = 0;
  std::vector<TLASInstance> instances_;
  bool anyInstanceScaled_ = false;
  bool hasHair_ = false;
  std::unordered_set<TLASBLASEntry*> materialChanged_;
  std::map<int32_t, std::unique_ptr<TLASBLASEntry>> registry_;
  std::vector<TLASBLASEntry*> sortedEntries_;
  std::vector<int32_t> dirtyInstances_;
  std::array<bool, kIncludeExcludeSlots> includeExcludeInUse_{};
  std::unordered_map<const BLASWrapper*, int32_t> meshLights_;
  bool meshLightOffsetsDirty_ = false;
  BuildAndCompactSummary lastBuildAndCompact_;
  struct FaceVisibilityList {
    std::shared_ptr<const std::vector<int32_t>> values;
    int32_t uses = 0;
    int32_t offset = -1;
  };
  std::map<uint64_t, FaceVisibilityList> faceVisibilityLists_;
  uint64_t nextFaceVisibilityList_ = 0;
  bool faceVisibilityListsChanged_ = true;
  // When the lists changed: concatenates them and uploads the table to
  // every GPU.
  void uploadFaceVisibilityLists();
};

}  // namespace kldx
