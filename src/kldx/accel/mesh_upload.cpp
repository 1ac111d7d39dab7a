#include "kldx/accel/mesh_upload.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/tables/half_float.h"
#include "kldx/render_log.h"
#include "kutils/storage/uninitialized_allocator.h"

namespace kldx {

namespace {

bool indicesInside(const std::vector<int32_t>& indices, size_t valueCount) {
  for (const int32_t i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= valueCount) return false;
  }
  return true;
}

// One stream's contribution to a vertex.
struct AttributeEntry {
  const MeshStream* stream = nullptr;      // positions, normals, UVs
  const MeshColourStream* colour = nullptr;
  int components = 0;
  int64_t faceOffset = 0;  // 0, or 3T for the second triple of a UV stream
  int slot = -1;           // data channel, or -1 when interleaved
  int slotOffset = 0;

  int32_t indexAt(int64_t corner) const {
    const auto& indices = stream ? stream->indices : colour->indices;
    return indices[static_cast<size_t>(corner + faceOffset)];
  }
  void appendValues(int32_t index, float* out) const {
    if (colour) {
      std::memcpy(out, colour->data[static_cast<size_t>(index)].data(), sizeof(float) * 4);
      return;
    }
    const KUtils::Vector& v = stream->data[static_cast<size_t>(index)];
    const float values[3] = {v.x, v.y, v.z};
    std::memcpy(out, values, sizeof(float) * static_cast<size_t>(components));
  }
};

uint32_t positionHash(const KUtils::Vector& p) {
  return std::rotl(std::bit_cast<uint32_t>(p.z), 11) ^ std::rotl(std::bit_cast<uint32_t>(p.y), 21) ^
         std::bit_cast<uint32_t>(p.x);
}

// Lists up to one grain long are handled without the thread pool's set-up.
constexpr size_t kGrain = 65536;

// From kOverlappedFaces faces on, a mesh's components are found beside its
// weld; from kSlicedFaces on, its vertices are also numbered in slices of
// corners on the thread pool (on smaller meshes the hand-offs cost more
// than they save).
constexpr size_t kOverlappedFaces = 32768;
constexpr size_t kSlicedFaces = 131072;
constexpr size_t kNumberingSlice = 32768;  // corners

// The weld's work on the thread pool runs in task groups of its own,
// isolated from the caller's: a cancelled group (by an exception beside the
// weld, in the component search or in the caller's other work) ends its
// loops early without an exception, and the weld would go on reading lists
// they left unwritten and publish them. Its tasks compute in the caller's
// floating-point mode, wherever they run.
constexpr auto kOwnGroup = tbb::task_group_context::isolated;
constexpr auto kCallersMode = tbb::task_group_context::fp_settings;

// `body` over [0, n) in grains, on the thread pool when there is more than
// one.
template <class Body>
void overGrains(size_t n, const Body& body) {
  const tbb::blocked_range<size_t> all(0, n, kGrain);
  if (n <= kGrain) {
    body(all);
  } else {
    tbb::task_group_context group(kOwnGroup, kCallersMode);
    tbb::parallel_for(all, body, tbb::auto_partitioner(), group);
  }
}

template <class T, class Allocator>
void uploadList(BLASGeometry& geometry, int slot, const std::vector<RenderDevice*>& devices,
                const std::vector<T, Allocator>& values, int32_t stride) {
  const size_t count = values.size() * sizeof(T) / static_cast<size_t>(stride);
  GeometryBufferSet& set = geometry.sets[static_cast<size_t>(slot)];
  if (count == 0 || count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    set.empty(stride);
    return;
  }
  uploadGeometryBuffer(set, devices, values.data(), static_cast<int32_t>(count), stride,
                       geometry.name, geometrySlotSuffix(slot), false);
}

// A welded list written where it is uploaded: into the first device's
// mapped upload buffer of its slot, so that a large mesh's lists are neither
// held twice nor copied; into memory of its own where there is no such
// buffer (no device, or one that could not be made or mapped). Closing
// fills every other buffer of the slot from it, as the upload of the
// finished list would have (a buffer that could not be mapped is tried
// once more that way, and reports its failure there).
template <class T>
class UploadTarget {
 public:
  UploadTarget() = default;
  UploadTarget(const UploadTarget&) = delete;
  UploadTarget& operator=(const UploadTarget&) = delete;
  // A target left open (its list not written whole: an exception came
  // first) publishes nothing; its slot is emptied.
  ~UploadTarget() {
    if (!set_) return;
    if (mapped_) mapped_->Unmap(0, nullptr);
    set_->empty(stride_);
  }

  // Makes the slot's buffers for `count` values in elements of `stride`
  // bytes (an empty or oversized list empties the set, as its upload
  // would) and returns where the values go.
  T* open(BLASGeometry& geometry, int slot, const std::vector<RenderDevice*>& devices, size_t count,
          int32_t stride) {
    close();
    set_ = &geometry.sets[static_cast<size_t>(slot)];
    stride_ = stride;
    const size_t elements = count * sizeof(T) / static_cast<size_t>(stride);
    if (elements == 0 || elements > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      set_->empty(stride);
    } else {
      uploadGeometryBuffer(*set_, devices, nullptr, static_cast<int32_t>(elements), stride, geometry.name,
                           geometrySlotSuffix(slot), false);
      mapped_ = set_->uploadResource(0);
      void* bytes = nullptr;
      // Read back as well: the perimeter, the seams and the other devices'
      // copies take what is written.
      if (mapped_ && SUCCEEDED(mapped_->Map(0, nullptr, &bytes))) {
        data_ = reinterpret_cast<T*>(static_cast<uint8_t*>(bytes) + set_->uploadOffset(0));
      } else {
        mapped_ = nullptr;
      }
    }
    if (!data_) {
      own_.resize(count);
      data_ = own_.data();
    }
    return data_;
  }
  // The values written so far (the upload buffer is CPU memory here).
  const T* data() const { return data_; }

  void close() {
    if (!set_) return;
    for (size_t i = 0; i < set_->entries.size(); ++i) {
      const GpuBufferRef& other = set_->entries[i].upload;
      // The first device's copy, when mapped, holds the values already.
      if (other && other->resource && !(i == 0 && mapped_)) {
        fillGpuBuffer(*other.get(), data_, static_cast<size_t>(set_->byteSize));
      }
    }
    if (mapped_) mapped_->Unmap(0, nullptr);
    set_ = nullptr;
    mapped_ = nullptr;
    data_ = nullptr;
  }

 private:
  GeometryBufferSet* set_ = nullptr;
  int32_t stride_ = 0;
  ID3D12Resource* mapped_ = nullptr;
  T* data_ = nullptr;
  std::vector<T, KUtils::UninitializedAllocator<T>> own_;
};

// The welding state: the attribute list and what the pass builds.
class MeshWelder {
 public:
  MeshWelder(BLASGeometry& geometry, const MeshGeometryDesc& mesh, const std::vector<RenderDevice*>& devices)
      : g_(geometry), mesh_(mesh), devices_(devices), faces_(mesh.triangleCount) {}

  void run();

 private:
  void chooseStreams();
  void chooseUVs();
  void chooseColours();
  int32_t addDataChannel(uint32_t channelIndex, int32_t channelId, int components);
  void prepareSubdivision();
  // Lists the kept faces, their ids and their edge links.
  void keepFaces();
  // Numbers and writes the vertices of the kept faces.
  void weld();
  // Links the edges of source face `face`, kept as triangle `kept`.
  void linkEdges(int64_t face, int64_t kept);
  // The source face of kept triangle `t`.
  int64_t faceOf(size_t t) const { return keptFaces_.empty() ? static_cast<int64_t>(t) : keptFaces_[t]; }
  // The source corner of kept corner `k` (the kept faces' corners in order).
  int64_t cornerOf(size_t k) const { return 3 * faceOf(k / 3) + static_cast<int64_t>(k % 3); }
  // Whether two corners that name the same position name the same index in
  // every other stream.
  bool sameTuple(int64_t a, int64_t b) const;
  // The position of kept corner `k`.
  size_t positionOf(size_t k) const { return static_cast<size_t>(entries_[0].indexAt(cornerOf(k))); }
  // Source corner `corner`'s indices, one per stream, as a key.
  void tupleKey(int64_t corner, std::string& key) const;
  // Numbers the vertices of the kept corners: a new one for each new tuple
  // of indices, in the order of the corners that first name it.
  void numberVertices();
  void numberInOrder(uint32_t* indices);
  void numberInSlices(uint32_t* indices);
  // Fills the vertices' values and per-vertex lists once all are numbered.
  void writeVertices();
  void connectComponents();
  void makeVelocities();
  void uploadElementPairs();

  BLASGeometry& g_;
  const MeshGeometryDesc& mesh_;
  const std::vector<RenderDevice*>& devices_;
  const int64_t faces_;
  const MeshStream* positions_ = nullptr;
  std::vector<AttributeEntry> entries_;
  int uvEntry_ = -1;
  bool normals_ = false;
  const std::vector<int32_t>* materialIds_ = nullptr;
  bool twoIds_ = false;
  std::vector<int32_t> faceIds_;
  std::vector<int32_t> secondFaceIds_;

  // The welded lists: written whole before they are read, so never zeroed.
  UploadTarget<float> vertices_;
  std::vector<int64_t, KUtils::UninitializedAllocator<int64_t>> vertexCorners_;  // per vertex, the corner that made it
  UploadTarget<uint32_t> indices_;
  // The kept triangles' source faces; empty when every face is kept (the
  // usual case, which then needs no list).
  std::vector<int32_t> keptFaces_;
  size_t keptCount_ = 0;
  std::array<UploadTarget<float>, kMaxDataChannels> channels_;

  std::vector<int32_t> neighbours_;
  std::vector<int32_t> firstUV_;  // per position, the first UV index seen
  std::unordered_map<uint64_t, uint32_t> openEdges_;

  UploadTarget<int32_t> components_;
  std::vector<uint16_t> halves_;  // three per vertex
};

void MeshWelder::chooseStreams() {
  for (const MeshStream& s : mesh_.streams) {
    if (s.kind == StreamPositions) {
      positions_ = &s;
      break;
    }
  }
  entries_.push_back({positions_, nullptr, 3});

  for (const FaceAttribute& a : mesh_.faceAttributes) {
    if (a.kind != FaceMaterialIds) continue;
    const auto n = static_cast<int64_t>(a.values.size());
    if (n == faces_ || n == 2 * faces_) {
      materialIds_ = &a.values;
      twoIds_ = n == 2 * faces_;
    }
    break;
  }
  int32_t uniform = 0;
  if (materialIds_) {
    bool first = true;
    for (const int32_t id : *materialIds_) {
      if (id < 0) continue;
      if (first) {
        uniform = id;
        first = false;
      } else if (id != uniform) {
        uniform = twoIds_ ? -2 : -1;
        break;
      }
    }
  }
  g_.constants.materialId = uniform;

  for (const MeshStream& s : mesh_.streams) {
    if (s.kind != StreamNormals) continue;
    if (isValidChannelFaceList(s, faces_)) {
      normals_ = true;
      g_.constants.hasNormal = 1;
      entries_.push_back({&s, nullptr, 3});
    } else {
      logWarning("Invalid normals provided for mesh '%s', they will be ignored !", nameText(mesh_.name));
    }
    break;
  }
  chooseUVs();
  chooseColours();

  int floats = 0;
  for (const AttributeEntry& e : entries_) {
    if (e.slot < 0) floats += e.components;
  }
  g_.constants.floatsPerVertex = floats;
  g_.bytesPerVertex = 4 * floats;
}

void MeshWelder::chooseUVs() {
  std::vector<const MeshStream*> valid;
  for (const MeshStream& s : mesh_.streams) {
    if (s.kind != StreamUVs) continue;
    const auto count = static_cast<int64_t>(s.indices.size());
    if (!s.data.empty() && (count == 3 * faces_ || count == 6 * faces_) && indicesInside(s.indices, s.data.size())) {
      valid.push_back(&s);
    } else {
      logWarning("Invalid UVs (idx : %d, name : '%s') provided for mesh '%s', they will be ignored !", s.channelIndex,
                 nameText(s.name), nameText(mesh_.name));
    }
  }
  if (valid.empty()) return;
  const MeshStream* first = valid.front();
  for (const MeshStream* s : valid) {
    if (s->defaultUV) {
      first = s;
      break;
    }
  }
  for (const MeshStream* s : valid) {
    int components = 2;
    for (const KUtils::Vector& v : s->data) {
      if (std::fabs(v.z) > 1e-12f) {
        components = 3;
        break;
      }
    }
    const int multiplier = static_cast<int64_t>(s->indices.size()) == 6 * faces_ ? 2 : 1;
    if (s == first) {
      g_.constants.uvMultiplier = multiplier;
      g_.constants.uvComponents = components;
      g_.constants.uvChannelId = s->channelId;
      uvEntry_ = static_cast<int>(entries_.size());
      entries_.push_back({s, nullptr, components});
      if (multiplier == 2) entries_.push_back({s, nullptr, components, 3 * faces_});
      continue;
    }
    const bool special = g_.updateMode == 2;
    const bool second = special && (s->channelIndex == -2 || s->channelIndex == 2147483645);
    if (second) components = 1;
    const int32_t slot = addDataChannel(static_cast<uint32_t>(s->channelIndex), s->channelId, multiplier * components);
    if (slot < 0) {
      logWarning(
          "UV channel (idx : %d, name : '%s') in mesh '%s' dropped because the maximum number (%d) of supported UV "
          "channels was already reached !",
          s->channelIndex, nameText(s->name), nameText(mesh_.name), kMaxDataChannels);
      continue;
    }
    if (special && s->channelIndex == 0) {
      g_.constants.specialChannelKind = 3;
      g_.constants.specialChannelSlot = slot;
    }
    if (second) {
      g_.constants.specialChannelKind = 3;
      g_.constants.secondSpecialSlot = slot;
    }
    entries_.push_back({s, nullptr, components, 0, slot, 0});
    if (multiplier == 2) entries_.push_back({s, nullptr, components, 3 * faces_, slot, components});
  }
}

void MeshWelder::chooseColours() {
  for (const MeshColourStream& c : mesh_.colourStreams) {
    if (c.kind != StreamVertexColours) continue;
    if (c.data.empty() || static_cast<int64_t>(c.indices.size()) != 3 * faces_ ||
        !indicesInside(c.indices, c.data.size())) {
      logWarning("Invalid Vertex Colors provided for mesh '%s', they will be ignored !", nameText(mesh_.name));
      return;
    }
    const int32_t slot = addDataChannel(kVertexColourChannel, -1, 4);
    if (slot < 0) {
      logWarning(
          "Vertex color data in mesh '%s' dropped because the maximum number (%d) of supported data channels was "
          "already reached!",
          nameText(mesh_.name), kMaxDataChannels);
      return;
    }
    g_.constants.specialChannelKind = 4;
    g_.constants.specialChannelSlot = slot;
    entries_.push_back({nullptr, &c, 4, 0, slot, 0});
    return;
  }
}

int32_t MeshWelder::addDataChannel(uint32_t channelIndex, int32_t channelId, int components) {
  const int32_t slot = g_.constants.dataChannelCount;
  if (slot >= kMaxDataChannels) return -1;
  g_.constants.channels[slot] = {channelIndex, channelId, components, 0};
  ++g_.constants.dataChannelCount;
  return slot;
}

void MeshWelder::prepareSubdivision() {
  const int32_t level = g_.constants.subdivisionLevel;
  if (level == 0) return;
  if (!subdivisionFits(faces_, level) || faces_ >= kMaxNeighbourFaces) {
    // Past 2^29 faces a neighbour word cannot name the face: no refinement
    // data rather than corrupt links.
    if (!subdivisionFits(faces_, level)) g_.constants.subdivisionLevel = 0;
    logWarning("Skipping subdivision for object '%s' which is too large.", nameText(mesh_.name));
    return;
  }
  neighbours_.assign(static_cast<size_t>(3 * faces_), -1);
  if (uvEntry_ >= 0) firstUV_.assign(positions_->data.size(), -1);
}

void MeshWelder::linkEdges(int64_t face, int64_t kept) {
  const auto& p = positions_->indices;
  const int32_t corners[3] = {p[static_cast<size_t>(3 * face)], p[static_cast<size_t>(3 * face + 1)],
                              p[static_cast<size_t>(3 * face + 2)]};
  if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) return;
  for (uint32_t j = 0; j < 3; ++j) {
    const int32_t start = corners[j];
    const int32_t end = corners[(j + 1) % 3];
    uint32_t seam = 0;
    if (uvEntry_ >= 0) {
      const int32_t uv = entries_[static_cast<size_t>(uvEntry_)].indexAt(3 * face + j);
      int32_t& seen = firstUV_[static_cast<size_t>(start)];
      if (seen == -1) {
        seen = uv;
      } else if (seen != uv) {
        seam = kSeamBit;
      }
    }
    const uint32_t a = positionHash(positions_->data[static_cast<size_t>(start)]);
    const uint32_t b = positionHash(positions_->data[static_cast<size_t>(end)]);
    const uint64_t key = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    const uint32_t value = seam | (j << 30) | static_cast<uint32_t>(kept);
    const auto found = openEdges_.find(key);
    if (found == openEdges_.end()) {
      openEdges_.emplace(key, value);
      continue;
    }
    const uint32_t stored = found->second;
    neighbours_[static_cast<size_t>(3 * kept + j)] = static_cast<int32_t>(stored | seam);
    const uint64_t storedFace = stored & 0x1FFFFFFFu;
    neighbours_[static_cast<size_t>(3 * storedFace + (stored >> 30))] = static_cast<int32_t>(value);
    openEdges_.erase(found);
  }
}

bool MeshWelder::sameTuple(int64_t a, int64_t b) const {
  return std::all_of(entries_.begin() + 1, entries_.end(),
                     [a, b](const AttributeEntry& e) { return e.indexAt(a) == e.indexAt(b); });
}

void MeshWelder::tupleKey(int64_t corner, std::string& key) const {
  key.resize(entries_.size() * sizeof(int32_t));
  for (size_t e = 0; e < entries_.size(); ++e) {
    const int32_t index = entries_[e].indexAt(corner);
    std::memcpy(key.data() + e * sizeof(int32_t), &index, sizeof(int32_t));
  }
}

void MeshWelder::numberVertices() {
  const size_t corners = 3 * keptCount_;
  uint32_t* const indices = indices_.open(g_, SlotTriangles, devices_, corners, 4);
  // The sliced form marks numbered positions with the top bit of a corner.
  if (keptCount_ >= kSlicedFaces && corners < (size_t{1} << 31)) {
    numberInSlices(indices);
  } else {
    numberInOrder(indices);
  }
}

void MeshWelder::numberInOrder(uint32_t* indices) {
  // One pass in corner order: a corner usually takes the vertex of the
  // first corner at its position, found in a per-position table; the others
  // (seams, split normals) are matched by their whole tuple.
  const size_t corners = 3 * keptCount_;
  constexpr auto kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> atPosition(positions_->data.size(), kNone);
  vertexCorners_.reserve(std::min(corners, atPosition.size()));
  std::unordered_map<std::string, uint32_t> tuples;
  std::string key;
  for (size_t k = 0; k < corners; ++k) {
    const int64_t corner = cornerOf(k);
    uint32_t& first = atPosition[positionOf(k)];
    const auto next = static_cast<uint32_t>(vertexCorners_.size());
    uint32_t vertex = first;
    if (first == kNone) {
      vertex = first = next;
    } else if (!sameTuple(corner, vertexCorners_[first])) {
      tupleKey(corner, key);
      vertex = tuples.try_emplace(key, next).first->second;
    }
    if (vertex == next) vertexCorners_.push_back(corner);
    indices[k] = vertex;
  }
}

void MeshWelder::numberInSlices(uint32_t* indices) {
  // The numbers the pass in order gives, found in slices of corners on the
  // thread pool: a vertex is made by the first corner of its tuple, and is
  // numbered by how many such corners come before it. First each position's
  // least corner (an atomic minimum); then per slice the corners that are
  // their position's first and those whose tuple differs from their
  // position's first corner's (seams, split normals), whose own first
  // corners are found in one pass over them in order; the makers' numbers
  // follow from the counts per slice, and every other corner takes its
  // maker's number.
  const size_t corners = 3 * keptCount_;
  const size_t slices = (corners + kNumberingSlice - 1) / kNumberingSlice;
  const auto overSlices = [&](const auto& body) {
    tbb::task_group_context group(kOwnGroup, kCallersMode);
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, slices, 1),
        [&](const tbb::blocked_range<size_t>& r) {
          for (size_t s = r.begin(); s < r.end(); ++s) {
            body(s, s * kNumberingSlice, std::min(corners, (s + 1) * kNumberingSlice));
          }
        },
        tbb::simple_partitioner(), group);
  };
  constexpr auto kNone = std::numeric_limits<uint32_t>::max();
  // Per position its first corner; once numbered, its vertex with the top
  // bit set, which no corner has.
  constexpr uint32_t kNumbered = uint32_t{1} << 31;
  std::vector<uint32_t> first(positions_->data.size(), kNone);
  overSlices([&](size_t, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      std::atomic_ref<uint32_t> slot(first[positionOf(k)]);
      uint32_t seen = slot.load(std::memory_order_relaxed);
      while (k < seen && !slot.compare_exchange_weak(seen, static_cast<uint32_t>(k), std::memory_order_relaxed)) {
      }
    }
  });

  // A corner whose tuple differs from its position's first corner's, with
  // the first corner of its own tuple.
  struct Seam {
    uint32_t corner;
    uint32_t maker;
  };
  std::vector<std::vector<Seam>> seams(slices);
  std::vector<uint32_t> makers(slices);  // per slice, then the first vertex it makes
  overSlices([&](size_t s, size_t begin, size_t end) {
    uint32_t count = 0;
    for (size_t k = begin; k < end; ++k) {
      const uint32_t f = first[positionOf(k)];
      if (f == k) {
        ++count;
      } else if (!sameTuple(cornerOf(k), cornerOf(f))) {
        seams[s].push_back({static_cast<uint32_t>(k), 0});
      }
    }
    makers[s] = count;
  });
  std::unordered_map<std::string, uint32_t> tuples;
  std::string key;
  for (size_t s = 0; s < slices; ++s) {
    for (Seam& seam : seams[s]) {
      tupleKey(cornerOf(seam.corner), key);
      seam.maker = tuples.try_emplace(key, seam.corner).first->second;
      if (seam.maker == seam.corner) ++makers[s];
    }
  }
  uint32_t total = 0;
  for (uint32_t& m : makers) total += std::exchange(m, total);
  vertexCorners_.resize(total);

  // Each corner's maker: its position's first corner, or for a seam the
  // first corner of its tuple, taken from the slice's seams in turn.
  struct SliceWalk {
    const std::vector<Seam>& seams;
    size_t next = 0;
    // The seam record of corner `k` when it is one; corners come in order.
    const Seam* seamAt(size_t k) {
      if (next < seams.size() && seams[next].corner == k) return &seams[next++];
      return nullptr;
    }
  };
  overSlices([&](size_t s, size_t begin, size_t end) {
    uint32_t vertex = makers[s];
    SliceWalk walk{seams[s]};
    for (size_t k = begin; k < end; ++k) {
      std::atomic_ref<uint32_t> slot(first[positionOf(k)]);
      const Seam* seam = walk.seamAt(k);
      if (seam ? seam->maker == k : slot.load(std::memory_order_relaxed) == k) {
        if (seam) {
          indices[k] = vertex;
        } else {
          slot.store(vertex | kNumbered, std::memory_order_relaxed);
        }
        vertexCorners_[vertex++] = cornerOf(k);
      }
    }
  });
  overSlices([&](size_t s, size_t begin, size_t end) {
    SliceWalk walk{seams[s]};
    for (size_t k = begin; k < end; ++k) {
      const Seam* seam = walk.seamAt(k);
      if (!seam) {
        indices[k] = first[positionOf(k)] & ~kNumbered;
      } else if (seam->maker != k) {
        indices[k] = indices[seam->maker];
      }
    }
  });
}

void MeshWelder::writeVertices() {
  const auto count = vertexCorners_.size();
  const auto floats = static_cast<size_t>(g_.constants.floatsPerVertex);
  float* const vertices = vertices_.open(g_, SlotVertices, devices_, count * floats, 4);
  std::array<float*, kMaxDataChannels> channels{};
  for (int k = 0; k < g_.constants.dataChannelCount; ++k) {
    const auto stride = static_cast<size_t>(g_.constants.channels[k].components);
    channels[static_cast<size_t>(k)] =
        channels_[static_cast<size_t>(k)].open(g_, SlotFirstDataChannel + k, devices_, count * stride, 4);
  }
  const size_t cpuBase = g_.cpuPositions.size();
  if (mesh_.keepCpuPositions) g_.cpuPositions.resize(cpuBase + count);
  const size_t remapWidth = normals_ ? 2 : 1;
  const size_t remapBase = g_.vertexRemap.size();
  if (g_.updateMode == 1) g_.vertexRemap.resize(remapBase + count * remapWidth);
  // Each vertex takes its values from the corner that made it, into places
  // of its own, so the vertices are written on the thread pool.
  overGrains(count, [&](const tbb::blocked_range<size_t>& r) {
    for (size_t v = r.begin(); v < r.end(); ++v) {
      const int64_t corner = vertexCorners_[v];
      size_t at = v * floats;
      for (const AttributeEntry& e : entries_) {
        const int32_t index = e.indexAt(corner);
        if (e.slot < 0) {
          e.appendValues(index, vertices + at);
          at += static_cast<size_t>(e.components);
          continue;
        }
        const auto stride = static_cast<size_t>(g_.constants.channels[e.slot].components);
        e.appendValues(index, channels[static_cast<size_t>(e.slot)] + v * stride + static_cast<size_t>(e.slotOffset));
      }
      const auto position = static_cast<size_t>(entries_[0].indexAt(corner));
      if (mesh_.keepCpuPositions) g_.cpuPositions[cpuBase + v] = positions_->data[position];
      if (g_.updateMode == 1) {
        g_.vertexRemap[remapBase + v * remapWidth] = static_cast<int32_t>(position);
        if (normals_) g_.vertexRemap[remapBase + v * remapWidth + 1] = entries_[1].indexAt(corner);
      }
    }
  });
}

void MeshWelder::keepFaces() {
  const bool useIds = materialIds_ != nullptr;
  const bool listIds = useIds && g_.constants.materialId < 0;
  const auto dropped = [this](int64_t f) {
    return (*materialIds_)[static_cast<size_t>(f)] == -1 ||
           (twoIds_ && (*materialIds_)[static_cast<size_t>(f + faces_)] == -1);
  };
  // The list holds one id a face, or two (twoIds_): a face is dropped by a -1 in either.
  const bool dropsFaces = useIds && std::find(materialIds_->begin(), materialIds_->end(), -1) != materialIds_->end();
  if (!dropsFaces && !listIds && neighbours_.empty()) {
    keptCount_ = static_cast<size_t>(faces_);  // every face kept, nothing listed per face
    return;
  }
  if (dropsFaces) keptFaces_.reserve(static_cast<size_t>(faces_));
  for (int64_t f = 0; f < faces_; ++f) {
    if (dropsFaces && dropped(f)) continue;
    if (listIds) {
      faceIds_.push_back((*materialIds_)[static_cast<size_t>(f)]);
      if (twoIds_) secondFaceIds_.push_back((*materialIds_)[static_cast<size_t>(f + faces_)]);
    }
    // Neighbour words name triangles as uploaded, after dropped faces.
    if (!neighbours_.empty()) linkEdges(f, static_cast<int64_t>(keptCount_));
    if (dropsFaces) keptFaces_.push_back(static_cast<int32_t>(f));
    ++keptCount_;
  }
}

void MeshWelder::weld() {
  numberVertices();
  writeVertices();
  g_.vertexCount = static_cast<int32_t>(vertexCorners_.size());
  g_.triangleCount = static_cast<int32_t>(keptCount_);
  if (!neighbours_.empty()) neighbours_.resize(3 * keptCount_);

  if (g_.constants.subdivisionLevel < 0 && g_.triangleCount > 0) {
    const auto floats = static_cast<size_t>(g_.constants.floatsPerVertex);
    const float* const vertices = vertices_.data();
    const uint32_t* const indices = indices_.data();
    double mean = 0;
    for (size_t t = 0; t < keptCount_; ++t) {
      float perimeter = 0;
      for (size_t j = 0; j < 3; ++j) {
        const float* a = vertices + indices[3 * t + j] * floats;
        const float* b = vertices + indices[3 * t + (j + 1) % 3] * floats;
        perimeter += std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      }
      mean += (perimeter - mean) / static_cast<double>(t + 1);
    }
    g_.meanTrianglePerimeter = static_cast<float>(mean);
    g_.computeTessellationLevel(-1, g_.tessellationQuality, false, true);
  }
}

void MeshWelder::connectComponents() {
  // Each set's root is its lowest position: in the usual order of faces a
  // set's root then stays put as it grows, so paths to it stay short.
  std::vector<int32_t> parent(positions_->data.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&parent](int32_t x) {
    while (parent[static_cast<size_t>(x)] != x) {
      parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
      x = parent[static_cast<size_t>(x)];
    }
    return x;
  };
  const auto unite = [&](int32_t a, int32_t b) {
    const int32_t x = find(a);
    const int32_t y = find(b);
    parent[static_cast<size_t>(std::max(x, y))] = std::min(x, y);
  };
  const auto& p = positions_->indices;
  for (size_t t = 0; t < keptCount_; ++t) {
    const auto base = static_cast<size_t>(3 * faceOf(t));
    unite(p[base], p[base + 1]);
    unite(p[base], p[base + 2]);
  }
  std::vector<int32_t> number(parent.size(), -1);
  int32_t count = 0;
  int32_t* const components = components_.open(g_, SlotConnectedComponents, devices_, keptCount_, 4);
  for (size_t t = 0; t < keptCount_; ++t) {
    int32_t& n = number[static_cast<size_t>(find(p[static_cast<size_t>(3 * faceOf(t))]))];
    if (n < 0) n = count++;
    components[t] = n;
  }
  g_.connectedComponents = count;
}

void MeshWelder::makeVelocities() {
  const MeshStream* stream = nullptr;
  bool present = false;
  for (const MeshStream& s : mesh_.streams) {
    if (s.kind != StreamVelocities) continue;
    present = true;
    if (s.data.size() == positions_->data.size()) {
      stream = &s;
    } else if (!s.data.empty()) {
      logWarning("Invalid velocities provided for mesh '%s', they will be ignored !", nameText(mesh_.name));
    }
    break;
  }
  if (!stream && (present || (g_.updateMode != 1 && g_.updateMode != 2))) return;
  halves_.assign(vertexCorners_.size() * 3, 0);
  if (!stream) return;
  for (size_t v = 0; v < vertexCorners_.size(); ++v) {
    const KUtils::Vector& d = stream->data[static_cast<size_t>(entries_[0].indexAt(vertexCorners_[v]))];
    halves_[3 * v] = floatToHalf(d.x);
    halves_[3 * v + 1] = floatToHalf(d.y);
    halves_[3 * v + 2] = floatToHalf(d.z);
  }
}

void MeshWelder::uploadElementPairs() {
  if (g_.triangleCount == 0) return;
  for (const FaceVectors& v : mesh_.faceVectors) {
    if (v.kind != FaceElementVectors) continue;
    if (static_cast<int64_t>(v.values.size()) != faces_) {
      logWarning("Invalid element ids provided for mesh '%s', they will be ignored !", nameText(mesh_.name));
      return;
    }
    std::vector<uint32_t> pairs;
    pairs.reserve(keptCount_ * 2);
    for (size_t t = 0; t < keptCount_; ++t) {
      const KUtils::Vector& e = v.values[static_cast<size_t>(faceOf(t))];
      pairs.push_back(std::bit_cast<uint32_t>(e.x));
      pairs.push_back(std::bit_cast<uint32_t>(e.y));
    }
    uploadList(g_, SlotElements, devices_, pairs, 8);
    return;
  }
}

void MeshWelder::run() {
  chooseStreams();
  prepareSubdivision();
  keepFaces();
  // The components need only the kept faces: on a large mesh they are
  // found while the vertices are welded and uploaded (each side writes
  // members and buffer sets of its own).
  const auto weldAndUpload = [this] {
    weld();
    g_.sets[SlotTangents].empty(12);
    if (g_.constants.materialId < 0 && !faceIds_.empty()) {
      faceIds_.insert(faceIds_.end(), secondFaceIds_.begin(), secondFaceIds_.end());
      uploadList(g_, SlotFaceMaterialIds, devices_, faceIds_, 4);
    } else {
      g_.sets[SlotFaceMaterialIds].empty(4);
    }
  };
  if (faces_ >= static_cast<int64_t>(kOverlappedFaces)) {
    tbb::task_group_context group(kOwnGroup, kCallersMode);
    tbb::parallel_invoke([this] { connectComponents(); }, weldAndUpload, group);
  } else {
    connectComponents();
    weldAndUpload();
  }
  // Published only once both sides have ended without an exception: one on
  // either side leaves every list unpublished, its slot emptied.
  vertices_.close();
  indices_.close();
  for (UploadTarget<float>& channel : channels_) channel.close();
  components_.close();

  uploadElementPairs();
  for (const FaceAttribute& a : mesh_.faceAttributes) {
    if (a.kind != FaceEdgeVisibility) continue;
    g_.constants.edgeVisibilityCount = static_cast<int32_t>(a.values.size());
    uploadList(g_, SlotEdgeVisibility, devices_, a.values, 4);
    break;
  }

  makeVelocities();
  uploadList(g_, SlotVelocity, devices_, halves_, 6);

  if (!neighbours_.empty()) {
    g_.constants.neighbourKind = uvEntry_ >= 0 && g_.constants.subdivisionLevel > 0 ? 6 : 4;
    uploadList(g_, SlotNeighbours, devices_, neighbours_, 4);
    for (int slot = SlotPrepassData; slot <= SlotSubdividedIndices; ++slot) {
      g_.sets[static_cast<size_t>(slot)].empty(4);
    }
  }
}

}  // namespace

bool isValidChannelFaceList(const MeshStream& channel, int64_t faceCount) {
  if (channel.kind == 0 || channel.data.empty() || channel.indices.empty()) return false;
  const auto count = static_cast<int64_t>(channel.indices.size());
  if (count != 3 * faceCount && !(channel.kind == StreamUVs && count == 6 * faceCount)) return false;
  return indicesInside(channel.indices, channel.data.size());
}

bool subdivisionFits(int64_t triangleCount, int32_t level) {
  // Triangle counts stay below 2^31, so neither product overflows.
  constexpr int64_t kLimit = int64_t{1} << 31;
  if (level < 0) return triangleCount * int64_t{level} * int64_t{level} < kLimit;
  if (level >= 16) return triangleCount == 0;
  return triangleCount << (2 * level) < kLimit;
}

void uploadMeshGeometry(BLASGeometry& geometry, const std::vector<RenderDevice*>& devices,
                        const MeshGeometryDesc& mesh) {
  MeshWelder welder(geometry, mesh, devices);
  // Below a grain of corners nothing goes to the thread pool. Above it the
  // weld's loops wait for their own parts only: a task thread waiting in one
  // must not take up another mesh's work (a large mesh's component search,
  // say) and keep its own mesh waiting behind it.
  if (3 * static_cast<int64_t>(mesh.triangleCount) <= static_cast<int64_t>(kGrain)) {
    welder.run();
  } else {
    tbb::this_task_arena::isolate([&welder] { welder.run(); });
  }
}

}  // namespace kldx
