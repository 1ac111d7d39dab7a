#include "assets/voxel_loading.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "alembic/alembic_reader_params.h"
#include "assets/small_voxel_batch.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/render_log.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/processes/process.h"
#include "kutils/threads/thread_manager.h"
#include "meshfiles/inflation_budget.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_sets_data.h"
#include "meshfiles/mesh_subdivider.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles/refinement_budget.h"

namespace kldx {

namespace {

namespace Id = KUtils::ChannelId;

// Nanoseconds since `start`.
int64_t elapsed(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// The channel when it is there with elements of `elementSize` bytes.
const KUtils::MeshChannel* usable(const KUtils::MeshVoxel& voxel, uint16_t id, uint32_t elementSize) {
  const KUtils::MeshChannel* channel = voxel.getChannel(id);
  return channel && channel->hasData() && channel->elementSize == elementSize ? channel : nullptr;
}

template <class T>
std::vector<T> valuesOf(const KUtils::MeshChannel& channel) {
  std::vector<T> values(channel.payloadSize() / sizeof(T));
  std::memcpy(values.data(), channel.data, values.size() * sizeof(T));
  return values;
}

// Face indices outside the vertex list would make the structure read past
// its vertices: such a stream is refused.
bool indicesFit(const std::vector<int32_t>& indices, size_t vertices) {
  return std::all_of(indices.begin(), indices.end(),
                     [vertices](int32_t i) { return i >= 0 && static_cast<size_t>(i) < vertices; });
}

bool addStream(MeshGeometryDesc& desc, int32_t kind, const KUtils::MeshChannel& vertices,
               const KUtils::MeshChannel& faces) {
  MeshStream stream;
  stream.kind = kind;
  stream.data = valuesOf<KUtils::Vector>(vertices);
  stream.indices = valuesOf<int32_t>(faces);
  if (stream.indices.size() != static_cast<size_t>(desc.triangleCount) * 3 ||
      !indicesFit(stream.indices, stream.data.size())) {
    return false;
  }
  desc.streams.push_back(std::move(stream));
  return true;
}

// Material ids (the third word of each face record, 0 past the records) and
// edge visibility, ten faces of three bits per word; faces past the records
// show all their edges.
void addFaceInfo(MeshGeometryDesc& desc, const KUtils::MeshChannel& info) {
  const std::vector<int32_t> records = valuesOf<int32_t>(info);
  const auto faces = static_cast<size_t>(desc.triangleCount);
  const size_t count = records.size() / 3;
  FaceAttribute materials{FaceMaterialIds, std::vector<int32_t>(faces, 0)};
  FaceAttribute edges{FaceEdgeVisibility, std::vector<int32_t>((faces + 9) / 10, 0)};
  for (size_t k = 0; k < faces; ++k) {
    const uint32_t bits = k < count ? static_cast<uint32_t>(records[k * 3 + 1]) & 7u : 7u;
    if (k < count) materials.values[k] = records[k * 3 + 2];
    auto& word = edges.values[k / 10];
    word = static_cast<int32_t>(static_cast<uint32_t>(word) | bits << (3 * (k % 10)));
  }
  desc.faceAttributes.push_back(std::move(materials));
  desc.faceAttributes.push_back(std::move(edges));
}

// Voxels that carry their object's transform (channel 47, as Alembic
// files give them) have their points in the object's space: the points
// and normals are placed with the transform at the start of the frame.
void placeStreams(const KUtils::MeshVoxel& voxel, MeshGeometryDesc& desc, bool hasNormals) {
  KUtils::Transform placement;
  if (!voxel.getTransform(0.0f, placement) ||
      (placement.m == KUtils::Matrix::identity() && placement.offset == KUtils::Vector{0, 0, 0}))
    return;
  for (KUtils::Vector& p : desc.streams.front().data) p = placement.m * p + placement.offset;
  if (!hasNormals) return;
  // Normals go through the inverse transpose, so that scaling keeps them
  // perpendicular to their faces.
  KUtils::Transform inverse = placement;
  if (!inverse.makeInverse()) return;
  for (KUtils::Vector& n : desc.streams.back().data) {
    const KUtils::Vector placed{dot(inverse.m.c0, n), dot(inverse.m.c1, n), dot(inverse.m.c2, n)};
    const float length = KUtils::length(placed);
    n = length > 0.0f ? placed / length : placed;
  }
}

// The bytes a voxel's channels were inflated to, as its load counts them
// against its file.
uint64_t inflatedBytes(const KUtils::MeshVoxel& voxel) {
  uint64_t bytes = 0;
  for (const KUtils::MeshChannel& channel : voxel.channels())
    if (channel.data) bytes += KUtils::roundUp8(channel.payloadSize());
  return bytes;
}

// Each level makes four triangles of one (Loop) or six (two per quad of a
// triangle's three): a refinement whose counts would pass the 32-bit
// indices of the structures is not made, and the voxel is drawn as read.
bool subdivisionFits(const KUtils::MeshVoxel& voxel, const KUtils::SubdivisionParams& params) {
  const KUtils::MeshChannel* faces = voxel.getChannel(Id::kTriangles);
  if (!faces || params.level <= 0) return false;
  if (KUtils::subdivisionFits(faces->numElements, params.level)) return true;
  logWarning("Voxel %d is too large to subdivide %d times: drawn as it is", voxel.voxelIndex, params.level);
  return false;
}

// The voxel errors of one worker's file: each is logged with the file's
// name and counted, so that a file whose voxels fail is not taken for an
// empty one.
class VoxelFailureLog final : public KUtils::MeshErrorSink {
 public:
  VoxelFailureLog(const std::string& path, VoxelLoadCounters& counters) : path_(path), counters_(counters) {}
  void voxelLoadFailed(const KUtils::ErrorCode& error) override {
    const KUtils::CharString text = error.toString();
    const std::string reason = text.ptr() ? text.ptr() : "";
    logError("Failed to load a voxel of '%s': %s", path_.c_str(), reason.c_str());
    if (counters_.failed == 0) counters_.firstFailure = reason;
    ++counters_.failed;
  }
  // A failure that found no memory to be told: counted all the same.
  void countUntold() noexcept { ++counters_.failed; }
  void voxelWarning(const char* text) override { logWarning("%s: %s", path_.c_str(), text ? text : ""); }

 private:
  const std::string& path_;
  VoxelLoadCounters& counters_;
};

class MultiThreadedLoadVoxels final : public KUtils::MultiThreaded {
 public:
  explicit MultiThreadedLoadVoxels(const VoxelLoadJob& job)
      : job_(job), counters_(static_cast<size_t>(std::max(job.threadCount, 1))) {}

  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    // What the worker cannot start for want of memory (its file, its pool,
    // its batch) fails its share of the load, counted, instead of ending
    // the program from the worker's thread.
    try {
      work(stop, threadIndex);
    } catch (const std::bad_alloc&) {
      VoxelLoadCounters& counters = counters_[threadIndex % counters_.size()];
      // A reason short enough to need no allocation.
      if (counters.failed++ == 0) counters.firstFailure.assign("out of memory");
    }
    return 0;
  }
  const char* getName() const override { return "Proxy voxels"; }

  VoxelLoadCounters total() const {
    VoxelLoadCounters sum;
    for (const VoxelLoadCounters& c : counters_) sum += c;
    return sum;
  }

 private:
  void work(std::atomic<int32_t>* stop, uint32_t threadIndex) {
    const auto t = static_cast<int>(threadIndex);
    std::unique_ptr<KUtils::MeshFile> file = KUtils::newDefaultMeshFile(job_.path.c_str());
    if (!file) {
      logError("[thread %d] newDefaultMeshFile failed for %s", t, job_.path.c_str());
      return;
    }
    if (job_.reader) KUtils::applyReaderSettings(*file, *job_.reader);
    if (const KUtils::ErrorCode error = file->init(job_.path.c_str())) {
      logError("[thread %d] Failed to read proxy file %s (%d)", t, job_.path.c_str(), error.getErrorCode(0));
      return;
    }
    file->setCurrentFrame(job_.frame);
    file->setLodFactor(&job_.refinement.lodFactor);
    // An archive builds its voxels rather than inflating them: only a mesh
    // cache's voxels count against its size.
    VoxelRefinement refinement = job_.refinement;
    if (file->getMeshFileKind() != 1) refinement.inflation = nullptr;
    file->setInflationBudget(refinement.inflation);
    VoxelLoadCounters& counters = counters_[threadIndex % counters_.size()];
    VoxelFailureLog failures(job_.path, counters);
    file->setErrorSink(&failures);
    // One pool for all the voxels this worker subdivides.
    std::unique_ptr<KUtils::ThreadManager> refiners;
    if (job_.refinement.subdivision) refiners.reset(KUtils::newThreadManager());
    const std::vector<VoxelLoadItem>& items = *job_.items;
    SmallVoxelBatch batch;
    // What the memory left cannot hold fails alone, as a voxel the file
    // cannot give does: the voxel, or the small ones gathered with it; the
    // worker goes on. Saying so takes memory too: a failure that cannot be
    // logged is still counted, rather than ending the program from the
    // worker's thread.
    const auto outOfMemory = [&](const char* what, int32_t count) noexcept {
      try {
        failures.voxelLoadFailed(KUtils::ErrorCode("kldx::loadVoxels", -1, what, count));
      } catch (const std::bad_alloc&) {
        failures.countUntold();
      }
    };
    while (!stop || stop->load(std::memory_order_relaxed) == 0) {
      const auto i = static_cast<size_t>(next_.fetch_add(1, std::memory_order_relaxed));
      if (i >= items.size()) break;
      try {
        convertVoxel(items[i], job_.setIds, *job_.maps, *file, counters, refinement, refiners.get(), &batch);
      } catch (const std::bad_alloc&) {
        outOfMemory("Out of memory for voxel %d", items[i].voxel);
        if (const int32_t dropped = batch.discard()) outOfMemory("Out of memory for %d small voxels", dropped);
      }
    }
    try {
      batch.flush();
    } catch (const std::bad_alloc&) {
      outOfMemory("Out of memory for %d small voxels", batch.discard());
    }
  }

  const VoxelLoadJob& job_;
  std::vector<VoxelLoadCounters> counters_;
  std::atomic<int32_t> next_{0};
};

}  // namespace

VoxelLoadCounters& VoxelLoadCounters::operator+=(const VoxelLoadCounters& other) {
  voxels += other.voxels;
  vertices += other.vertices;
  faces += other.faces;
  fetchTime += other.fetchTime;
  geometryTime += other.geometryTime;
  releaseTime += other.releaseTime;
  if (failed == 0) firstFailure = other.firstFailure;
  failed += other.failed;
  return *this;
}

int64_t refinedTrianglesPerLoad() {
  // About the address space a refined triangle takes at the load's peak:
  // the refiner's tables, the refined voxel, the geometry's streams and the
  // structure's build buffers (some 190 bytes of it resident), with room
  // for the peaks of voxels refined side by side on every core (at 512
  // bytes a loaded machine's structure build still ran out of memory).
  constexpr int64_t kBytesPerTriangle = 1024;
  uint64_t bytes = KUtils::getPhysicalMemoryMB() << 20;
  // Under a limit, what the program does not hold yet of it.
  uint64_t pages[6] = {};  // statm: size, resident, shared, text, library, data
  std::ifstream statm("/proc/self/statm");
  for (uint64_t& value : pages) statm >> value;
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  for (const auto& [resource, held] : {std::pair{RLIMIT_DATA, pages[5] * page}, std::pair{RLIMIT_AS, pages[0] * page}}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
    bytes = std::min<uint64_t>(bytes, limit.rlim_cur > held ? limit.rlim_cur - held : 0);
  }
  const auto triangles = static_cast<int64_t>(bytes / 2 / kBytesPerTriangle);
  return std::min<int64_t>(triangles, INT32_MAX / 3);
}

void buildMeshSetMaps(MeshSetMaps& maps, const KUtils::MeshVoxel* voxel) {
  const KUtils::MeshChannel* channel = voxel ? voxel->getChannel(Id::kSetsData) : nullptr;
  if (!channel || !channel->hasData()) return;
  KUtils::DefaultMeshSetsData sets;
  // A set block that does not parse leaves whatever it gave before the fault.
  (void)sets.deserialize(channel->data, channel->payloadSize());
  int32_t base = 0;
  for (const int32_t kind : {KUtils::kUvSets, KUtils::kColourSets}) {
    const int32_t count = sets.getCount(kind);
    for (int32_t j = 0; j < count; ++j) {
      const char* name = sets.getName(kind, j);
      if (!name) continue;
      KUtils::MeshSetRecord record;
      const bool own = sets.lookupOfType(kind, name, record) == 1 && record.explicitIndex;
      maps.channelNames.try_emplace(own ? record.index : base + j, name);
    }
    base += count;
  }
}

bool describeVoxel(const KUtils::MeshVoxel& voxel, int32_t index, int32_t mainMapChannel, const MeshSetMaps& maps,
                   UVSetNames* setIds, MeshGeometryDesc& desc, const KUtils::MeshVoxel* placement) {
  if (!placement) placement = &voxel;
  const KUtils::MeshChannel* positions = usable(voxel, Id::kVertices, 12);
  const KUtils::MeshChannel* faces = usable(voxel, Id::kTriangles, 12);
  if (!positions || !faces || faces->numElements > INT32_MAX) return false;
  char name[32];
  std::snprintf(name, sizeof name, "Voxel %d", index);
  desc.name = name;
  desc.triangleCount = static_cast<int32_t>(faces->numElements);
  if (!addStream(desc, StreamPositions, *positions, *faces)) return false;

  const bool normalsAdded = [&] {
    const KUtils::MeshChannel* normals = usable(voxel, Id::kNormals, 12);
    const KUtils::MeshChannel* normalFaces = normals ? usable(voxel, normals->indexChannelId, 12) : nullptr;
    return normalFaces && addStream(desc, StreamNormals, *normals, *normalFaces);
  }();
  placeStreams(*placement, desc, normalsAdded);
  for (int32_t n = -2; n < Id::kMaxMapChannels; ++n) {
    const KUtils::MeshChannel* vertices = usable(voxel, static_cast<uint16_t>(Id::kMapVertices + n), 12);
    // A map channel indexed by the geometry's triangles has no triangle
    // channel of its own.
    const uint16_t facesId = vertices && vertices->indexChannelId == Id::kTriangles
                                 ? Id::kTriangles
                                 : static_cast<uint16_t>(Id::kMapTriangles + n);
    const KUtils::MeshChannel* mapFaces = usable(voxel, facesId, 12);
    if (!vertices || !mapFaces || !addStream(desc, StreamUVs, *vertices, *mapFaces)) continue;
    MeshStream& stream = desc.streams.back();
    stream.channelIndex = n;
    const auto named = maps.channelNames.find(n);
    stream.name = named == maps.channelNames.end() ? "" : named->second.c_str();
    stream.channelId = named != maps.channelNames.end() && !named->second.empty() && setIds
                           ? setIds->uvSetId(named->second.c_str())
                           : -1;
    stream.defaultUV = n == mainMapChannel;
  }
  // The points' motion over a frame (a velocity channel per point), turned
  // with them.
  if (const KUtils::MeshChannel* velocities = usable(voxel, Id::kVelocities, 12);
      velocities && velocities->numElements == positions->numElements &&
      addStream(desc, StreamVelocities, *velocities, *faces)) {
    KUtils::Transform turn;
    if (placement->getTransform(0.0f, turn))
      for (KUtils::Vector& v : desc.streams.back().data) v = turn.m * v;
  }
  if (const KUtils::MeshChannel* info = usable(voxel, Id::kFaceInfo, 12)) addFaceInfo(desc, *info);
  return true;
}

bool describeHairVoxel(const KUtils::MeshVoxel& voxel, int32_t index, HairGeometryDesc& hair,
                       const KUtils::MeshVoxel* placement) {
  if (!placement) placement = &voxel;
  const KUtils::MeshChannel* points = usable(voxel, Id::kHairVertices, 12);
  const KUtils::MeshChannel* counts = usable(voxel, Id::kHairStrandCounts, 4);
  if (!points || !counts) return false;
  char name[32];
  std::snprintf(name, sizeof name, "Voxel %d", index);
  hair.name = name;
  hair.positions = valuesOf<KUtils::Vector>(*points);
  hair.hair.verticesPerStrand = valuesOf<int32_t>(*counts);
  // Strands follow each other in the points: a count that is negative or
  // reaches past them makes the voxel's strands unusable.
  int64_t reached = 0;
  for (const int32_t n : hair.hair.verticesPerStrand) {
    if (n < 0) return false;
    reached += n;
  }
  if (reached > static_cast<int64_t>(hair.positions.size())) return false;
  hair.hair.strandCount = static_cast<int32_t>(hair.hair.verticesPerStrand.size());
  hair.hair.firstVertex = computeStrandOffsets(hair.hair.verticesPerStrand);
  KUtils::Transform place;
  if (placement->getTransform(0.0f, place))
    for (KUtils::Vector& p : hair.positions) p = place.m * p + place.offset;
  std::vector<float> widths;
  if (const KUtils::MeshChannel* given = usable(voxel, Id::kHairWidths, 4);
      given && given->numElements == points->numElements)
    widths = valuesOf<float>(*given);
  hair.hair.ensureStrandLengths(hair.positions);
  hair.vectors = computeTangents(hair.hair.verticesPerStrand, hair.positions, widths);
  return hair.hair.strandCount > 0;
}

void convertVoxel(const VoxelLoadItem& item, UVSetNames* setIds, const MeshSetMaps& maps,
                  KUtils::MeshInterface& file, VoxelLoadCounters& counters, const VoxelRefinement& refinement,
                  KUtils::ThreadManager* refiners, SmallVoxelBatch* batch) {
  auto start = std::chrono::steady_clock::now();
  KUtils::MeshVoxel* voxel = file.getVoxel(item.voxel, nullptr, refinement.view);
  counters.fetchTime += elapsed(start);
  if (!voxel) return;
  // An instance voxel carries only its placement: its source's geometry is
  // drawn where the instance stands, with the instance's face sets.
  KUtils::MeshVoxel* source = nullptr;
  int32_t faceSetOffset = 0;
  if (const KUtils::MeshChannel* from = usable(*voxel, Id::kInstanceSource, 4)) {
    const int32_t index = valuesOf<int32_t>(*from).front();
    if (index != item.voxel && index >= 0 && index < file.getNumVoxels())
      source = file.getVoxel(index, nullptr, refinement.view);
    if (const KUtils::MeshChannel* offset = usable(*voxel, Id::kInstanceFaceSetOffset, 4))
      faceSetOffset = valuesOf<int32_t>(*offset).front();
  }
  const KUtils::MeshVoxel* geometry = source ? source : voxel;
  // Past what the file's drawn voxels may inflate to, the voxel is not
  // drawn (another copy of a block its entries name again, say).
  if (refinement.inflation && !refinement.inflation->take(inflatedBytes(*geometry))) {
    if (source) file.releaseVoxel(source, nullptr);
    file.releaseVoxel(voxel, nullptr);
    return;
  }
  std::unique_ptr<KUtils::MeshVoxel> refined;
  if (refinement.subdivision && subdivisionFits(*geometry, *refinement.subdivision)) {
    const KUtils::SubdivisionParams& params = *refinement.subdivision;
    // The refinement holds the most it can make of the file's budget while
    // it runs and keeps what it made; past the budget the voxel is drawn
    // as read.
    std::optional<KUtils::RefinementBudget::Share> share =
        refinement.budget ? refinement.budget->take(KUtils::mostRefinedTriangles(
                                geometry->getChannel(Id::kTriangles)->numElements, params.level, params.scheme))
                          : std::nullopt;
    if (share || !refinement.budget) refined = KUtils::subdividedCopy(*geometry, params, refiners);
    if (refined) {
      geometry = refined.get();
      const KUtils::MeshChannel* made = refined->getChannel(Id::kTriangles);
      if (share && made) share->made(made->numElements);
    }
  }
  MeshGeometryDesc desc;
  const bool described = describeVoxel(*geometry, item.voxel, item.mainMapChannel, maps, setIds, desc, voxel);
  if (described && faceSetOffset != 0)
    for (FaceAttribute& attribute : desc.faceAttributes)
      if (attribute.kind == FaceMaterialIds)
        for (int32_t& id : attribute.values)  // a file's offset may be anything: no overflow
          id = static_cast<int32_t>(std::clamp<int64_t>(int64_t{id} + faceSetOffset, INT_MIN, INT_MAX));
  if (described) {
    const auto vertices = static_cast<int64_t>(desc.streams.front().data.size());
    const int32_t faces = desc.triangleCount;
    start = std::chrono::steady_clock::now();
    if (!batch || !batch->take(item.group, desc)) item.group->addMeshGeometry(desc, true, nullptr, nullptr);
    counters.geometryTime += elapsed(start);
    ++counters.voxels;
    counters.vertices += vertices;
    counters.faces += faces;
  } else if (HairGeometryDesc hair; describeHairVoxel(*geometry, item.voxel, hair, voxel)) {
    // Strands go in as the scene's hair does: an empty mesh description
    // carrying the name, and the strands.
    desc = MeshGeometryDesc{};
    desc.name = hair.name;
    start = std::chrono::steady_clock::now();
    const bool added = item.group->addMeshGeometry(desc, true, &hair, nullptr) >= 0;
    counters.geometryTime += elapsed(start);
    if (added) {
      ++counters.voxels;
      counters.vertices += static_cast<int64_t>(hair.positions.size());
    }
  }
  // Released whether it was converted or not: the file keeps nothing it
  // does not need.
  start = std::chrono::steady_clock::now();
  if (source) file.releaseVoxel(source, nullptr);
  file.releaseVoxel(voxel, nullptr);
  counters.releaseTime += elapsed(start);
}

VoxelLoadCounters loadVoxels(const VoxelLoadJob& job, KUtils::ThreadManager* pool) {
  // The file's refinements share one budget across the workers: the
  // voxels the load refines and the objects its archive refines as it
  // builds them.
  std::optional<KUtils::RefinementBudget> own;
  VoxelLoadJob bounded = job;
  if (!job.refinement.budget) {
    own.emplace(job.refinedTriangleLimit);
    bounded.refinement.budget = &*own;
  }
  std::optional<KUtils::MeshFileReaderSettings> reader;
  if (job.reader) {
    reader.emplace(*job.reader);
    reader->refinementBudget = bounded.refinement.budget;
    bounded.reader = &*reader;
  }
  // The file's drawn voxels share one inflation budget, from its size.
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(job.path, unknown);
  const uint64_t fileBytes = unknown ? 0 : size;
  std::optional<KUtils::InflationBudget> inflation;
  if (!job.refinement.inflation) {
    inflation.emplace(KUtils::meshFileInflationBudget(fileBytes));
    bounded.refinement.inflation = &*inflation;
  }
  const KUtils::RefinementBudget& budget = *bounded.refinement.budget;
  // The budget may serve the load's other files: this file's refusals.
  const int32_t refusedBefore = budget.refused();
  MultiThreadedLoadVoxels worker(bounded);
  KUtils::runMultiThreaded(&worker, pool, pool ? std::max(job.threadCount, 1) : 1, nullptr, 0);
  if (const int32_t refused = budget.refused() - refusedBefore; refused > 0)
    logWarning("Refining '%s' would make more than the %lld triangles one load may make: %d of its voxels are "
               "drawn as read",
               job.path.c_str(), static_cast<long long>(budget.limit()), refused);
  VoxelLoadCounters total = worker.total();
  if (const KUtils::InflationBudget& drawn = *bounded.refinement.inflation; drawn.refused() > 0) {
    char reason[256];
    std::snprintf(reason, sizeof reason, "%d of its voxels are left out: together they inflate to more than the %llu "
                  "bytes a file of %llu bytes may hold", drawn.refused(),
                  static_cast<unsigned long long>(drawn.limit()), static_cast<unsigned long long>(fileBytes));
    logError("Failed to load a voxel of '%s': %s", job.path.c_str(), reason);
    if (total.failed == 0) total.firstFailure = reason;
    total.failed += drawn.refused();
  }
  return total;
}

}  // namespace kldx
