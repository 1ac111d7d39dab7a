#pragma once
// The mesh file of Alembic archives (.abc): the file's options with their
// defaults, its archive, its voxel table with the preview last, and the
// mesh file interface over them.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "alembic/abc_archive.h"
#include "alembic/alembic_reader_params.h"
#include "alembic/alembic_voxel.h"
#include "kutils/system/locks.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_sets_data.h"

namespace KUtils {

class AbcArchiveCache;

class AlembicMeshFile final : public MeshFile, public MeshFileHasVelocitiesChannelInterface {
 public:
  // The start and end time before any sample time is known.
  static constexpr double kUnknownStart = 3.4028234663852886e38;

  AlembicMeshFile() = default;
  ~AlembicMeshFile() override;

  PluginInterface* getInterface(uint64_t id) const override;
  int32_t getNumFrames() const override;
  void setCurrentFrame(float frame) override { currentFrame_ = frame; }
  int32_t getNumVoxels() const override { return static_cast<int32_t>(voxels_.size()); }
  MeshBox getVoxelBBox(int32_t index, int32_t ignored) const override;
  MeshBox getVoxelBBox(int32_t index) const override { return getVoxelBBox(index, 0); }
  uint32_t getVoxelFlags(int32_t index) const override;
  // The voxel at the current frame, built once per index and sample code
  // (low 16 bits the motion-blur sub-sample, high 16 bits their count, 0
  // the file's) and shared by every caller until the last one releases
  // it. Any thread may load and release at once.
  MeshVoxel* getVoxel(int32_t index, int32_t sampleCode, uint64_t* footprintOut, const MeshViewObject* view) override;
  MeshVoxel* getVoxel(int32_t index, uint64_t* footprintOut) override { return getVoxel(index, 0, footprintOut, nullptr); }
  // Drops one reference; the last one frees the voxel unless released
  // voxels are kept. The footprint is the freed voxel's, else 0.
  void releaseVoxel(MeshVoxel* voxel, uint64_t* footprintOut) override;
  void setKeepReleased(bool keep) override;
  int32_t getMeshFileKind() const override { return 2; }
  // Voxels that cannot be built are reported here, with their reason.
  void setErrorSink(MeshErrorSink* sink) override { errorSink_ = sink; }
  // Called by a voxel's build (under the build lock) with why it gives no
  // voxel; handed to the error sink by the load that asked.
  void refuseVoxel(ErrorCode reason) { refusal_ = std::move(reason); }
  // Called by a voxel's build with what it left out of the voxel it gives.
  void warnVoxel(const char* text) const {
    if (errorSink_) errorSink_->voxelWarning(text);
  }
  // The path the file was opened with.
  const char* fileName() const { return name_.ptr() ? name_.ptr() : ""; }
  MeshObjectRecord getObjectRecord(int32_t key) override;
  int32_t getMapChannelIndex(const char* name) const override;
  int32_t getMapChannelIndex(const char* name, int32_t kind) const override;

  // Opens the listed files as one archive (the last one's objects over
  // the earlier ones') and makes the voxels of its objects, or of the
  // object at `objectPath` and its descendants. -1 when the object or the
  // root is missing or an existing file cannot be read (the reader's reason
  // chained below the message), -2 when nothing was found while meshes,
  // curves and points are all asked for.
  // The object set with `setObjectPath`, or all of them.
  ErrorCode init(const std::vector<CharString>& fileNames) override {
    return init(fileNames, objectPath_.empty() ? nullptr : objectPath_.c_str());
  }
  ErrorCode init(const std::vector<CharString>& fileNames, const char* objectPath);
  // What init does before its checks: opens the archive, walks its
  // objects, makes one voxel per object of a wanted kind (the preview
  // last when there is one), sets the time range, numbers the voxels and
  // their UV sets and fills the sets data. The errors of a missing object
  // or root; an archive that does not open leaves it invalid.
  ErrorCode openObjects(const std::vector<CharString>& fileNames, const char* objectPath = nullptr);
  // One voxel per entry of the archive's object table from `first` on, for
  // the entry and the entries below it.
  void buildVoxels(size_t first = 0);
  // At most one voxel for the entry: objects of unwanted kinds or that
  // cannot be read are skipped.
  void buildVoxel(const AbcObjectEntry& entry);
  // The mask the visibility lists give: a bit set for every voxel they let
  // through, and for voxels of a kind whose list is empty.
  MeshBitSet listedVisibility() const;
  // Voxels made of meshes, curves and points by buildVoxel.
  int32_t meshVoxelCount() const { return walkCounters_[0] + walkCounters_[1] + walkCounters_[2]; }
  ErrorCode init(const char* path) override;
  void close() override;
  void setSelectionValues(const MeshViewObject* /*view*/) override {}
  void setVoxelUserData(void* data) override { voxelUserData_ = data; }
  void setObjectResolver(MeshObjectResolver* resolver) override { objectResolver_ = resolver; }
  void setTag(const int32_t* tag) override { channelNumberingBase_ = *tag; }
  int32_t* getTag() override { return &channelNumberingBase_; }
  void setIndexRemap(const std::vector<int32_t>& remap) override { indexRemap_ = remap; }
  int32_t remapIndex(int32_t index) const override;
  int32_t getNumRecords() const override { return static_cast<int32_t>(records_.size()); }
  MeshObjectRecord getRecord(int32_t index) const override { return records_[static_cast<size_t>(index)]; }
  void setRecords(const std::vector<MeshObjectRecord>& records) override { records_ = records; }
  MeshSetsData* getSetsData() override { return &setsData_; }
  // At the shutter-open time of the current frame, the primitives of the
  // voxels whose kind flags meet the mask, instances counted.
  uint32_t getPrimitiveCount(uint32_t kindMask) override;
  // A clear bit hides its voxel; a set bit, or a voxel past the mask, shows
  // a hidden voxel again unless the archive hides it at the current frame.
  void setVisibilityMask(const MeshBitSet& mask) override;
  ErrorCode checkHasVelocities(bool& hasVelocities) override;

  // The options the load-parameters record sets, with their defaults.
  struct RecordOptions {
    int32_t sortVoxels = 0;
    // Bit value 2 negates read normals, 4 reverses the winding of faces.
    int32_t flipFlags = 0;
    int32_t motionBlur = 0;
    int32_t motionSamples = 1;
    float shutterLength = 1.0f;
    float shutterCentre = 0.5f;
    float velocityScale = 1.0f;
    // Non-zero: every colour set its own map channel; exactly 1: the
    // nearest sample instead of the earlier one.
    int32_t sampleMode = 0;
    int32_t velocitySource = 0;
    int32_t useVisibility = 1;
    // Bit values 1 meshes, 2 curves, 4 points; 32 asks for the channel maps.
    int32_t objectKinds = 15;
    CharString velocityChannelName;
    int32_t optionF = 0;
    std::array<int32_t, 4> optionBlock{0, 1, 1, 0};
    int32_t optionG = 1;
    CharString extraText;
    int32_t instancing = 0;
    CountedHandle<MeshSetsData> channelNumberingHook;
  };
  RecordOptions& recordOptions() { return options_; }
  // Copies the block's fields its version carries, after writing the frame
  // offset through its pointer.
  void setReaderParams(const AlembicReaderParams& block);
  const RecordOptions& recordOptions() const { return options_; }

  // The file's own settings.
  void setFrameRate(float rate);
  void setNormalsMode(int32_t mode, float smoothingAngle) {
    normalsMode_ = mode;
    smoothingAngle_ = smoothingAngle;
  }
  void setBoundsFromPoints(int32_t value) { boundsFromPoints_ = value; }
  void setPreviewTriangleBudget(int32_t value) { previewTriangleBudget_ = value; }
  void setPreviewStrandBudget(int32_t value) { previewStrandBudget_ = value; }
  void setPreviewParticleBudget(int32_t value) { previewParticleBudget_ = value; }
  void setMaterialIdsFromHook(int32_t value) { materialIdsFromHook_ = value; }
  void setUseFullPaths(int32_t value) { useFullPaths_ = value; }
  // -1 channels numbered as collected; with the renumbering, 0 a name's
  // trailing number counts from 1, 1 it is the channel number as written.
  void setFirstMapChannel(const int32_t* value) { firstMapChannel_ = value ? *value : -1; }
  int32_t* firstMapChannel() { return &firstMapChannel_; }
  int32_t firstMapChannelValue() const { return firstMapChannel_; }
  // 0 shader sets by object only, 1 the face-set name appended, 2 with a
  // slash between.
  void setFaceSetMode(int32_t value) { faceSetMode_ = value; }
  void setUseTransforms(int32_t value) { useTransforms_ = value; }
  // The object the next init reads with its descendants; empty: all.
  void setObjectPath(std::string path) { objectPath_ = std::move(path); }
  const std::string& objectPath() const { return objectPath_; }
  // Archives an init with one path layers over it, each over the ones
  // before it (their objects and properties win).
  // The archives layered over the file, each read once: a path listed
  // again adds nothing, so later repeats are dropped, order kept.
  void setLayers(std::vector<std::string> paths);
  // Lists an init applies through the visibility mask once the voxels exist.
  void setVisibilityLists(std::array<VoxelVisibilityList, 3> lists) { visibilityLists_ = std::move(lists); }
  const std::vector<std::string>& layers() const { return layers_; }
  void setDefaultHairWidth(float value) { defaultHairWidth_ = value; }
  void setDefaultPointWidth(float value) { defaultPointWidth_ = value; }
  // Non-zero: hair bounds grow by 5% of their extent on every side.
  void setHairBoundsGrowth(int32_t value) { hairBoundsGrowth_ = value; }
  // Whether particle voxels read point normals ("N").
  void setParticleNormals(int32_t value) { particleNormals_ = value; }
  void setSubdivisionContext(void* context) { subdivisionContext_ = context; }
  void setArchiveCache(AbcArchiveCache* cache) { archiveCache_ = cache; }
  void setRefinementBudget(RefinementBudget* budget) { refinementBudget_ = budget; }
  RefinementBudget* refinementBudget() const { return refinementBudget_; }
  // The time range met in the archive (start above end while unknown).
  void setTimeRange(double start, double end);

  // The archive time of the current frame.
  double frameTime() const;
  // The time and step of a sample code at the current frame.
  std::pair<double, float> sampleTime(int32_t sampleCode) const;
  // Set while the preview is built: its mesh builds make the geometry only.
  int32_t geometryOnly() const { return geometryOnly_; }
  void setGeometryOnly(int32_t value) { geometryOnly_ = value; }
  float frameRate() const { return frameRate_; }
  float currentFrame() const { return currentFrame_; }
  float startFrameOffset() const { return startFrameOffset_; }
  double startTime() const { return startTime_; }
  double endTime() const { return endTime_; }
  // Frames per second of the archive's own sampling: the first regular
  // (uniform or cyclic) sampling of more than one sample that the file
  // reads; 0 when it reads none.
  double sampledFrameRate() const { return sampledFrameRate_; }
  float smoothingAngle() const { return smoothingAngle_; }
  int32_t useTransforms() const { return useTransforms_; }
  int32_t normalsMode() const { return normalsMode_; }
  int32_t boundsFromPoints() const { return boundsFromPoints_; }
  int32_t previewTriangleBudget() const { return previewTriangleBudget_; }
  int32_t previewStrandBudget() const { return previewStrandBudget_; }
  int32_t previewParticleBudget() const { return previewParticleBudget_; }
  int32_t materialIdsFromHook() const { return materialIdsFromHook_; }
  int32_t useFullPaths() const { return useFullPaths_; }
  int32_t faceSetMode() const { return faceSetMode_; }
  float defaultHairWidth() const { return defaultHairWidth_; }
  float defaultPointWidth() const { return defaultPointWidth_; }
  int32_t hairBoundsGrowth() const { return hairBoundsGrowth_; }
  int32_t particleNormals() const { return particleNormals_; }
  void* voxelUserData() const { return voxelUserData_; }
  void* subdivisionContext() const { return subdivisionContext_; }
  MeshObjectResolver* objectResolver() const { return objectResolver_; }
  int32_t coreType() const { return coreType_; }
  const CountedHandle<AbcArchiveRecord>& archive() const { return archive_; }
  const std::vector<std::unique_ptr<AlembicVoxel>>& voxels() const { return voxels_; }
  // Appends a voxel to the table (the builds and the preview).
  void addVoxel(std::unique_ptr<AlembicVoxel> voxel) { voxels_.push_back(std::move(voxel)); }

 private:
  bool timeRangeKnown() const;
  // Object numbers, material-id bases, default object ids and the UV-set
  // numbers of the voxels of one kind, carried on from the kinds before.
  void numberVoxels(uint32_t kind);
  // Numbers the named channels (vector and scalar attributes, face sets
  // with the Houdini mode) of the voxels of one kind after the UV sets.
  void collectNamedChannels(uint32_t kind);
  // Renumbers the UV sets and named channels by the reference sets data or
  // the numbers their names end in (bit 5 of the object kinds, or with a
  // reference attached): a name's number is its place in the list.
  void numberMapChannels();
  // The material id of shader set `name`: the reference's fixed one, else
  // `id`; recorded unless -1.
  void assignShaderSetId(const char* name, int32_t id);
  // The shader sets (object names, per face set with `use_face_sets`), the
  // UV sets and the named channels as colour sets, with their map channels.
  void fillSetsData();
  void clearVoxelCache();

  // A loaded voxel and its state: bit 31 built, bit 30 ready, the low 30
  // bits its references. The voxel is only meaningful while bit 31 is set
  // (a freed one is not cleared, as a new build may already be storing
  // its successor).
  struct CacheEntry {
    std::atomic<MeshVoxel*> voxel{nullptr};
    std::atomic<uint32_t> state{0};
  };
  void extendTimeRange(const Alembic::Abc::TimeSamplingPtr& sampling, size_t samples);
  // Widens the time range by the samples of the entry's transform chain
  // (clearing the voxel's static-transforms flag when one animates) and of
  // its visibility chain.
  void extendTimeRangeByTransforms(AlembicVoxel& voxel, const AbcObjectEntry& entry);
  void extendTimeRangeByVisibility(const AbcObjectEntry& entry);

  RecordOptions options_;
  void* voxelUserData_ = nullptr;
  CharString name_;
  double startTime_ = kUnknownStart;
  double endTime_ = -kUnknownStart;
  double sampledFrameRate_ = 0.0;
  float frameRate_ = 24.0f;
  float startFrameOffset_ = 0.0f;
  float currentFrame_ = 1.0f;
  int32_t normalsMode_ = 0;
  float smoothingAngle_ = 30.0f;
  int32_t boundsFromPoints_ = 0;
  int32_t previewTriangleBudget_ = 10000;
  int32_t previewStrandBudget_ = 1000;
  int32_t previewParticleBudget_ = 20000;
  int32_t materialIdsFromHook_ = 1;
  int32_t useTransforms_ = 1;
  std::string objectPath_;
  std::vector<std::string> layers_;
  std::array<VoxelVisibilityList, 3> visibilityLists_;
  int32_t useFullPaths_ = 0;
  int32_t faceSetMode_ = 1;
  int32_t firstMapChannel_ = -1;
  float defaultHairWidth_ = 1.0f;
  float defaultPointWidth_ = 1.0f;
  int32_t hairBoundsGrowth_ = 0;
  int32_t particleNormals_ = 0;
  int32_t channelNumberingBase_ = -1;
  DefaultMeshSetsData setsData_;
  std::unordered_map<std::string, int32_t> uvChannelMap_;
  std::unordered_map<std::string, int32_t> colourChannelMap_;
  std::atomic<int32_t> keepLoadedVoxels_{0};
  int32_t geometryOnly_ = 0;
  // Counters of the numbering, carried across the kinds.
  int32_t numberedVoxels_ = 0;
  int32_t materialIdTotal_ = 0;
  std::vector<CharString> uvSetNames_;
  std::vector<CharString> namedChannels_;
  // Entries by (voxel index, sample code); entries stay where they are.
  std::unordered_map<uint64_t, std::unique_ptr<CacheEntry>> cache_;
  SpinRWLock cacheLock_;
  std::mutex buildLock_;
  MeshErrorSink* errorSink_ = nullptr;
  ErrorCode refusal_;
  std::vector<std::unique_ptr<AlembicVoxel>> voxels_;
  int32_t coreType_ = 3;
  std::vector<MeshObjectRecord> objectRecords_;
  std::vector<MeshObjectRecord> records_;
  void* subdivisionContext_ = nullptr;
  MeshObjectResolver* objectResolver_ = nullptr;
  AbcArchiveCache* archiveCache_ = nullptr;
  RefinementBudget* refinementBudget_ = nullptr;
  CountedHandle<AbcArchiveRecord> archive_;
  std::vector<int32_t> indexRemap_;
  // Property digest → voxel index, for instancing.
  std::map<Alembic::Util::Digest, int32_t> instanceMap_;
  // Mesh, hair and particle voxels made by the walk.
  std::array<int32_t, 3> walkCounters_{};
};

// Marks the file's builds geometry-only while it lives.
class GeometryOnlyScope {
 public:
  explicit GeometryOnlyScope(AlembicMeshFile& file) : file_(file) { file_.setGeometryOnly(1); }
  ~GeometryOnlyScope() { file_.setGeometryOnly(0); }
  GeometryOnlyScope(const GeometryOnlyScope&) = delete;
  GeometryOnlyScope& operator=(const GeometryOnlyScope&) = delete;

 private:
  AlembicMeshFile& file_;
};

}  // namespace KUtils
