/*
 * Reads a mesh file whose frames are tables of voxels and loads the voxels on demand. init reads
 * every table into records, setCurrentFrame picks the frame that index-based calls refer to, and
 * getVoxel and releaseVoxel count the users of a voxel in its record's useWord. That word combines
 * the user count with a loaded and an active bit, so a voxel already in memory is shared without a
 * lock. The file has one stream with one position: loading, primitive counting and the velocity
 * check take streamLock_ around it. Object records come from the frame's preview voxel and are
 * built under setsLock_ at first request.
 */
#include "meshfiles/def_mesh_file.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace KUtils {

using namespace ChannelId;

namespace {

// The channel headers a velocity check looks at per voxel.
constexpr uint32_t kVelocityHeaderLimit = 200;

// The channel that counts a voxel's primitives, by its flags; 0 for none.
int32_t primitiveChannel(uint32_t flags, bool& any) {
  any = true;
  // A voxel with several flags is counted by one kind: particles go before hair, and hair before
  // mesh.
  if (flags & kVoxelParticles) return kParticlePositions;
  if (flags & kVoxelHair) return kHairStrandCounts;
  if (flags & kVoxelMesh) return kTriangles;
  any = false;
  return 0;
}

}  // namespace

// Deletes the voxel whatever its user count says, so pointers from getVoxel die when close drops
// the records.
VoxelRecord::~VoxelRecord() { delete voxel.load(std::memory_order_acquire); }

DefMeshFile::~DefMeshFile() { close(); }

PluginInterface* DefMeshFile::getInterface(uint64_t id) const {
  if (id == MeshFileHasVelocitiesChannelInterface::kInterfaceId) {
    return const_cast<DefMeshFile*>(this);
  }
  return MeshFile::getInterface(id);
}

// An ErrorCode tests true when it holds an error, so each step runs only if the one before it
// succeeded. The wrapped codes from -1 down tell the caller which step failed.
ErrorCode DefMeshFile::init(const char* path) {
  const char* where = "DefMeshFile::init";
  fileName_ = path ? path : "";
  ErrorCode error;
  if (ErrorCode inner = stream_.open(path, PFileStream::GenericRead, PFileStream::ShareRead, PFileStream::FlagRegularFile)) {
    ErrorCode::wrap(error, inner, where, -1, "Cannot open input file \"%s\"!", fileName_.c_str());
    return error;
  }
  if (ErrorCode inner = readHeader(stream_)) {
    ErrorCode::wrap(error, inner, where, -2, "Error reading header of input file \"%s\"!", fileName_.c_str());
    return error;
  }
  uint64_t table = 0;
  if (ErrorCode inner = readTableOffsetAndSeekTo(stream_, table)) {
    ErrorCode::wrap(error, inner, where, -3, "Error reading table offset of input file \"%s\"!", fileName_.c_str());
    return error;
  }
  // The table is a run of frames, each a 4-byte voxel count followed by that many entries. A count
  // of 0 ends it, and so does the end of the data once a frame has been read; a failed read before
  // the first frame is an error.
  for (;;) {
    uint32_t count = 0;
    if (ErrorCode inner = stream_.ReadBuffer(&count, 4)) {
      if (!frames_.empty()) break;
      ErrorCode::wrap(error, inner, where, -4, "No frame information in input file \"%s\"!", fileName_.c_str());
      return error;
    }
    if (count == 0) break;
    const int32_t shown = static_cast<int32_t>(count);
    // A table that cannot hold its entries is refused before anything is
    // made for them.
    if (count > bytesLeft(stream_) / kTableEntryBytes) {
      return ErrorCode(where, -6,
                       "Error reading voxel information from input file \"%s\" with %d number of voxels!",
                       fileName_.c_str(), shown);
    }
    std::vector<uint8_t> entries;
    // The frame's records and the entry buffer are allocated together, so running out of memory at
    // any point closes the file and leaves no frames behind.
    try {
      FrameVoxels frame(count);
      for (std::unique_ptr<VoxelRecord>& record : frame) record = std::make_unique<VoxelRecord>();
      frames_.push_back(std::move(frame));
      entries.resize(static_cast<size_t>(count) * kTableEntryBytes);
    } catch (const std::bad_alloc&) {
      close();
      return ErrorCode(where, -5, "Memory allocation failed for input file \"%s\" with %d number of voxels!",
                       fileName_.c_str(), shown);
    }
    if (ErrorCode inner = stream_.ReadBuffer(entries.data(), static_cast<int32_t>(entries.size()))) {
      ErrorCode::wrap(error, inner, where, -6,
                      "Error reading voxel information from input file \"%s\" with %d number of voxels!",
                      fileName_.c_str(), shown);
      return error;
    }
    for (uint32_t i = 0; i < count; ++i) {
      VoxelRecord& record = *frames_.back()[i];
      // Copies the place, box and flags alone; the voxel's channels stay in the file until
      // getVoxel seeks to blockOffset.
      const MeshWriteEntry entry = unpackTableEntry(entries.data() + kTableEntryBytes * i);
      record.blockOffset = entry.offset;
      record.box = entry.box;
      record.flags = entry.flags;
    }
  }
  currentFrame_ = 0;
  return error;
}

void DefMeshFile::close() {
  frames_.clear();
  (void)stream_.Close();
}

// The range check behind the index-based queries: a bad frame or index gives null, which they turn
// into an empty box, no flags or no voxel.
VoxelRecord* DefMeshFile::recordAt(int32_t frame, int32_t index) const {
  if (frame < 0 || frame >= getNumFrames()) return nullptr;
  const FrameVoxels& voxels = frames_[static_cast<size_t>(frame)];
  if (index < 0 || index >= static_cast<int32_t>(voxels.size())) return nullptr;
  return voxels[static_cast<size_t>(index)].get();
}

const VoxelRecord* DefMeshFile::record(int32_t index) const { return recordAt(currentFrame_, index); }

int32_t DefMeshFile::getNumVoxels() const {
  return frames_.empty() ? 0 : static_cast<int32_t>(frames_[static_cast<size_t>(currentFrame_)].size());
}

MeshBox DefMeshFile::getVoxelBBox(int32_t index, int32_t /*ignored*/) const {
  const VoxelRecord* found = record(index);
  return found ? found->box : kEmptyMeshBox;
}

uint32_t DefMeshFile::getVoxelFlags(int32_t index) const {
  const VoxelRecord* found = record(index);
  return found ? found->flags : 0;
}

void DefMeshFile::setCurrentFrame(float time) {
  if (frames_.empty()) return;
  const float count = static_cast<float>(frames_.size());
  // A time that is no number of frames shows the first.
  float f = std::isfinite(time) ? std::fmod(time, count) : 0.0f;
  // Negative times count back from the end: with 5 frames, -0.5 becomes 4.5, which is frame 4 with
  // fraction 0.5, while 7.25 wraps to frame 2 with fraction 0.25.
  if (f < 0.0f) f += count;
  const float whole = std::floor(f);
  // A tiny negative time rounds up to the frame count itself.
  currentFrame_ = std::min(static_cast<int32_t>(whole), getNumFrames() - 1);
  frameFraction_ = f - whole;
  // Object records belong to the frame's preview voxel, so a new frame discards them and the next
  // getObjectRecord builds them again.
  const std::lock_guard hold(setsLock_);
  objectRecordsBuilt_.store(false, std::memory_order_release);
  setsData_.clear();
  objectRecordMap_.clear();
}

MeshVoxel* DefMeshFile::getVoxel(int32_t index, int32_t /*ignored*/, uint64_t* footprintOut,
                                 const MeshViewObject* view) {
  ErrorCode error;
  MeshVoxel* voxel = getVoxel(index, footprintOut, view, error);
  // A voxel left out for the load budget returns null with an empty error, so the sink hears of
  // real failures alone.
  if (error && errorSink_) errorSink_->voxelLoadFailed(error);
  return voxel;
}

// Returns the current frame's voxel and counts one use, which the caller gives back through
// releaseVoxel. Null means that no use is held: with an empty error for a bad index or a spent
// load budget, with a filled one for a failed load.
MeshVoxel* DefMeshFile::getVoxel(int32_t index, uint64_t* footprintOut, const MeshViewObject* view, ErrorCode& error) {
  error = {};
  VoxelRecord* found = recordAt(currentFrame_, index);
  if (!found) return nullptr;
  VoxelRecord& record = *found;
  uint64_t footprint = 0;
  // The use is counted before the flags are looked at. releaseRecord discards a voxel by an
  // exchange that expects zero users, so from here on that exchange fails and the voxel stays.
  const uint32_t word = record.useWord.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (word & VoxelRecord::kLoaded) {
    if (!(word & VoxelRecord::kActive)) {
      // Loaded without active is a voxel kept after its last release. The caller that raised the
      // count from 0 to 1 wakes it; others spin until the active bit appears, because viewObject
      // is written before that bit is set.
      if ((word & VoxelRecord::kUsers) == 1) {
        // This call brings a kept voxel back.
        MeshVoxel* voxel = record.voxel.load(std::memory_order_acquire);
        footprint = record.footprint.load(std::memory_order_relaxed);
        voxel->viewObject = view;
        record.useWord.fetch_add(VoxelRecord::kActive, std::memory_order_acq_rel);
      } else {
        while (!(record.useWord.load(std::memory_order_acquire) & VoxelRecord::kActive)) std::this_thread::yield();
      }
    }
  } else {
    // Several callers can find the voxel missing at once. The lock lets one load it, and the
    // second look at the loaded bit sends the rest on to use the result, with a footprint of 0.
    std::unique_lock hold(streamLock_);
    if (!(record.useWord.load(std::memory_order_acquire) & VoxelRecord::kLoaded)) {
      ErrorCode inner = stream_.Seek(static_cast<int64_t>(record.blockOffset));
      if (!inner) {
        auto voxel = std::make_unique<MeshVoxel>();
        // The frame and voxel numbers are the way back to the record when the voxel is released by
        // pointer, even after the current frame has changed.
        voxel->frameIndex = currentFrame_;
        voxel->voxelIndex = index;
        voxel->selectionValue = record.selectionValue;
        voxel->setUserData(voxelUserData_);
        voxel->viewObject = view;
        inner = voxel->load(stream_, frameFraction_, &requestedLevel_, &lodFactor_, &viewFlag_, inflation_);
        if (!inner) {
          // Filtering comes before the measurement, so the stored footprint is that of the preview
          // as the masks left it.
          if (record.flags & kVoxelPreview) {
            filterPreviewFaces(voxel.get(), triangleMask_);
            filterPreviewStrands(voxel.get(), hairMask_);
            filterPreviewParticles(voxel.get(), particleMask_);
          }
          footprint = voxel->getMemoryFootprint();
          // Footprint and pointer are stored before the loaded bit. A caller on the path without
          // the lock reads both as soon as it sees that bit, so setting it earlier would hand out
          // a null voxel.
          record.footprint.store(footprint, std::memory_order_relaxed);
          record.voxel.store(voxel.release(), std::memory_order_release);
          record.useWord.fetch_or(VoxelRecord::kLoaded | VoxelRecord::kActive, std::memory_order_acq_rel);
        }
      }
      // No flag was set, so the next call for this voxel tries the load again.
      if (inner) {
        // The record keeps no voxel; the count this call added goes back.
        record.useWord.fetch_sub(1, std::memory_order_acq_rel);
        hold.unlock();
        // Left out for what the load drew before: the budget counts it, and
        // its owner says so once for the file.
        if (inner.getErrorCode(0) == MeshVoxel::kPastLoadBudget) return nullptr;
        ErrorCode::wrap(error, inner, "DefMeshFile::getVoxel", inner.getErrorCode(0),
                        "Error loading voxel %d for mesh file \"%s\"", index, fileName_.c_str());
        return nullptr;
      }
    }
  }
  // The footprint goes to the caller that loaded the voxel or brought it back; callers that join a
  // voxel in use get 0, so adding up the values does not count it twice. After a failure the
  // output is left as it was.
  if (footprintOut) std::atomic_ref(*footprintOut).store(footprint, std::memory_order_release);
  return record.voxel.load(std::memory_order_acquire);
}

// Called once the use word is 0, when another thread may already be loading the same record. The
// exchange therefore clears the pointer only if it is still the old voxel. Taking streamLock_ also
// waits for a primitive count that may be reading the voxel, so the deletion has to come after it.
void DefMeshFile::dropVoxel(VoxelRecord& record, MeshVoxel* voxel) {
  {
    const std::lock_guard hold(streamLock_);
    MeshVoxel* expected = voxel;
    record.voxel.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  delete voxel;
}

void DefMeshFile::releaseVoxel(int32_t index, uint64_t* footprintOut) {
  if (VoxelRecord* found = recordAt(currentFrame_, index)) releaseRecord(*found, footprintOut);
}

// Gives one use back and, when nobody is left, either marks the voxel as kept or deletes it.
// streamLock_ must not be held by the caller, since dropVoxel takes it.
void DefMeshFile::releaseRecord(VoxelRecord& record, uint64_t* footprintOut) {
  // Read while this caller still holds the voxel, so no load can replace it.
  MeshVoxel* voxel = record.voxel.load(std::memory_order_acquire);
  const uint64_t held = record.footprint.load(std::memory_order_relaxed);
  const uint32_t old = record.useWord.fetch_sub(1, std::memory_order_acq_rel);
  // Only the release that takes the count from 1 to 0 reports the footprint; with two users the
  // first gets 0 and the second the stored size.
  const uint64_t footprint = old == (VoxelRecord::kLoaded | VoxelRecord::kActive | 1) ? held : 0;
  // The exchange expects both bits and no users. If another caller has counted in since the
  // subtraction, it fails and the voxel stays as it is.
  uint32_t idle = VoxelRecord::kLoaded | VoxelRecord::kActive;
  if (keepReleased_) {
    record.useWord.compare_exchange_strong(idle, VoxelRecord::kLoaded, std::memory_order_acq_rel);
  } else if (record.useWord.compare_exchange_strong(idle, 0, std::memory_order_acq_rel)) {
    dropVoxel(record, voxel);
  }
  if (footprintOut) *footprintOut = footprint;
}

// Uses the frame stored in the voxel, so a voxel taken before setCurrentFrame still reaches its
// own record. The overload with an index looks in the current frame and would release a different
// one.
void DefMeshFile::releaseVoxel(MeshVoxel* voxel, uint64_t* footprintOut) {
  if (!voxel || frames_.empty()) return;
  const int32_t frame =
      voxel->frameIndex >= 0 && voxel->frameIndex < getNumFrames() ? voxel->frameIndex : currentFrame_;
  if (VoxelRecord* found = recordAt(frame, voxel->voxelIndex)) releaseRecord(*found, footprintOut);
}

void DefMeshFile::setKeepReleased(bool keep) {
  if (keep == keepReleased_) return;
  keepReleased_ = keep;
  if (frames_.empty()) return;
  for (const std::unique_ptr<VoxelRecord>& found : frames_[static_cast<size_t>(currentFrame_)]) {
    if (!found) continue;
    VoxelRecord& record = *found;
    uint32_t kept = VoxelRecord::kLoaded;
    if (keep && record.useWord.compare_exchange_strong(kept, 0, std::memory_order_acq_rel)) {
      dropVoxel(record, record.voxel.load(std::memory_order_acquire));
      continue;
    }
    // The use counted for the length of this step keeps a concurrent release from deleting the
    // voxel while it is being told.
    if (record.useWord.fetch_add(1, std::memory_order_acq_rel) + 1 >= VoxelRecord::kLoaded) {
      if (MeshVoxel* voxel = record.voxel.load(std::memory_order_acquire)) voxel->setKeepReleased(keep);
    }
    record.useWord.fetch_sub(1, std::memory_order_acq_rel);
  }
}

// Stores the value of each box's centre in its record; a box from 2 to 6 along x is judged at 4.
// getVoxel copies the value when it loads, so a voxel already in memory keeps the one it has. A
// null view leaves the stored values alone.
void DefMeshFile::setSelectionValues(const MeshViewObject* view) {
  viewObject_ = view;
  if (frames_.empty() || !view) return;
  for (const std::unique_ptr<VoxelRecord>& record : frames_[static_cast<size_t>(currentFrame_)]) {
    if (!record) continue;
    const float centre[4] = {(record->box[0] + record->box[3]) * 0.5f, (record->box[1] + record->box[4]) * 0.5f,
                             (record->box[2] + record->box[5]) * 0.5f, 0.0f};
    record->selectionValue = view->selectionValue(centre);
  }
}

void DefMeshFile::setVisibilityMask(const MeshBitSet& mask) {
  if (frames_.empty()) return;
  FrameVoxels& voxels = frames_[static_cast<size_t>(currentFrame_)];
  // A mask that does not cover the frame is ignored as a whole. For 10 voxels it needs a bitCount
  // of at least 10 and bytes to match: 2 bytes hold 16 bits and are enough for 10.
  if (mask.bitCount < voxels.size() || mask.bytes.size() * 8 < mask.bitCount) return;
  for (size_t i = 0; i < voxels.size(); ++i) {
    if (!voxels[i]) continue;
    if (mask.test(static_cast<uint32_t>(i))) {
      voxels[i]->flags &= ~kVoxelHidden;
    } else {
      voxels[i]->flags |= kVoxelHidden;
    }
  }
}

// Searches from the last voxel to the first and returns the preview with one use counted, so the
// caller has to release it. The result is also null when the load fails.
MeshVoxel* DefMeshFile::findPreviewVoxel() {
  for (int32_t i = getNumVoxels() - 1; i >= 0; --i) {
    if (getVoxelFlags(i) & kVoxelPreview) return getVoxel(i, nullptr);
  }
  return nullptr;
}

// Without a preview voxel or a filled value channel the output keeps what it had, so the caller
// should set a default first.
void DefMeshFile::getPreviewValue(float* out) {
  if (!out) return;
  MeshVoxel* preview = findPreviewVoxel();
  if (!preview) return;
  if (const MeshChannel* value = preview->getChannel(kPreviewValue); value && value->hasData()) {
    std::memcpy(out, value->data, 4);
  }
  releaseVoxel(preview, nullptr);
}

// The map is built at the first request. The lookup itself takes no lock, so setCurrentFrame,
// which clears the map, must not run at the same time.
MeshObjectRecord DefMeshFile::getObjectRecord(int32_t objectKey) {
  if (!objectRecordsBuilt_.load(std::memory_order_acquire)) buildObjectRecords();
  if (!objectResolver_) return {};
  const auto found = objectRecordMap_.find(objectKey);
  return found == objectRecordMap_.end() ? MeshObjectRecord{} : found->second;
}

void DefMeshFile::buildObjectRecords() {
  // Loading the preview takes streamLock_ while this lock is held; code that holds streamLock_
  // must therefore not wait for setsLock_. The flag is checked again because another thread may
  // have built the records during the wait.
  const std::lock_guard hold(setsLock_);
  if (!objectRecordsBuilt_.load(std::memory_order_acquire)) {
    if (objectResolver_) {
      if (MeshVoxel* preview = findPreviewVoxel()) {
        if (const MeshChannel* sets = preview->getChannel(kSetsData); sets && sets->hasData()) {
          // A malformed payload leaves what it named before the fault.
          (void)setsData_.deserialize(sets->data, sets->payloadSize());
        }
        objectRecordMap_.clear();
        for (const auto& [key, name] : setsData_.objectNames()) {
          objectRecordMap_[key] = objectResolver_->resolveObject(name.c_str());
        }
        releaseVoxel(preview, nullptr);
      }
    }
    // Set even when there was no resolver or preview, so the search is not repeated for every
    // request.
    objectRecordsBuilt_.store(true, std::memory_order_release);
  }
}

// An empty table means no remapping. With the table {3, 1}, index 0 becomes 3, index 1 stays 1,
// and index 5 falls back to 0.
int32_t DefMeshFile::remapIndex(int32_t index) const {
  if (indexRemap_.empty()) return index;
  return index >= 0 && index < static_cast<int32_t>(indexRemap_.size()) ? indexRemap_[static_cast<size_t>(index)] : 0;
}

int32_t DefMeshFile::countVisibleInstances(const int32_t* indices, uint32_t count) const {
  int32_t visible = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Entries that name no record of the frame are no instances.
    const VoxelRecord* instance = record(indices[i]);
    if (instance && !(instance->flags & kVoxelHidden)) ++visible;
  }
  return visible;
}

// Finds the count in the cache, in the loaded voxel or in the file, in that order, and caches what
// it finds. The index must be valid, and the caller must hold streamLock_, because the stream is
// moved and the voxel is read without counting a use.
int32_t DefMeshFile::countPrimitives(int32_t index, int32_t& instancesOut) {
  VoxelRecord& record = *frames_[static_cast<size_t>(currentFrame_)][static_cast<size_t>(index)];
  instancesOut = 0;
  // -1 marks a record not counted yet, so a real count of 0 is cached too.
  if (record.primitiveCount != -1) {
    instancesOut = record.instanceCount;
    return record.primitiveCount;
  }
  bool counted = false;
  const int32_t wanted = primitiveChannel(record.flags, counted);
  if (const MeshVoxel* voxel = record.voxel.load(std::memory_order_acquire);
      voxel && (record.useWord.load(std::memory_order_acquire) & VoxelRecord::kLoaded)) {
    const MeshChannel* primitives = counted ? voxel->getChannel(static_cast<uint16_t>(wanted)) : nullptr;
    record.primitiveCount = primitives ? static_cast<int32_t>(primitives->numElements) : 0;
    if (const MeshChannel* instances = voxel->getChannel(kInstances); instances && instances->hasData()) {
      record.instanceCount = countVisibleInstances(reinterpret_cast<const int32_t*>(instances->data),
                                                   instances->numElements);
    }
    instancesOut = record.instanceCount;
    return record.primitiveCount;
  }
  int32_t count = 0;
  // A failure here returns 0 without caching it, so a later call reads again.
  if (stream_.Seek(static_cast<int64_t>(record.blockOffset)) || stream_.ReadBuffer(&count, 4) || count < 0) return 0;
  std::vector<MeshChannel> headers;
  int32_t primitives = 0;
  bool hasInstances = false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t bytes[kChannelHeaderBytes];
    if (stream_.ReadBuffer(bytes, sizeof bytes)) break;
    headers.push_back(unpackChannelHeader(bytes));
    const MeshChannel& header = headers.back();
    if (header.id == kInstances) {
      hasInstances = true;
      // With the primitive count known, the search can stop at the instance list: the headers
      // gathered so far describe all the payloads that lie before it.
      if (primitives) break;
    }
    if ((header.id == kParticlePositions && (record.flags & kVoxelParticles)) ||
        (header.id == kHairStrandCounts && (record.flags & kVoxelHair)) ||
        (header.id == kTriangles && (record.flags & kVoxelMesh))) {
      primitives = static_cast<int32_t>(header.numElements);
    }
  }
  record.primitiveCount = primitives;
  if (!hasInstances) return primitives;
  // The instance list: pass over the payloads before it, read it.
  if (stream_.Seek(static_cast<int64_t>(record.blockOffset + 4 + kChannelHeaderBytes * static_cast<uint64_t>(count)))) {
    return primitives;
  }
  for (MeshChannel& header : headers) {
    const bool list = header.id == kInstances;
    // The payload is read as 32-bit indices, so a list with another element size is left
    // uncounted.
    if (list && header.elementSize != 4) break;
    if (readChannelData(stream_, header, !list)) break;
    if (list) {
      record.instanceCount = countVisibleInstances(reinterpret_cast<const int32_t*>(header.data), header.numElements);
      header.release();
      break;
    }
  }
  instancesOut = record.instanceCount;
  return primitives;
}

// Sums the primitives of the wanted kinds, counting a voxel once for itself if visible and once
// per visible instance. With 100 triangles and 3 visible instances that is 400, or 300 when the
// voxel itself is hidden. Instance voxels are skipped because their source has counted them
// already.
uint32_t DefMeshFile::getPrimitiveCount(uint32_t kindMask) {
  const std::lock_guard hold(streamLock_);
  uint32_t sum = 0;
  for (int32_t i = 0; i < getNumVoxels(); ++i) {
    const VoxelRecord* found = record(i);
    if (!found) continue;
    const uint32_t flags = found->flags;
    if (!(flags & kindMask) || (flags & (kVoxelHidden | kVoxelHasInstances)) == kVoxelHidden ||
        (flags & kVoxelIsInstance)) {
      continue;
    }
    int32_t instances = 0;
    const uint32_t count = static_cast<uint32_t>(countPrimitives(i, instances));
    sum += static_cast<uint32_t>(instances + ((flags & kVoxelHidden) ? 0 : 1)) * count;
  }
  return sum;
}

// Walks the current frame from its last voxel and stops at the first that settles the question. A
// preview voxel with a velocity channel decides for the whole file, even with a no; other voxels
// can only say yes, by having the channel of their kind.
ErrorCode DefMeshFile::checkHasVelocities(bool& hasVelocities) {
  const char* where = "DefMeshFile::checkHasVelocities";
  const std::lock_guard hold(streamLock_);
  hasVelocities = false;
  const int32_t voxels = getNumVoxels();
  for (int32_t i = voxels - 1; i >= 0; --i) {
    const VoxelRecord& record = *this->record(i);
    if (!(record.flags & (kVoxelMesh | kVoxelPreview | kVoxelHair | kVoxelParticles))) continue;
    ErrorCode error;
    if (ErrorCode inner = stream_.Seek(static_cast<int64_t>(record.blockOffset))) {
      ErrorCode::wrap(error, inner, where, -1, "Cannot seek to the start of the voxel %d of %d!", i, voxels);
      return error;
    }
    int32_t count = 0;
    if (ErrorCode inner = stream_.ReadBuffer(&count, 4)) {
      ErrorCode::wrap(error, inner, where, -2, "Cannot read number of channels for voxel %d of %d!", i, voxels);
      return error;
    }
    // The product is taken in 64 bits and compared with what is left of the file before the buffer
    // is allocated, so a damaged count cannot ask for a huge one.
    if (count < 0 || static_cast<uint64_t>(count) * kChannelHeaderBytes > bytesLeft(stream_)) {
      return ErrorCode(where, -3, "Cannot read channels %d of %d!", i, voxels);
    }
    // All headers are read: the channel-59 walk must pass every one of them.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kChannelHeaderBytes);
    if (count) {
      if (ErrorCode inner = stream_.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()))) {
        ErrorCode::wrap(error, inner, where, -3, "Cannot read channels %d of %d!", i, voxels);
        return error;
      }
    }
    const uint32_t examined = std::min<uint32_t>(static_cast<uint32_t>(count), kVelocityHeaderLimit);
    auto has = [&](uint16_t id) {
      for (uint32_t c = 0; c < examined; ++c) {
        if (unpackChannelHeader(bytes.data() + kChannelHeaderBytes * c).id == id) return true;
      }
      return false;
    };
    if (record.flags & kVoxelPreview) {
      if (!has(kPreviewVelocities)) continue;
      // Payloads follow in header order, so the ones before the velocities have to be passed over
      // to reach them.
      for (uint32_t c = 0; c < examined; ++c) {
        MeshChannel header = unpackChannelHeader(bytes.data() + kChannelHeaderBytes * c);
        const bool wanted = header.id == kPreviewVelocities;
        if (ErrorCode inner = readChannelData(stream_, header, !wanted)) {
          ErrorCode::wrap(error, inner, where, -4, "Cannot read channel data for channel-id: %d of %d of %d!",
                          header.id, i, voxels);
          return error;
        }
        if (!wanted) continue;
        int32_t first = 0;
        // A payload under 4 bytes leaves the value 0, which reads as no velocities.
        if (header.payloadSize() >= 4) std::memcpy(&first, header.data, 4);
        header.release();
        hasVelocities = first != 0;
        return {};
      }
    }
    if (((record.flags & kVoxelMesh) && has(kVelocities)) ||
        ((record.flags & kVoxelParticles) && has(kParticleVectors)) ||
        ((record.flags & kVoxelHair) && has(kHairVectors))) {
      hasVelocities = true;
      return {};
    }
  }
  return {};
}

}  // namespace KUtils
