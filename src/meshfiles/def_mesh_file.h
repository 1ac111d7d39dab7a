#pragma once
// The mesh file object of mesh cache files (.klmesh): it keeps the voxel
// table of every frame in memory and loads voxel blocks on demand into
// voxels that any number of threads share through one atomic use word per
// voxel record.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kutils/streams/pfile_stream.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_sets_data.h"
#include "meshfiles/preview_objects.h"

namespace KUtils {

class MeshVoxel;

// One voxel of one frame: its table entry and its place in the voxel cache.
struct VoxelRecord {
  // Use word: bit 31 loaded, bit 30 active, the low 30 bits the users.
  static constexpr uint32_t kLoaded = 0x80000000u;
  static constexpr uint32_t kActive = 0x40000000u;
  static constexpr uint32_t kUsers = 0x3FFFFFFFu;

  VoxelRecord() = default;
  VoxelRecord(const VoxelRecord&) = delete;
  VoxelRecord& operator=(const VoxelRecord&) = delete;
  ~VoxelRecord();

  uint64_t blockOffset = 0;
  MeshBox box = kEmptyMeshBox;
  uint32_t flags = 0;
  float selectionValue = 0.0f;
  std::atomic<uint32_t> useWord{0};
  // Owned while loaded.
  std::atomic<MeshVoxel*> voxel{nullptr};
  // The loaded voxel's footprint, taken at its load: a release reports it
  // after it has let go of the voxel, which may already be gone then.
  std::atomic<uint64_t> footprint{0};
  int32_t primitiveCount = -1;
  int32_t instanceCount = 0;
};

using FrameVoxels = std::vector<std::unique_ptr<VoxelRecord>>;

class DefMeshFile final : public MeshFile, public MeshFileHasVelocitiesChannelInterface {
 public:
  DefMeshFile() = default;
  ~DefMeshFile() override;

  PluginInterface* getInterface(uint64_t id) const override;
  int32_t getNumFrames() const override { return static_cast<int32_t>(frames_.size()); }
  // Frame fmod(time, frames) rounded down, the rest as the frame fraction.
  void setCurrentFrame(float time) override;
  int32_t getNumVoxels() const override;
  MeshBox getVoxelBBox(int32_t index, int32_t ignored) const override;
  MeshBox getVoxelBBox(int32_t index) const override { return getVoxelBBox(index, 0); }
  uint32_t getVoxelFlags(int32_t index) const override;
  MeshVoxel* getVoxel(int32_t index, int32_t ignored, uint64_t* footprintOut, const MeshViewObject* view) override;
  MeshVoxel* getVoxel(int32_t index, uint64_t* footprintOut, const MeshViewObject* view) override {
    return getVoxel(index, 0, footprintOut, view);
  }
  MeshVoxel* getVoxel(int32_t index, uint64_t* footprintOut) override { return getVoxel(index, footprintOut, nullptr); }
  // Null with `error` set on failure; null without error for a file
  // without frames or an absent record.
  MeshVoxel* getVoxel(int32_t index, uint64_t* footprintOut, const MeshViewObject* view, ErrorCode& error);
  void releaseVoxel(int32_t index, uint64_t* footprintOut) override;
  void releaseVoxel(MeshVoxel* voxel, uint64_t* footprintOut) override;
  void setKeepReleased(bool keep) override;
  int32_t getMeshFileKind() const override { return 1; }
  MeshObjectRecord getObjectRecord(int32_t objectKey) override;
  int32_t getMapChannelIndex(const char* name) const override { return setsData_.findIndex(name); }
  int32_t getMapChannelIndex(const char* name, int32_t kind) const override {
    return setsData_.findIndexOfType(kind, name);
  }

  using MeshFile::init;
  ErrorCode init(const char* path) override;
  void close() override;
  void setSelectionValues(const MeshViewObject* view) override;
  // Hides the voxels of the current frame whose bit is clear.
  void setVisibilityMask(const MeshBitSet& mask) override;
  void setPreviewTriangleMask(const MeshBitSet& mask) override { triangleMask_ = mask; }
  void setPreviewHairMask(const MeshBitSet& mask) override { hairMask_ = mask; }
  void setVoxelUserData(void* data) override { voxelUserData_ = data; }
  void setPreviewParticleMask(const MeshBitSet& mask) override { particleMask_ = mask; }
  // The first float of the preview voxel's channel 45, when it has one.
  void getPreviewValue(float* out) override;
  void setObjectResolver(MeshObjectResolver* resolver) override { objectResolver_ = resolver; }
  void setRequestedLevel(const int32_t* level) override { requestedLevel_ = *level; }
  void setLodFactor(const float* factor) override { lodFactor_ = *factor; }
  void setViewFlag(const uint8_t* flag) override { viewFlag_ = *flag; }
  void setTag(const int32_t* tag) override { tag_ = *tag; }
  int32_t* getTag() override { return &tag_; }
  void setIndexRemap(const std::vector<int32_t>& remap) override { indexRemap_ = remap; }
  int32_t remapIndex(int32_t index) const override;
  void setErrorSink(MeshErrorSink* sink) override { errorSink_ = sink; }
  void setInflationBudget(InflationBudget* budget) override { inflation_ = budget; }
  int32_t getNumRecords() const override { return static_cast<int32_t>(records_.size()); }
  MeshObjectRecord getRecord(int32_t index) const override { return records_[static_cast<size_t>(index)]; }
  void setRecords(const std::vector<MeshObjectRecord>& records) override { records_ = records; }
  uint32_t getPrimitiveCount(uint32_t kindMask) override;

  // Whether a voxel of the current frame carries velocities.
  ErrorCode checkHasVelocities(bool& hasVelocities) override;
  // The preview voxel of the current frame, loaded (the caller releases
  // it), or null.
  MeshVoxel* findPreviewVoxel();

  int32_t currentFrame() const { return currentFrame_; }
  float frameFraction() const { return frameFraction_; }
  const std::string& fileName() const { return fileName_; }
  // The record of the current frame at `index`, or null.
  const VoxelRecord* record(int32_t index) const;

 private:
  VoxelRecord* recordAt(int32_t frame, int32_t index) const;
  void releaseRecord(VoxelRecord& record, uint64_t* footprintOut);
  void buildObjectRecords();
  // Frees a record's voxel under the stream lock, unless a load has put
  // another voxel there meanwhile.
  void dropVoxel(VoxelRecord& record, MeshVoxel* voxel);
  // Called with the stream lock held.
  int32_t countPrimitives(int32_t index, int32_t& instancesOut);
  int32_t countVisibleInstances(const int32_t* indices, uint32_t count) const;

  std::vector<FrameVoxels> frames_;
  PFileStream stream_;
  std::string fileName_;
  std::mutex streamLock_;
  int32_t currentFrame_ = 0;
  float frameFraction_ = 0.0f;
  MeshBitSet triangleMask_;
  MeshBitSet hairMask_;
  MeshBitSet particleMask_;
  std::unordered_map<int32_t, MeshObjectRecord> objectRecordMap_;
  DefaultMeshSetsData setsData_;
  std::atomic<bool> objectRecordsBuilt_{false};
  std::mutex setsLock_;
  std::vector<int32_t> indexRemap_;
  const MeshViewObject* viewObject_ = nullptr;
  void* voxelUserData_ = nullptr;
  MeshObjectResolver* objectResolver_ = nullptr;
  MeshErrorSink* errorSink_ = nullptr;
  InflationBudget* inflation_ = nullptr;
  int32_t requestedLevel_ = 0;
  float lodFactor_ = 1.0f;
  uint8_t viewFlag_ = 0;
  bool keepReleased_ = false;
  int32_t tag_ = -1;
  std::vector<MeshObjectRecord> records_;
};

}  // namespace KUtils
