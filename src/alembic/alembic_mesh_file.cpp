// The Alembic mesh file: options, time range, voxel table and the mesh
// file interface.
#include "alembic/alembic_mesh_file.h"

#include "alembic/alembic_attributes.h"
#include "alembic/alembic_curve_voxels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>

#include "alembic/abc_archive_cache.h"
#include "alembic/abc_samplers.h"
#include "alembic/alembic_mesh_voxel.h"
#include "alembic/alembic_triangles.h"
#include "alembic/channel_name_list.h"
#include "kutils/errors/exception_msg.h"
#include "kutils/threads/memory_tracked.h"
#include "kutils/strings/printable_text.h"

namespace KUtils {

// Reads an Alembic archive into a table of voxels, made from its mesh, curve and point objects,
// and hands out loaded voxels through a reference-counted cache. An init call opens the archive,
// walks its object table and widens the time range by the samples it meets, then appends the
// preview, numbers materials, objects and channels, and fills the sets data. getVoxel turns the
// current frame and a sample code into an archive time and builds under one lock; releaseVoxel
// gives the reference back. The numbering steps feed each other through shared maps and counters,
// so their order matters, and close() resets them before the next open. Loading and releasing may
// run on several threads, while opening and closing hold no lock over the voxel table.
AlembicMeshFile::~AlembicMeshFile() { close(); }

PluginInterface* AlembicMeshFile::getInterface(uint64_t id) const {
  // The const_cast is needed because this const query hands out a mutable interface. Other ids go
  // to the base class.
  if (id == MeshFileHasVelocitiesChannelInterface::kInterfaceId) return const_cast<AlembicMeshFile*>(this);
  return MeshFile::getInterface(id);
}

bool AlembicMeshFile::timeRangeKnown() const {
  // Both values are narrowed to float, where the unknown marker is the largest finite value. An
  // untouched start gives a difference of 0 and fails the test below, while a start of 0 or 100
  // seconds leaves a huge difference and passes.
  const float difference = static_cast<float>(kUnknownStart) - static_cast<float>(startTime_);
  return std::fabs(difference) >= std::max(1e-6f, 1e-6f * std::fabs(difference));
}

int32_t AlembicMeshFile::getNumFrames() const {
  // Without a time range the file has its one frame (the frame formula
  // over the unknown-range markers would overflow).
  if (!timeRangeKnown() || endTime_ < startTime_) return 1;
  // Adding 0.5 before the floor rounds to the nearest frame, and the last + 1 counts both ends: 0
  // to 1 second at 24 frames per second gives floor(24.5) + 1 = 25.
  const double frames = std::floor((endTime_ - startTime_) * frameRate_ + 0.5) + 1;
  // The limit is tested while the value is still a double, because converting one that does not
  // fit an int32_t is undefined.
  return frames >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(frames);
}

void AlembicMeshFile::setLayers(std::vector<std::string> paths) {
  layers_.clear();
  for (std::string& path : paths) {
    // The first of two equal paths stays. The search reads the path before it is moved into the
    // list.
    if (std::find(layers_.begin(), layers_.end(), path) == layers_.end()) layers_.push_back(std::move(path));
  }
}

// The offset depends on the rate and the start time, so both setters recompute it: a start of 2
// seconds at 24 frames per second gives -48. While the range is unknown the old offset stays, as
// the marker times the rate would not fit a float.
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
  // The shutter length is in frames, so dividing by the rate gives seconds: 1 frame at 24 frames
  // per second is 1/24 second.
  return voxels_[static_cast<size_t>(index)]->getBounds(frameTime(), options_.shutterLength / frameRate_);
}

uint32_t AlembicMeshFile::getVoxelFlags(int32_t index) const {
  if (index < 0 || index >= getNumVoxels() || !voxels_[static_cast<size_t>(index)]) return 0;
  return voxels_[static_cast<size_t>(index)]->getKindFlags();
}

// Frames count from the start of the range, so frame 0 is the start time itself. With a start of 1
// second and 24 frames per second, frame 12 lies at 1.5 seconds.
double AlembicMeshFile::frameTime() const {
  return (timeRangeKnown() ? startTime_ : 0.0) + currentFrame_ / frameRate_;
}

// With motion blur the shutter interval is cut into n equal steps and the time is the start of
// step k. Code 0x00040002 means k = 2 of n = 4: at frame 10 with the default shutter (length 1,
// centre 0.5) it opens at frame 10, so the time is start + 10.5 / rate and the step 1 / (4 *
// rate).
std::pair<double, float> AlembicMeshFile::sampleTime(int32_t sampleCode) const {
  const double start = timeRangeKnown() ? startTime_ : 0.0;
  if (options_.motionBlur) {
    const auto code = static_cast<uint32_t>(sampleCode);
    const auto k = static_cast<float>(code & 0xFFFF);
    // A count of zero in the high bits falls back to the file's sample count, raised to at least 1
    // so the divisions by n below stay defined.
    const auto n = static_cast<float>((code >> 16) ? (code >> 16) : static_cast<uint32_t>(std::max(options_.motionSamples, 1)));
    const float length = options_.shutterLength;
    const float open = (options_.shutterCentre + currentFrame_) - 0.5f * length;
    return {start + (static_cast<double>(open) + static_cast<double>(k * length / n)) / frameRate_,
            length / (frameRate_ * n)};
  }
  // Without motion blur the sample code does not change the time, though it is still part of the
  // cache key.
  const float step = 1.0f / frameRate_;
  return {start + static_cast<double>(step * currentFrame_), step};
}

namespace {

constexpr uint32_t kBuilt = 0x80000000u;
// Built without ready marks a voxel kept after its last release; the next getVoxel call sets ready
// again.
constexpr uint32_t kReady = 0x40000000u;
constexpr uint32_t kReferences = 0x3FFFFFFFu;

uint64_t cacheKey(int32_t index, int32_t sampleCode) {
  // Both halves pass through uint32_t so that a negative sample code cannot sign-extend into the
  // index half. Index 3 with code 0x00040002 gives 0x0000000300040002.
  return static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32 | static_cast<uint32_t>(sampleCode);
}

void destroyVoxel(MeshVoxel* voxel) {
  if (!voxel) return;
  // The voxel's data is released by its own call before the object is deleted, so code that frees
  // a cached voxel should come through here.
  voxel->freeData();
  delete voxel;
}

}  // namespace

// Each successful call takes one reference that the caller gives back with releaseVoxel. The
// footprint is non-zero just for the call that built the voxel or brought a kept one back; callers
// that share it get 0, so a sum over the calls counts its memory once.
MeshVoxel* AlembicMeshFile::getVoxel(int32_t index, int32_t sampleCode, uint64_t* footprintOut,
                                     const MeshViewObject* /*view*/) {
  if (footprintOut) *footprintOut = 0;
  if (index < 0 || index >= getNumVoxels() || !voxels_[static_cast<size_t>(index)]) return nullptr;
  const uint64_t key = cacheKey(index, sampleCode);
  CacheEntry* entry = nullptr;
  {
    // The lock covers the lookup only. The entry pointer outlives it because entries are held by
    // unique_ptr, which a rehash does not move, and they leave the map only in clearVoxelCache.
    const SpinReadHold hold(cacheLock_);
    if (const auto found = cache_.find(key); found != cache_.end()) entry = found->second.get();
  }
  if (!entry) {
    const SpinWriteHold hold(cacheLock_);
    // Another thread may have inserted the entry between the two locks, so the slot is looked up
    // again and filled only when empty.
    std::unique_ptr<CacheEntry>& slot = cache_[key];
    if (!slot) slot = std::make_unique<CacheEntry>();
    entry = slot.get();
  }
  // The reference is taken before the state bits are judged. From here on a releasing thread's
  // exchange, which expects a count of zero, fails and leaves the voxel alive.
  const uint32_t old = entry->state.fetch_add(1, std::memory_order_acq_rel);
  const uint32_t state = old + 1;
  if (state & kBuilt) {
    MeshVoxel* voxel = entry->voxel.load(std::memory_order_acquire);
    if (state & kReady) return voxel;
    // The old count tells who revives a kept voxel: the caller that found zero references does it,
    // and those that came after wait for the ready bit.
    if ((old & kReferences) == 0) {
      // Released and kept: back in use without a build.
      if (voxel) {
        if (footprintOut) *footprintOut = voxel->getMemoryFootprint();
        // The user data may have been changed since the voxel was built, so it is set again.
        voxel->setUserData(voxelUserData_);
      }
      // Setting ready comes last, as it lets the waiting threads return the voxel.
      entry->state.fetch_or(kReady, std::memory_order_acq_rel);
      return voxel;
    }
    while (!(entry->state.load(std::memory_order_acquire) & kReady)) std::this_thread::yield();
    return voxel;
  }
  // Builds run one at a time for the whole file, which also guards refusal_, the one slot a build
  // writes its reason to.
  const std::lock_guard build(buildLock_);
  // Threads that asked for the same unbuilt voxel queue on the lock. The first one builds it, and
  // the others find the bit set here and just take the result.
  if (!(entry->state.load(std::memory_order_acquire) & kBuilt)) {
    const auto [time, step] = sampleTime(sampleCode);
    MeshVoxel* voxel = nullptr;
    // Counts too large for memory give no voxel, as unreadable ones do.
    refusal_ = {};
    try {
      // The build may return null after leaving its reason through refuseVoxel. The handlers below
      // turn an exhausted memory or a thrown message into such a reason, so the load ends with a
      // null voxel instead of an exception.
      voxel = voxels_[static_cast<size_t>(index)]->build(index, time, step);
    } catch (const std::bad_alloc&) {
      refusal_ = ErrorCode("AlembicMeshFile::getVoxel", -1, "Out of memory building voxel %d of \"%s\"", index,
                           fileName());
    } catch (const ExceptionMsg& caught) {
      refusal_ = ErrorCode("AlembicMeshFile::getVoxel", -1, "Voxel %d of \"%s\": %s", index, fileName(),
                           printableText(caught.getMessage() ? caught.getMessage() : "").c_str());
    }
    // A null voxel without a reason is not reported.
    if (!voxel && refusal_ && errorSink_) errorSink_->voxelLoadFailed(refusal_);
    if (voxel) {
      // The sample code finds the entry again on release.
      voxel->frameIndex = sampleCode;
      voxel->setUserData(voxelUserData_);
      if (footprintOut) *footprintOut = voxel->getMemoryFootprint();
    }
    // The pointer is stored before the bits are set, so a thread that sees the built bit also sees
    // the pointer. A failed build is stored as null with both bits set: later calls for this key
    // return null without building or reporting again until the cache is cleared.
    entry->voxel.store(voxel, std::memory_order_release);
    entry->state.fetch_or(kBuilt | kReady, std::memory_order_acq_rel);
  }
  return entry->voxel.load(std::memory_order_acquire);
}

// The entry is found through the index and sample code the voxel carries, so neither may be
// changed by whoever holds it.
void AlembicMeshFile::releaseVoxel(MeshVoxel* voxel, uint64_t* footprintOut) {
  if (footprintOut) *footprintOut = 0;
  if (!voxel) return;
  CacheEntry* entry = nullptr;
  {
    const SpinReadHold hold(cacheLock_);
    if (const auto found = cache_.find(cacheKey(voxel->voxelIndex, voxel->frameIndex)); found != cache_.end())
      entry = found->second.get();
  }
  // Not a voxel of this file's cache.
  if (!entry || entry->voxel != voxel) return;
  // The size is read while this call still holds its reference, as another thread may free the
  // voxel right after the count drops.
  const uint64_t bytes = voxel->getMemoryFootprint();
  const uint32_t old = entry->state.fetch_sub(1, std::memory_order_acq_rel);
  // This is the state of a loaded voxel with no references left. If another thread took one since
  // the decrement, the exchange fails and the voxel stays as it is.
  uint32_t expected = kBuilt | kReady;
  if (keepLoadedVoxels_.load(std::memory_order_acquire)) {
    // Dropping only the ready bit keeps the voxel in memory and makes the next getVoxel call go
    // through the revival path, which counts its footprint again.
    entry->state.compare_exchange_strong(expected, kBuilt, std::memory_order_acq_rel);
  } else if (entry->state.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
    destroyVoxel(voxel);
  }
  // The size is reported by the call that dropped the last reference, whose old state was both
  // bits plus a count of 1. That holds for a kept voxel too.
  if (footprintOut) *footprintOut = old == (kBuilt | kReady | 1) ? bytes : 0;
}

uint32_t AlembicMeshFile::getPrimitiveCount(uint32_t kindMask) {
  // The same shutter-open formula as in sampleTime: with the default centre 0.5 and length 1 the
  // shift is 0, and with centre 0 it is half a frame earlier.
  const float frame = currentFrame_ + (options_.motionBlur ? options_.shutterCentre - options_.shutterLength / 2 : 0.0f);
  const double time = (timeRangeKnown() ? startTime_ : 0.0) + frame / frameRate_;
  int64_t total = 0;
  for (const uint32_t kind : {kVoxelMesh, kVoxelHair, kVoxelParticles})
    if (kindMask & kind) total += countPrimitives(*this, kind, time);
  // The sum runs in 64 bits, so large scenes stop at the largest uint32_t instead of wrapping.
  return static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
}

void AlembicMeshFile::setKeepReleased(bool keep) {
  const int32_t flag = keep ? 1 : 0;
  // An unchanged setting returns before the lock is taken and the loaded voxels are visited.
  if (keepLoadedVoxels_.load(std::memory_order_acquire) == flag) return;
  const SpinWriteHold hold(cacheLock_);
  keepLoadedVoxels_.store(flag, std::memory_order_release);
  for (auto& [key, entry] : cache_) {
    // Kept voxels go when the file stops keeping them.
    uint32_t expected = kBuilt;
    // Built with neither ready nor references is exactly a kept voxel. The exchange claims it in
    // one step, so a thread that revives it at the same moment makes this fail.
    if (!keep && entry->state.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
      destroyVoxel(entry->voxel.load());
      continue;
    }
    // The temporary reference stops a concurrent release from freeing the voxel during the call.
    // Read as signed, the state is negative exactly when bit 31, the built bit, is set.
    if (static_cast<int32_t>(entry->state.fetch_add(1, std::memory_order_acq_rel) + 1) < 0)
      if (MeshVoxel* voxel = entry->voxel.load()) voxel->setKeepReleased(keep);
    entry->state.fetch_sub(1, std::memory_order_acq_rel);
  }
}

// Reference counts are not looked at, so a voxel still held by a caller is freed as well. Callers
// must be done with their voxels before close() or the destructor runs. The built bit is tested
// because an entry without it may still hold the address of a freed voxel.
void AlembicMeshFile::clearVoxelCache() {
  const SpinWriteHold hold(cacheLock_);
  for (auto& [key, entry] : cache_)
    if (entry->state.load(std::memory_order_acquire) & kBuilt) destroyVoxel(entry->voxel.load());
  cache_.clear();
}

MeshObjectRecord AlembicMeshFile::getObjectRecord(int32_t key) {
  if (key < 0 || key >= static_cast<int32_t>(objectRecords_.size())) return {};
  return objectRecords_[static_cast<size_t>(key)];
}

int32_t AlembicMeshFile::getMapChannelIndex(const char* name) const {
  // UV sets are searched first, so a name present in both maps gives its UV number.
  const int32_t uv = getMapChannelIndex(name, 0);
  return uv >= 0 ? uv : getMapChannelIndex(name, 1);
}

int32_t AlembicMeshFile::getMapChannelIndex(const char* name, int32_t kind) const {
  // Kind 0 is the UV map and 1 the colour map; another kind, or a null or empty name, gives -1
  // like an unknown name.
  if (!name || !*name || kind < 0 || kind > 1) return -1;
  const auto& map = kind == 0 ? uvChannelMap_ : colourChannelMap_;
  const auto found = map.find(name);
  return found == map.end() ? -1 : found->second;
}

ErrorCode AlembicMeshFile::init(const char* path) {
  // The main file goes first and the layers follow in list order, since later archives win over
  // earlier ones.
  std::vector<CharString> names{CharString(path)};
  for (const std::string& layer : layers_) names.emplace_back(layer.c_str());
  return init(names);
}

ErrorCode AlembicMeshFile::openObjects(const std::vector<CharString>& fileNames, const char* objectPath) {
  static const char* const where = "AlembicMeshFile::init()";
  // Closing first frees the old voxels, which point into the table of the archive that is replaced
  // below, and resets the counters the new numbering starts from.
  close();
  const char* path = fileNames.empty() || !fileNames.front().ptr() ? "" : fileNames.front().ptr();
  name_ = CharString(path);
  archive_ = archiveCache_ ? archiveCache_->acquire(fileNames, coreType_) : openArchive(fileNames, coreType_);
  // An archive that does not open is no error at this level; init looks at the archive afterwards
  // and makes the message.
  if (!archive_ || !archive_->archive.valid()) return {};
  archive_->walkOnce();
  const auto& entries = archive_->tables.entries;
  if (objectPath && *objectPath) {
    const std::string normalised = normalizeObjectPath(objectPath);
    const AbcObjectEntry* found = archive_->tables.find(normalised);
    if (!found) return ErrorCode(where, -1, "Can't find Alembic object \"%s\" in file \"%s\"!", normalised.c_str(), path);
    // The entry found lies inside the table, so the pointer difference is its index and the start
    // of its subtree.
    buildVoxels(static_cast<size_t>(found - entries.data()));
  } else if (entries.empty()) {
    return ErrorCode(where, -1, "Missing root Alembic object in file \"%s\"!", path);
  } else {
    buildVoxels(0);
  }
  // The walk may have moved the start time, so the offset is computed again after it.
  if (timeRangeKnown()) startFrameOffset_ = static_cast<float>(-(frameRate_ * startTime_));
  // Sorting by full name in byte order comes before the preview is added and the voxels are
  // numbered, so the preview stays last and the numbers follow the sorted order.
  if (options_.sortVoxels) {
    std::stable_sort(voxels_.begin(), voxels_.end(), [](const auto& a, const auto& b) {
      const char* x = a->entry && a->entry->fullName.ptr() ? a->entry->fullName.ptr() : "";
      const char* y = b->entry && b->entry->fullName.ptr() ? b->entry->fullName.ptr() : "";
      return std::strcmp(x, y) < 0;
    });
  }
  if (!voxels_.empty()) addVoxel(std::make_unique<AlembicPreview>(*this));
  // The kinds are numbered one after another in table order, meshes before hair before particles.
  // This loop must end before the next one starts, because named channels are numbered from the
  // final count of UV sets.
  for (const uint32_t kind : {kVoxelMesh, kVoxelHair, kVoxelParticles}) numberVoxels(kind);
  for (const uint32_t kind : {kVoxelMesh, kVoxelHair, kVoxelParticles}) collectNamedChannels(kind);
  // The renumbering overwrites values in the channel maps, so it has to run before fillSetsData
  // copies them.
  if ((options_.objectKinds & 0x20) || options_.channelNumberingHook) numberMapChannels();
  fillSetsData();
  return {};
}

ErrorCode AlembicMeshFile::init(const std::vector<CharString>& fileNames, const char* objectPath) {
  static const char* const where = "AlembicMeshFile::init()";
  const DefaultAllocStateScope allocation;
  const CharString first(fileNames.empty() || !fileNames.front().ptr() ? "" : fileNames.front().ptr());
  ErrorCode inner;
  try {
    // A missing object or root already has its full message and is returned as it is, without the
    // wrapping further down.
    if (ErrorCode found = openObjects(fileNames, objectPath)) return found;
    // A file that is there but cannot be read says why.
    if (archive_ && !archive_->archive.valid())
      inner = ErrorCode(where, -1, "%s",
                        archive_->error.ptr() ? printableText(archive_->error.ptr()).c_str() : "the archive does not open");
  } catch (const std::exception& caught) {
    inner = ErrorCode(where, -1, "%s", printableText(caught.what()).c_str());
  }
  // Closing drops the voxels made before the failure, so a failed init leaves an empty table.
  if (inner) {
    close();
    ErrorCode error;
    ErrorCode::wrap(error, inner, where, -1, "Error reading Alembic archive for file \"%s\"!", first.ptr());
    return error;
  }
  // Finding nothing is an error only when meshes, curves and points were all asked for. The
  // default of 15 includes all three bits; with a narrower choice an empty table is a valid
  // result.
  if (voxels_.empty() && (options_.objectKinds & 7) == 7)
    return ErrorCode(where, -2, "File \"%s\" is empty!", first.ptr());
  // With all lists empty the mask is not applied, which leaves the hidden flags as the builds set
  // them.
  if (std::any_of(visibilityLists_.begin(), visibilityLists_.end(), [](const auto& list) { return !list.empty(); }))
    setVisibilityMask(listedVisibility());
  return {};
}

namespace {

// A listed text matches an object's short name, its full path or a path above it: "/a/b" matches
// "/a/b/c" but not "/a/bc". The character after the prefix can be read because an equal path has
// already matched, so the full path is longer there. A lone "/" does not act as a prefix.
bool listedByName(const std::vector<std::string>& names, const AbcObjectEntry& entry) {
  const std::string_view full = entry.fullName.ptr() ? entry.fullName.ptr() : "";
  const std::string_view name = entry.name.ptr() ? entry.name.ptr() : "";
  return std::any_of(names.begin(), names.end(), [&](const std::string& listed) {
    return listed == name || listed == full ||
           (listed.size() > 1 && listed.front() == '/' && full.starts_with(listed) && full[listed.size()] == '/');
  });
}

}  // namespace

MeshBitSet AlembicMeshFile::listedVisibility() const {
  MeshBitSet mask = MeshBitSet::ofSize(static_cast<uint32_t>(voxels_.size()));
  for (size_t i = 0; i < voxels_.size(); ++i) {
    const AlembicVoxel* voxel = voxels_[i].get();
    const uint32_t flags = voxel ? voxel->getKindFlags() : 0;
    // The preview flag is tested first, as a preview takes no list and so keeps its bit whatever
    // other kind flags it has.
    const VoxelVisibilityList* list = flags & kVoxelPreview ? nullptr
                                      : flags & kVoxelMesh  ? &visibilityLists_[0]
                                      : flags & kVoxelHair  ? &visibilityLists_[1]
                                      : flags & kVoxelParticles ? &visibilityLists_[2]
                                                                : nullptr;
    const auto index = static_cast<uint32_t>(i);
    // A voxel without a list, with an empty one or without an archive object to match stays
    // visible.
    if (!list || list->empty() || !voxel->entry) {
      mask.set(index);
      continue;
    }
    // The id an object has in the preview's object table.
    const int32_t id = voxel->objectNumber >= 0 ? voxel->objectNumber : static_cast<int32_t>(i);
    const bool listed = listedByName(list->names, *voxel->entry) ||
                        std::find(list->ids.begin(), list->ids.end(), id) != list->ids.end();
    // An including list shows what it names and an excluding one shows the rest: with ids {2} and
    // include 0, object 2 gets no bit and object 3 does.
    if (listed == (list->include != 0)) mask.set(index);
  }
  return mask;
}

// Only the hidden bit in the table's voxels changes; voxels already loaded into the cache are not
// touched here.
void AlembicMeshFile::setVisibilityMask(const MeshBitSet& mask) {
  const double time = frameTime();
  for (size_t i = 0; i < voxels_.size(); ++i) {
    AlembicVoxel* voxel = voxels_[i].get();
    if (!voxel) continue;
    if (i < mask.bitCount && !mask.test(static_cast<uint32_t>(i))) {
      voxel->kindWord |= kVoxelHidden;
      continue;
    }
    if (!(voxel->kindWord & kVoxelHidden)) continue;
    const bool archiveHides =
        options_.useVisibility && voxel->entry && archive_ && isHiddenAt(*archive_, *voxel->entry, time);
    if (!archiveHides) voxel->kindWord &= ~kVoxelHidden;
  }
}

void AlembicMeshFile::buildVoxels(size_t first) {
  if (!archive_) return;
  const auto& entries = archive_->tables.entries;
  // An entry's descendants follow it directly in the table, so a subtree is one range: entry 4
  // with size 3 covers 4, 5 and 6. The size is raised to 1 so the entry itself is visited. The
  // index must lie inside the table, because it is read before the loop checks anything.
  const size_t end = first + static_cast<size_t>(std::max(entries[first].subtreeSize, 1));
  for (size_t i = first; i < end && i < entries.size(); ++i) buildVoxel(entries[i]);
}

void AlembicMeshFile::numberVoxels(uint32_t kind) {
  for (const auto& voxel : voxels_) {
    const uint32_t flags = voxel->getKindFlags();
    if (!(flags & kind) || (flags & kVoxelPreview)) continue;
    // Instances share the numbers of their source unless instancing is 2, which numbers each of
    // them like a voxel of its own.
    if (!(flags & kVoxelIsInstance) || options_.instancing == 2) {
      voxel->materialIdBase = materialIdTotal_;
      // A mesh takes one material id per face set and at least one: a mesh with three face sets
      // followed by one with none gets bases 0 and 3, and the total becomes 4.
      materialIdTotal_ += kind == kVoxelMesh ? std::max(voxel->getFaceSetCount(), 1) : 1;
      // Object ids start at 1 because the counter is raised before it is used.
      voxel->defaultObjectId = ++numberedVoxels_;
      for (const CharString& name : voxel->sharedData()->uvChannels) {
        if (!name.ptr() || uvChannelMap_.contains(name.ptr())) continue;
        // A UV set's number is its place in the name list, so the map entry is made before the
        // name is appended. A name seen again keeps its first number.
        uvChannelMap_.emplace(name.ptr(), static_cast<int32_t>(uvSetNames_.size()));
        uvSetNames_.push_back(name);
      }
    } else if (voxel->sourceVoxelIndex >= 0 && voxel->sourceVoxelIndex < getNumVoxels()) {
      const AlembicVoxel& source = *voxels_[static_cast<size_t>(voxel->sourceVoxelIndex)];
      voxel->materialIdBase = source.materialIdBase;
      voxel->defaultObjectId = source.defaultObjectId;
    }
  }
}

void AlembicMeshFile::collectNamedChannels(uint32_t kind) {
  const auto uvCount = static_cast<int32_t>(uvSetNames_.size());
  const auto add = [&](const CharString& name) {
    if (!name.ptr() || colourChannelMap_.contains(name.ptr())) return;
    // Colour numbers continue after the UV sets: with two UV sets the first named channel is 2.
    // The count must therefore not change once the first kind has been collected.
    colourChannelMap_.emplace(name.ptr(), uvCount + static_cast<int32_t>(namedChannels_.size()));
    namedChannels_.push_back(name);
  };
  for (const auto& voxel : voxels_) {
    const uint32_t flags = voxel->getKindFlags();
    if (!(flags & kind) || (flags & kVoxelPreview)) continue;
    for (int32_t j = 0; j < voxel->getMapChannelCount(); ++j) add(voxel->getMapChannelName(j));
    // Face sets become channels only when the sample mode is exactly 1 and face sets are in use.
    if (options_.sampleMode == 1 && faceSetMode_ != 0)
      for (int32_t k = 0; k < voxel->getFaceSetCount(); ++k) add(faceSetChannelName(voxel->getFaceSetName(k).ptr()));
  }
}

void AlembicMeshFile::numberMapChannels() {
  ChannelNameList list;
  const bool asWritten = firstMapChannel_ == 1;
  const MeshSetsData* reference = options_.channelNumberingHook.get();
  const auto startsWith = [](const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
  };
  for (int32_t map = 0; map < 2; ++map) {
    const auto& numbers = map == 0 ? uvChannelMap_ : colourChannelMap_;
    for (const CharString& entry : map == 0 ? uvSetNames_ : namedChannels_) {
      const char* name = entry.ptr();
      // This name is left out of the list, so it keeps the number it was given when it was
      // collected.
      if (!name || !*name || std::strcmp(name, "velocity") == 0) continue;
      MeshSetRecord record;
      // A number from the reference wins over every rule based on the name, including the one for
      // "uv" below.
      if (reference && reference->lookupOfType(map, name, record) == 1 && record.index >= 0) {
        list.insert(name, 0, map, record.index, false, asWritten);
        continue;
      }
      if (std::strcmp(name, "uv") == 0) {
        list.insertFront(name, map);
        continue;
      }
      // The first matching prefix decides, so "uv2" is kind 3 in either map. The map itself
      // matters only for names without a known prefix, which get 4 for UV sets and 5 for colours.
      const int32_t kind = startsWith(name, "uv")                                                       ? 3
                           : startsWith(name, "Max Map Channel") || startsWith(name, "Max_Map_Channel") ? 2
                           : startsWith(name, "set:")                                                   ? 6
                           : map == 0                                                                   ? 4
                                                                                                        : 5;
      const auto found = numbers.find(name);
      list.insert(name, kind, map, found == numbers.end() ? -1 : found->second, kind != 6, asWritten);
    }
  }
  // The place in the finished list becomes the channel number. A place without a name is skipped
  // but still counts, so the numbers can have gaps.
  for (size_t i = 0; i < list.entries().size(); ++i) {
    const ChannelNameEntry& entry = list.entries()[i];
    if (entry.name) (entry.mapSelector == 0 ? uvChannelMap_ : colourChannelMap_)[entry.name] = static_cast<int32_t>(i);
  }
}

void AlembicMeshFile::assignShaderSetId(const char* name, int32_t id) {
  MeshSetRecord record;
  // The reference replaces the given id only when its record was set explicitly; a plain match by
  // name is not enough.
  if (const MeshSetsData* reference = options_.channelNumberingHook.get();
      reference && reference->lookupOfType(kObjectNames, name, record) == 1 && record.explicitIndex)
    id = record.index;
  if (id != -1) setsData_.setSetIndex(kObjectNames, name, id);
}

void AlembicMeshFile::fillSetsData() {
  // One counter runs over all kinds. The loops below use the kind order and instance rule of
  // numberVoxels, so shader sets are listed in the order the voxels were numbered.
  int32_t shader = 0;
  for (const uint32_t kind : {kVoxelMesh, kVoxelHair, kVoxelParticles}) {
    for (const auto& voxel : voxels_) {
      const uint32_t flags = voxel->getKindFlags();
      if (!(flags & kind) || (flags & kVoxelPreview) || ((flags & kVoxelIsInstance) && options_.instancing != 2)) continue;
      const CharString& name = !voxel->entry ? CharString() : useFullPaths_ ? voxel->entry->fullName : voxel->entry->name;
      const std::string object = name.ptr() ? name.ptr() : "";
      const bool ids = options_.objectKinds & 0x40;
      if (kind == kVoxelMesh && faceSetMode_ != 0 && voxel->getFaceSetCount() > 0) {
        // One id per face set is expected here, as the loop below reads the list by face-set index
        // without a check.
        const std::vector<int32_t> setIds =
            ids ? faceSetMaterialIds(voxel->sharedData()->faceSetNames, voxel->entry ? voxel->entry->fullName.ptr() : nullptr,
                                     voxel->entry ? voxel->entry->name.ptr() : nullptr, voxel->materialIdBase)
                : std::vector<int32_t>();
        for (int32_t k = 0; k < voxel->getFaceSetCount(); ++k) {
          const CharString set = voxel->getFaceSetName(k);
          // Object "ball" with face set "top" is named "balltop" in mode 1 and "ball/top" in mode
          // 2.
          const std::string name = object + (faceSetMode_ == 2 ? "/" : "") + (set.ptr() ? set.ptr() : "");
          setsData_.setName(kObjectNames, shader++, name.c_str());
          if (ids) assignShaderSetId(name.c_str(), setIds[static_cast<size_t>(k)]);
        }
      } else {
        setsData_.setName(kObjectNames, shader++, object.c_str());
        // With -1 an id is recorded only if the reference has an explicit one for this object.
        if (ids && kind == kVoxelMesh) assignShaderSetId(object.c_str(), -1);
      }
    }
  }
  const auto uvCount = static_cast<int32_t>(uvSetNames_.size());
  // The defaults are added first so that the names below replace them; a UV set without a name is
  // passed over in that loop.
  setsData_.addDefaultUvSetNames(uvCount);
  for (int32_t i = 0; i < uvCount; ++i) {
    const char* name = uvSetNames_[static_cast<size_t>(i)].ptr();
    if (!name || !*name) continue;
    setsData_.setName(kUvSets, i, name);
    // The list position and the channel number can differ after numberMapChannels, so the number
    // is read from the map and not taken from i.
    if (const auto found = uvChannelMap_.find(name); found != uvChannelMap_.end())
      setsData_.setSetIndex(kUvSets, name, found->second);
  }
  setsData_.setCount(kColourSets, static_cast<int32_t>(namedChannels_.size()));
  for (size_t i = 0; i < namedChannels_.size(); ++i) {
    const char* name = namedChannels_[i].ptr();
    setsData_.setName(kColourSets, static_cast<int32_t>(i), name);
    if (const auto found = colourChannelMap_.find(name ? name : ""); found != colourChannelMap_.end())
      setsData_.setSetIndex(kColourSets, name, found->second);
  }
}

void AlembicMeshFile::extendTimeRange(const Alembic::Abc::TimeSamplingPtr& sampling, size_t samples) {
  if (!sampling || samples == 0) return;
  // The unknown markers are the largest start and the smallest end, so the first sampling replaces
  // both. A single sample counts too and widens the range to its time.
  startTime_ = std::min(startTime_, sampling->getSampleTime(0));
  endTime_ = std::max(endTime_, sampling->getSampleTime(static_cast<Alembic::Abc::index_t>(samples) - 1));
  const Alembic::Abc::TimeSamplingType& type = sampling->getTimeSamplingType();
  const double cycle = type.getTimePerCycle();
  // The first regular sampling sets the rate and later ones do not change it. Two samples per
  // cycle of 1/24 second give 48. The cycle must be finite and positive for the division to mean
  // anything.
  if (sampledFrameRate_ == 0.0 && samples > 1 && !type.isAcyclic() && std::isfinite(cycle) && cycle > 0.0) {
    sampledFrameRate_ = type.getNumSamplesPerCycle() / cycle;
  }
}

void AlembicMeshFile::extendTimeRangeByTransforms(AlembicVoxel& voxel, const AbcObjectEntry& entry) {
  const auto& transforms = archive_->tables.transforms;
  for (int32_t at = entry.transformIndex; at >= 0 && at < static_cast<int32_t>(transforms.size());) {
    const AbcTransformObject& transform = transforms[static_cast<size_t>(at)];
    const size_t samples = transform.schema.getNumSamples();
    // One animated transform anywhere up the chain is enough to make the voxel's placement change
    // over time.
    if (samples > 1) voxel.flags &= ~AlembicVoxel::kStaticTransforms;
    extendTimeRange(transform.schema.getTimeSampling(), samples);
    // The walk goes on only to a smaller index, so it ends even if the parent links form a loop.
    at = transform.parentIndex < at ? transform.parentIndex : -1;
  }
}

void AlembicMeshFile::extendTimeRangeByVisibility(const AbcObjectEntry& entry) {
  const auto& records = archive_->tables.visibility;
  for (int32_t at = entry.visibilityIndex; at >= 0 && at < static_cast<int32_t>(records.size());) {
    const AbcVisibilityRecord& record = records[static_cast<size_t>(at)];
    extendTimeRange(record.property.getTimeSampling(), record.property.getNumSamples());
    // As with the transforms, only a smaller parent index is followed, which bounds the walk.
    at = record.parentIndex < at ? record.parentIndex : -1;
  }
}

namespace {

// Serves polygon meshes and subdivision surfaces alike. It returns null for an object that cannot
// be read or whose sample count is out of range, and hands the sampling and count back so the
// caller can widen the time range.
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
  if (voxel->sampleMode == 1) voxel->velocitySource = file.recordOptions().velocitySource;
  // Flags, face sets, channel names and attributes are read only when no source with equal
  // properties exists, which spares an instance the repeated reading.
  if (!source) {
    const auto setFlag = [&voxel](uint32_t flag, bool on) { voxel->flags = on ? voxel->flags | flag : voxel->flags & ~flag; };
    // With fewer than two samples the points cannot move.
    setFlag(AlembicVoxel::kStaticPositions, samples < 2);
    setFlag(AlembicVoxel::kHomogeneousTopology, schema.getTopologyVariance() == Alembic::AbcGeom::kHomogeneousTopology);
    setFlag(AlembicVoxel::kSchemaVelocities, schema.getVelocitiesProperty().valid());
    std::vector<std::string> names;
    schema.getFaceSetNames(names);
    for (const std::string& name : names) voxel->sharedData()->faceSetNames.emplace_back(name.c_str());
    const auto& options = file.recordOptions();
    const Alembic::Abc::ICompoundProperty params = schema.getArbGeomParams();
    registerUvSetNames(*voxel, schema.getPtr(), params);
    registerAttributeNames(*voxel, params);
    readMaterialPaths(*voxel, params);
    readStringAttributes(*voxel, params);
    // With velocity source 2 a mesh of static positions is not searched for velocities and does
    // not get the flag here.
    const bool staticSkip = options.velocitySource == 2 && (voxel->flags & AlembicVoxel::kStaticPositions);
    if (!staticSkip) {
      // The chosen channel name, the schema's own velocities and the known velocity names are
      // tried; one hit sets the flag that checkHasVelocities looks for.
      bool found = hasVelocityAttribute(options.velocityChannelName.ptr(), params) ||
                   schema.getVelocitiesProperty().valid();
      for (const char* name : kVelocityNames) found = found || hasVelocityAttribute(name, params);
      if (found) voxel->flags |= AlembicVoxel::kHasVelocities;
    }
  }
  return voxel;
}

}  // namespace

void AlembicMeshFile::buildVoxel(const AbcObjectEntry& entry) {
  if (entry.kind < kAbcPolyMesh || !entry.object.valid()) return;
  Alembic::Util::Digest digest;
  // The digest covers the object's properties, so two objects with equal data give the same key.
  const bool hasDigest = entry.object.getPropertiesHash(digest);
  const AlembicVoxel* source = nullptr;
  int32_t sourceIndex = -1;
  if (hasDigest) {
    // The map is filled only while instancing is on, so without it no source is found and each
    // object is read in full.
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
  int32_t counter = 0;
  if (entry.kind == kAbcCurves && (options_.objectKinds & 2)) {
    const Alembic::AbcGeom::ICurves curves(entry.object);
    // Curves are counted by their position samples, and an object without one makes no voxel.
    samples = curves.valid() ? curves.getSchema().getPositionsProperty().getNumSamples() : 0;
    if (samples >= 1 && samples <= static_cast<size_t>(kMaxAbcCount)) {
      sampling = curves.getSchema().getTimeSampling();
      voxel = std::make_unique<AlembicHair>(*this, source, curves);
      counter = 1;
    }
  } else if (entry.kind == kAbcPoints && (options_.objectKinds & 4)) {
    const Alembic::AbcGeom::IPoints points(entry.object);
    samples = points.valid() ? points.getSchema().getNumSamples() : 0;
    if (samples >= 1 && samples <= static_cast<size_t>(kMaxAbcCount)) {
      sampling = points.getSchema().getTimeSampling();
      auto particles = std::make_unique<AlembicParticle>(*this, source, points);
      particles->setReadNormals(particleNormals_ != 0);
      voxel = std::move(particles);
      counter = 2;
    }
  }
  if (!voxel) return;
  // The range is widened only after a voxel was made, so skipped objects do not stretch the frame
  // count.
  extendTimeRange(sampling, samples);
  ++walkCounters_[static_cast<size_t>(counter)];
  // The voxel points into the archive's table, so archive_ must stay in place for as long as the
  // voxels do.
  voxel->entry = &entry;
  if (useTransforms_) extendTimeRangeByTransforms(*voxel, entry);
  if (options_.useVisibility) extendTimeRangeByVisibility(entry);
  // The index is taken before the voxel is appended and is the place it will get.
  const auto index = static_cast<int32_t>(voxels_.size());
  if (options_.instancing && hasDigest) {
    if (source) {
      voxel->sourceVoxelIndex = sourceIndex;
      voxel->kindWord |= kVoxelIsInstance;
      // The link is kept on both sides: the instance knows its source's index, and the source
      // lists its instances.
      auto& original = *voxels_[static_cast<size_t>(sourceIndex)];
      original.instances.push_back(index);
      original.kindWord |= kVoxelHasInstances;
    } else {
      // The first object with this digest becomes the source for later ones.
      instanceMap_.emplace(digest, index);
    }
  }
  addVoxel(std::move(voxel));
}

// Resets what an open builds up, cached voxels before the table that built them. Options, layers,
// visibility lists and the archive handle stay, so the same object can be opened again with its
// settings.
void AlembicMeshFile::close() {
  clearVoxelCache();
  voxels_.clear();
  numberedVoxels_ = 0;
  materialIdTotal_ = 0;
  uvSetNames_.clear();
  namedChannels_.clear();
  uvChannelMap_.clear();
  colourChannelMap_.clear();
  setsData_.clear();
  instanceMap_.clear();
  walkCounters_ = {};
  name_ = CharString();
}

int32_t AlembicMeshFile::remapIndex(int32_t index) const {
  // An empty remap leaves indices as they are. Once one is set, an index outside it maps to 0 and
  // not to itself.
  if (indexRemap_.empty()) return index;
  if (index < 0 || index >= static_cast<int32_t>(indexRemap_.size())) return 0;
  return indexRemap_[static_cast<size_t>(index)];
}

ErrorCode AlembicMeshFile::checkHasVelocities(bool& hasVelocities) {
  // One voxel with the flag is enough, and an empty file gives false. The returned code carries no
  // error.
  hasVelocities = std::any_of(voxels_.begin(), voxels_.end(), [](const auto& voxel) {
    return voxel && (voxel->flags & AlembicVoxel::kHasVelocities);
  });
  return {};
}

}  // namespace KUtils
