// The Alembic mesh file: options, time range, voxel table and the mesh
// file interface.
#include "alembic/alembic_mesh_file.h"

#include <algorithm>
#include <cmath>

#include "alembic/abc_archive_cache.h"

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
  const double time = (timeRangeKnown() ? startTime_ : 0.0) + currentFrame_ / frameRate_;
  return voxels_[static_cast<size_t>(index)]->getBounds(time, options_.shutterLength / frameRate_);
}

uint32_t AlembicMeshFile::getVoxelFlags(int32_t index) const {
  if (index < 0 || index >= getNumVoxels() || !voxels_[static_cast<size_t>(index)]) return 0;
  return voxels_[static_cast<size_t>(index)]->getKindFlags();
}

// The voxels' mesh builds come with the loading of Alembic objects; until
// then no voxel is handed out, and so none is released.
MeshVoxel* AlembicMeshFile::getVoxel(int32_t /*index*/, uint64_t* footprintOut) {
  if (footprintOut) *footprintOut = 0;
  return nullptr;
}

void AlembicMeshFile::releaseVoxel(MeshVoxel* /*voxel*/, uint64_t* footprintOut) {
  if (footprintOut) *footprintOut = 0;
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

ErrorCode AlembicMeshFile::init(const std::vector<CharString>& fileNames) {
  static const char* const where = "AlembicMeshFile::init()";
  close();
  const char* path = fileNames.empty() || !fileNames.front().ptr() ? "" : fileNames.front().ptr();
  name_ = CharString(path);
  archive_ = archiveCache_ ? archiveCache_->acquire(fileNames, coreType_) : openArchive(fileNames, coreType_);
  ErrorCode inner;
  if (!archive_ || !archive_->archive.valid()) {
    const char* text = archive_ && archive_->error.ptr() ? archive_->error.ptr() : "none of the listed files exists";
    inner = ErrorCode(where, -1, "%s", text);
  } else {
    archive_->walkOnce();
    inner = ErrorCode(where, -1, "the %d objects of the archive are not made into voxels by this build",
                      static_cast<int32_t>(archive_->tables.entries.size()));
  }
  ErrorCode error;
  ErrorCode::wrap(error, inner, where, -1, "Error reading Alembic archive for file \"%s\"!", path);
  close();
  return error;
}

void AlembicMeshFile::close() {
  voxels_.clear();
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
