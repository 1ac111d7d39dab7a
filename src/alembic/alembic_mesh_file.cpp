// The Alembic mesh file: options, time range, voxel table and the mesh
// file interface.
#include "alembic/alembic_mesh_file.h"

#include <algorithm>
#include <cmath>

#include "alembic/abc_archive_cache.h"
#include "alembic/alembic_mesh_voxel.h"
#include "alembic/alembic_triangles.h"

namespace KUtils {

AlembicMeshFile::~AlembicMeshFile() { close(); }

PluginInterface* AlembicMeshFile::getInterface(uint64_t id) const {
  if (id == MeshFileHasVelocitiesChannelInterface::kInterfaceId) return const_cast<AlembicMeshFile*>(this);
  return MeshFile::getInterface(id);
}

bool AlembicMeshFile::timeRangeKnown() const {
  const float difference = static_cast<float>(kUnknownStart) - static_cast<float>(startTime_);
  return std::fabs(difference) >= std::max(1e-6f, 1e-6f * std::fabs(difference));
}

int32_t AlembicMeshFile::getNumFrames() const {
  // Without a time range the file has its one frame (the frame formula
  // over the unknown-range markers would overflow).
  if (!timeRangeKnown() || endTime_ < startTime_) return 1;
  const double frames = std::floor((endTime_ - startTime_) * frameRate_ + 0.5) + 1;
  return frames >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(frames);
}

void AlembicMeshFile::setFrameRate(float rate) {
  frameRate_ = rate;
  if (timeRangeKnown()) startFrameOffset_ = static_cast<float>(-(rate * startTime_));
}

void AlembicMeshFile::setTimeRange(double start, double end) {
  startTime_ = start;
  endTime_ = end;
  if (timeRangeKnown()) startFrameOffset_ = static_cast<float>(-(frameRate_ * startTime_));
}

MeshBox AlembicMeshFile::getVoxelBBox(int32_t index, int32_t /*ignored*/) const {
  if (index < 0 || index >= getNumVoxels() || !voxels_[static_cast<size_t>(index)]) return kEmptyMeshBox;
  return voxels_[static_cast<size_t>(index)]->getBounds(frameTime(), options_.shutterLength / frameRate_);
}

uint32_t AlembicMeshFile::getVoxelFlags(int32_t index) const {
  if (index < 0 || index >= getNumVoxels() || !voxels_[static_cast<size_t>(index)]) return 0;
  return voxels_[static_cast<size_t>(index)]->getKindFlags();
}

double AlembicMeshFile::frameTime() const {
  return (timeRangeKnown() ? startTime_ : 0.0) + currentFrame_ / frameRate_;
}

// Each caller gets a voxel built for it at the current frame and deletes
// it on release; the voxels of objects whose geometry builds this build
// does not have give null.
MeshVoxel* AlembicMeshFile::getVoxel(int32_t index, uint64_t* footprintOut) {
  if (footprintOut) *footprintOut = 0;
  if (index < 0 || index >= getNumVoxels() || !voxels_[static_cast<size_t>(index)]) return nullptr;
  MeshVoxel* voxel = voxels_[static_cast<size_t>(index)]->build(index, frameTime());
  if (voxel) {
    voxel->setUserData(voxelUserData_);
    if (footprintOut) *footprintOut = voxel->getMemoryFootprint();
  }
  return voxel;
}

void AlembicMeshFile::releaseVoxel(MeshVoxel* voxel, uint64_t* footprintOut) {
  if (footprintOut) *footprintOut = voxel ? voxel->getMemoryFootprint() : 0;
  delete voxel;
}

uint32_t AlembicMeshFile::getPrimitiveCount(uint32_t kindMask) {
  const float frame = currentFrame_ + (options_.motionBlur ? options_.shutterCentre - options_.shutterLength / 2 : 0.0f);
  const double time = (timeRangeKnown() ? startTime_ : 0.0) + frame / frameRate_;
  int64_t total = 0;
  for (const uint32_t kind : {kVoxelMesh, kVoxelHair, kVoxelParticles})
    if (kindMask & kind) total += countPrimitives(*this, kind, time);
  return static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
}

void AlembicMeshFile::setKeepReleased(bool keep) {
  const SpinWriteHold hold(cacheLock_);
  keepLoadedVoxels_ = keep ? 1 : 0;
}

MeshObjectRecord AlembicMeshFile::getObjectRecord(int32_t key) {
  if (key < 0 || key >= static_cast<int32_t>(objectRecords_.size())) return {};
  return objectRecords_[static_cast<size_t>(key)];
}

int32_t AlembicMeshFile::getMapChannelIndex(const char* name) const {
  const int32_t uv = getMapChannelIndex(name, 0);
  return uv >= 0 ? uv : getMapChannelIndex(name, 1);
}

int32_t AlembicMeshFile::getMapChannelIndex(const char* name, int32_t kind) const {
  if (!name || !*name || kind < 0 || kind > 1) return -1;
  const auto& map = kind == 0 ? uvChannelMap_ : colourChannelMap_;
  const auto found = map.find(name);
  return found == map.end() ? -1 : found->second;
}

ErrorCode AlembicMeshFile::init(const char* path) { return init(std::vector<CharString>{CharString(path)}); }

ErrorCode AlembicMeshFile::openObjects(const std::vector<CharString>& fileNames) {
  static const char* const where = "AlembicMeshFile::init()";
  close();
  const char* path = fileNames.empty() || !fileNames.front().ptr() ? "" : fileNames.front().ptr();
  name_ = CharString(path);
  archive_ = archiveCache_ ? archiveCache_->acquire(fileNames, coreType_) : openArchive(fileNames, coreType_);
  if (!archive_ || !archive_->archive.valid()) {
    const char* text = archive_ && archive_->error.ptr() ? archive_->error.ptr() : "none of the listed files exists";
    return ErrorCode(where, -1, "%s", text);
  }
  archive_->walkOnce();
  buildVoxels();
  if (!voxels_.empty()) addVoxel(std::make_unique<AlembicPreview>(*this));
  if (timeRangeKnown()) startFrameOffset_ = static_cast<float>(-(frameRate_ * startTime_));
  return {};
}

ErrorCode AlembicMeshFile::init(const std::vector<CharString>& fileNames) {
  static const char* const where = "AlembicMeshFile::init()";
  const char* path = fileNames.empty() || !fileNames.front().ptr() ? "" : fileNames.front().ptr();
  const CharString name(path);
  ErrorCode inner = openObjects(fileNames);
  // The meshes of the voxels are not loaded by this build: a file that
  // opened fails too, saying what it holds.
  if (!inner)
    inner = ErrorCode(where, -1, "the archive's objects make %d voxel(s), whose meshes this build does not load",
                      meshVoxelCount());
  ErrorCode error;
  ErrorCode::wrap(error, inner, where, -1, "Error reading Alembic archive for file \"%s\"!", name.ptr());
  close();
  return error;
}

void AlembicMeshFile::buildVoxels() {
  if (!archive_) return;
  for (const AbcObjectEntry& entry : archive_->tables.entries) buildVoxel(entry);
}

void AlembicMeshFile::extendTimeRange(const Alembic::Abc::TimeSamplingPtr& sampling, size_t samples) {
  if (!sampling || samples == 0) return;
  startTime_ = std::min(startTime_, sampling->getSampleTime(0));
  endTime_ = std::max(endTime_, sampling->getSampleTime(static_cast<Alembic::Abc::index_t>(samples) - 1));
}

void AlembicMeshFile::extendTimeRangeByTransforms(AlembicVoxel& voxel, const AbcObjectEntry& entry) {
  const auto& transforms = archive_->tables.transforms;
  for (int32_t at = entry.transformIndex; at >= 0 && at < static_cast<int32_t>(transforms.size());) {
    const AbcTransformObject& transform = transforms[static_cast<size_t>(at)];
    const size_t samples = transform.schema.getNumSamples();
    if (samples > 1) voxel.flags &= ~AlembicVoxel::kStaticTransforms;
    extendTimeRange(transform.schema.getTimeSampling(), samples);
    at = transform.parentIndex < at ? transform.parentIndex : -1;
  }
}

void AlembicMeshFile::extendTimeRangeByVisibility(const AbcObjectEntry& entry) {
  const auto& records = archive_->tables.visibility;
  for (int32_t at = entry.visibilityIndex; at >= 0 && at < static_cast<int32_t>(records.size());) {
    const AbcVisibilityRecord& record = records[static_cast<size_t>(at)];
    extendTimeRange(record.property.getTimeSampling(), record.property.getNumSamples());
    at = record.parentIndex < at ? record.parentIndex : -1;
  }
}

namespace {

// Whether `compound` holds a three-component float geometry parameter
// `name` that velocities can be read from.
bool hasVelocityProperty(const char* name, const Alembic::Abc::ICompoundProperty& compound) {
  if (!name || !*name || !compound.valid()) return false;
  const Alembic::Abc::PropertyHeader* header = compound.getPropertyHeader(name);
  return header && Alembic::AbcGeom::IV3fGeomParam::matches(*header, Alembic::Abc::kNoMatching) &&
         Alembic::AbcGeom::IV3fGeomParam(compound, name).valid();
}

template <class SCHEMA>
std::unique_ptr<AlembicVoxel> makeMeshVoxel(AlembicMeshFile& file, const AlembicVoxel* source,
                                            const AbcObjectEntry& entry, Alembic::Abc::TimeSamplingPtr& sampling,
                                            size_t& samples) {
  const Alembic::AbcGeom::ISchemaObject<SCHEMA> typed(entry.object);
  samples = typed.valid() ? typed.getSchema().getNumSamples() : 0;
  if (samples < 1 || samples > static_cast<size_t>(kMaxAbcCount)) return nullptr;
  const SCHEMA& schema = typed.getSchema();
  sampling = schema.getTimeSampling();
  auto voxel = std::make_unique<AlembicMesh<SCHEMA>>(file, source, entry.object, schema);
  if (!source) {
    const auto setFlag = [&voxel](uint32_t flag, bool on) { voxel->flags = on ? voxel->flags | flag : voxel->flags & ~flag; };
    setFlag(AlembicVoxel::kStaticPositions, samples < 2);
    setFlag(AlembicVoxel::kHomogeneousTopology, schema.getTopologyVariance() == Alembic::AbcGeom::kHomogeneousTopology);
    setFlag(AlembicVoxel::kSchemaVelocities, schema.getVelocitiesProperty().valid());
    std::vector<std::string> names;
    schema.getFaceSetNames(names);
    for (const std::string& name : names) voxel->sharedData()->faceSetNames.emplace_back(name.c_str());
    const auto& options = file.recordOptions();
    const Alembic::Abc::ICompoundProperty params = schema.getArbGeomParams();
    const bool staticSkip = options.velocitySource == 2 && (voxel->flags & AlembicVoxel::kStaticPositions);
    if (!staticSkip && params.valid()) {
      bool found = hasVelocityProperty(options.velocityChannelName.ptr(), params) ||
                   schema.getVelocitiesProperty().valid();
      for (const char* name : {"v", "velocities", "velocity", "Velocity", "Max_Map_Channel velocity"})
        found = found || hasVelocityProperty(name, params);
      if (found) voxel->flags |= AlembicVoxel::kHasVelocities;
    }
  }
  return voxel;
}

}  // namespace

void AlembicMeshFile::buildVoxel(const AbcObjectEntry& entry) {
  if (entry.kind < kAbcPolyMesh || !entry.object.valid()) return;
  Alembic::Util::Digest digest;
  const bool hasDigest = entry.object.getPropertiesHash(digest);
  const AlembicVoxel* source = nullptr;
  int32_t sourceIndex = -1;
  if (hasDigest) {
    if (const auto found = instanceMap_.find(digest); found != instanceMap_.end()) {
      sourceIndex = found->second;
      source = voxels_[static_cast<size_t>(sourceIndex)].get();
    }
  }
  std::unique_ptr<AlembicVoxel> voxel;
  Alembic::Abc::TimeSamplingPtr sampling;
  size_t samples = 0;
  if ((entry.kind == kAbcPolyMesh || entry.kind == kAbcSubD) && (options_.objectKinds & 1)) {
    voxel = entry.kind == kAbcPolyMesh
                ? makeMeshVoxel<Alembic::AbcGeom::IPolyMeshSchema>(*this, source, entry, sampling, samples)
                : makeMeshVoxel<Alembic::AbcGeom::ISubDSchema>(*this, source, entry, sampling, samples);
  }
  // Curves and points become voxels with their builds, which this build
  // does not have yet.
  if (!voxel) return;
  extendTimeRange(sampling, samples);
  ++walkCounters_[0];
  voxel->entry = &entry;
  if (useTransforms_) extendTimeRangeByTransforms(*voxel, entry);
  if (options_.useVisibility) extendTimeRangeByVisibility(entry);
  const auto index = static_cast<int32_t>(voxels_.size());
  if (options_.instancing && hasDigest) {
    if (source) {
      voxel->sourceVoxelIndex = sourceIndex;
      voxel->kindWord |= kVoxelIsInstance;
      auto& original = *voxels_[static_cast<size_t>(sourceIndex)];
      original.instances.push_back(index);
      original.kindWord |= kVoxelHasInstances;
    } else {
      instanceMap_.emplace(digest, index);
    }
  }
  addVoxel(std::move(voxel));
}

void AlembicMeshFile::close() {
  voxels_.clear();
  instanceMap_.clear();
  walkCounters_ = {};
  name_ = CharString();
}

int32_t AlembicMeshFile::remapIndex(int32_t index) const {
  if (indexRemap_.empty()) return index;
  if (index < 0 || index >= static_cast<int32_t>(indexRemap_.size())) return 0;
  return indexRemap_[static_cast<size_t>(index)];
}

ErrorCode AlembicMeshFile::checkHasVelocities(bool& hasVelocities) {
  hasVelocities = std::any_of(voxels_.begin(), voxels_.end(), [](const auto& voxel) {
    return voxel && (voxel->flags & AlembicVoxel::kHasVelocities);
  });
  return {};
}

}  // namespace KUtils
