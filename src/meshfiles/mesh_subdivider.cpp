/*
 * Refines a mesh and its map channels with OpenSubdiv and writes the result back as triangles. A
 * caller first hands over a request, which may change the scheme, then starts the run. Each map
 * channel and the geometry is refined as a separate mesh, one job apiece on a thread pool, into
 * private results. Nothing is written to the mesh until every job has ended and the geometry has
 * succeeded; a worker's exception surfaces on the caller's thread before that point. The voxel
 * functions at the end wrap this run and estimate how large a result can get.
 */
#include "meshfiles/mesh_subdivider.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"
#include "kutils/threads/thread_pool.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles/subdivision_topology.h"

namespace KUtils {

namespace {

// Storage of `count` elements for `array`, or bad_alloc: a refinement that
// cannot hold its result fails its voxel instead of writing through an
// empty array.
template <class Array>
void allocateOrThrow(Array& array, int64_t count) {
  // The arrays count in int32_t, so the range is tested in 64 bits before the cast can wrap. For
  // example, 400 million quads need 2.4 billion triangle indices, above the limit of 2147483647,
  // and throw here.
  if (count < 0 || count > INT32_MAX) throw std::bad_alloc();
  array.allocate(static_cast<int32_t>(count));
  // A count of zero may leave the data null, which is a valid empty result and not a failure.
  if (count > 0 && !array.data()) throw std::bad_alloc();
}

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// The edge visibility of triangulated quads: even triangles show edges 0
// and 1, odd ones edges 1 and 2, ten triangles a word.
constexpr int32_t kQuadPairVisibility = 0x33CF3CF3;

// OpenSubdiv's messages go to one process-wide target.
std::atomic<SubdivisionLogger*> messageTarget{nullptr};

void subdivisionErrorCallback(Far::ErrorType type, const char* message) {
  // The target is loaded once into a local: a second load could return null if another thread
  // clears the target between the test and the call. Without a target the message is dropped.
  if (SubdivisionLogger* logger = messageTarget.load(); logger && type != Far::FAR_NO_ERROR) {
    logger->error(("OpenSubdiv: " + std::string(message)).c_str());
  }
}

void subdivisionWarningCallback(const char* message) {
  if (SubdivisionLogger* logger = messageTarget.load())
    logger->warning(("OpenSubdiv: " + std::string(message)).c_str());
}

// A 3-float primvar as the primvar refiner interpolates it.
struct Vertex3 {
  MeshVector3 p;
  // Clear and AddWithWeight are the two operations the primvar refiner calls on its element type.
  // It clears the destination, then adds each weighted source, so the sum must start at zero.
  void Clear(void* = nullptr) { p = {0, 0, 0}; }
  void AddWithWeight(const Vertex3& source, float weight) {
    p.x += weight * source.p.x;
    p.y += weight * source.p.y;
    p.z += weight * source.p.z;
  }
};
// refineVertexData reinterprets an array of MeshVector3 as Vertex3, which needs equal element
// sizes.
static_assert(sizeof(Vertex3) == sizeof(MeshVector3));

struct SubdivisionResult {
  // The Far descriptor in createRefiner points into these two vectors, so they must be complete
  // and unmoved until the refiner has been created.
  std::vector<int32_t> faceVertices;
  std::vector<int32_t> vertexCounts;
  std::unique_ptr<Far::TopologyRefiner> refiner;
  // Left empty when no refinement level was made; subdivide takes empty geometry positions as a
  // failed run.
  SharedVectors positions;
  SharedVectors referencePositions;
  SharedVectors velocities;
  SharedInts triangles;
};

Sdc::SchemeType schemeType(int32_t scheme) {
  switch (scheme) {
    case kLoop:
      return Sdc::SCHEME_LOOP;
    case kBilinear:
      return Sdc::SCHEME_BILINEAR;
    // Any value other than Loop or bilinear is refined as Catmull-Clark.
    default:
      return Sdc::SCHEME_CATMARK;
  }
}

// OpenSubdiv's rule for the boundaries of the geometry or of a map channel.
// A channel has borders of its own along its seams; which faces are left
// out is the geometry's choice, so a channel's borders refine edge-only.
Sdc::Options::VtxBoundaryInterpolation boundaryRule(BoundaryInterpolation boundary, bool geometry) {
  switch (boundary) {
    case kBoundaryEdgeAndCorner:
      return Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER;
    case kBoundaryNone:
      return geometry ? Sdc::Options::VTX_BOUNDARY_NONE : Sdc::Options::VTX_BOUNDARY_EDGE_ONLY;
    default:
      return Sdc::Options::VTX_BOUNDARY_EDGE_ONLY;
  }
}

// The faces of the refiner's last level that are holes: those a boundary
// without interpolation leaves out. Empty when there are none.
std::vector<bool> holesOf(const Far::TopologyRefiner& refiner) {
  // An empty vector stands for "no holes" and lets the later steps skip filtering altogether.
  if (!refiner.HasHoles()) return {};
  const Far::TopologyLevel& level = refiner.GetLevel(refiner.GetMaxLevel());
  std::vector<bool> holes(static_cast<size_t>(level.GetNumFaces()));
  for (int32_t f = 0; f < level.GetNumFaces(); ++f) holes[static_cast<size_t>(f)] = level.IsFaceHole(f);
  return holes;
}

// `values`, `perFace` of them for each face of the last level, without
// those of the holes.
SharedInts withoutHoles(const SharedInts& values, const std::vector<bool>& holes, int32_t perFace) {
  // The size test also lets through arrays that were never built, such as the empty face sources
  // of a mesh with larger polygons or absent material ids. With 4 faces, one of them a hole, and 6
  // values a face, 24 values go in and 18 come out.
  if (holes.empty() || values.count() != static_cast<int32_t>(holes.size()) * perFace) return values;
  const auto kept = static_cast<int32_t>(std::count(holes.begin(), holes.end(), false));
  SharedInts out;
  allocateOrThrow(out, int64_t{kept} * perFace);
  int32_t at = 0;
  for (size_t f = 0; f < holes.size(); ++f) {
    if (holes[f]) continue;
    const int32_t* from = values.data() + static_cast<int32_t>(f) * perFace;
    // std::copy returns the end of what it wrote, so `at` moves on by `perFace` for each kept face
    // and stays put for a hole.
    at = static_cast<int32_t>(std::copy(from, from + perFace, out.begin() + at) - out.begin());
  }
  return out;
}

// Drops the vertices no triangle uses (those only the holes had) from
// `vertices`, `others` (each null or the same length) and renumbers the
// triangles.
void dropUnusedVertices(SharedInts& triangles, SharedVectors& vertices, std::initializer_list<SharedVectors*> others) {
  // New numbers are given in order of first use, with -1 for a vertex not met yet. Triangles
  // (5,2,7) and (2,5,9) become (0,1,2) and (1,0,3), and `used` ends at 4.
  std::vector<int32_t> renumbered(static_cast<size_t>(vertices.count()), -1);
  int32_t used = 0;
  for (int32_t& v : triangles) {
    int32_t& to = renumbered[static_cast<size_t>(v)];
    if (to < 0) to = used++;
    v = to;
  }
  const auto compact = [&](SharedVectors& list) {
    // The renumbering has one entry per original vertex, so a list of another length cannot be
    // indexed by it and is left alone.
    if (!list.data() || list.count() != static_cast<int32_t>(renumbered.size())) return;
    SharedVectors out;
    allocateOrThrow(out, used);
    for (size_t v = 0; v < renumbered.size(); ++v)
      if (renumbered[v] >= 0) out[renumbered[v]] = list[static_cast<int32_t>(v)];
    list = std::move(out);
  };
  // Every list is compacted with the same table, which keeps entry v of each list about the same
  // vertex.
  for (SharedVectors* other : others) compact(*other);
  compact(vertices);
}

class MeshInfoSubdividerImpl final : public MeshInfoSubdivider {
 public:
  void chooseScheme(const SubdivisionRequest& request) override;
  bool subdivide(ThreadManager* manager) override;

  // `geometry`: the descriptor is the mesh's, not a map channel's.
  bool createRefiner(const TopologyDescriptor& descriptor, SubdivisionResult& result, bool geometry) const;
  // `geometry`: the descriptor is the mesh's (the reference mesh follows it).
  void refineVertexData(const TopologyDescriptor& descriptor, SubdivisionResult& result, bool geometry) const;
  SharedInts buildTriangles(const SubdivisionResult& result) const;
  SharedInts buildFaceSources(const SubdivisionResult& result, const TopologyDescriptor& descriptor) const;
  SharedInts buildMaterialIds(const SubdivisionResult& result) const;
  // `holes`: the last level's faces a border leaves out (empty: none).
  void commitResult(SubdivisionResult& result, const TopologyDescriptor& descriptor, const std::vector<bool>& holes);
  void storeIntoMesh(MeshInfoSubdiv& mesh, const SharedVectors& vertices, const SharedInts& triangles,
                     const SharedInts& sources, const SharedInts& materials, const SharedVectors& velocities) const;

  // A copy of the caller's request. Its scheme may differ from the one asked for once chooseScheme
  // has run, so later steps read the scheme from here.
  SubdivisionRequest request;
  // The reference mesh has the mesh's vertex count and triangles.
  bool sameTopology = false;
  // Decides the layout of all per-face output: one triangle a face with Loop, two otherwise.
  // Triangles, sources, materials and hole filtering must agree on it.
  bool loop() const { return request.scheme == kLoop; }
  // The triangles a face of the last level turns into.
  int32_t trianglesPerFace() const { return loop() ? 1 : 2; }
};

// The map channels' jobs and the geometry's, the geometry last.
class MultiThreadedSubdivision final : public MultiThreadedFor {
  MeshInfoSubdividerImpl& subdivider_;
  GeometryDescriptor& geometry_;

 public:
  MultiThreadedSubdivision(MeshInfoSubdividerImpl& subdivider, GeometryDescriptor& geometry)
      : subdivider_(subdivider), geometry_(geometry), channels(subdivider.request.mesh->getNumMapChannels()) {}
  void processItem(int32_t item, std::atomic<int32_t>* stop, uint32_t threadIndex, int32_t numThreads) override;

  // Written by the geometry's job alone and read by subdivide after all jobs are done, hence
  // without a lock.
  SubdivisionResult geometryResult;
  bool geometryRefined = false;
  // A refined map channel, written back once the geometry has refined.
  struct ChannelResult {
    bool refined = false;
    SharedVectors vertices;
    SharedInts faces;
  };
  // Sized in the constructor, before any worker starts. Each job writes only the slot of its own
  // item, so the vector needs no lock as long as it is not resized during the run.
  std::vector<ChannelResult> channels;
  // The first exception of any worker, rethrown on the caller's thread once
  // every worker is done: the pool's threads must not end the program.
  std::exception_ptr failure;

 private:
  void refineItem(int32_t item);
  std::mutex failureLock_;
};

void MultiThreadedSubdivision::processItem(int32_t item, std::atomic<int32_t>* stop, uint32_t, int32_t) {
  try {
    refineItem(item);
  } catch (...) {
    // Several workers can fail at once. The lock lets the first one store its exception, and later
    // ones are dropped.
    const std::lock_guard hold(failureLock_);
    if (!failure) failure = std::current_exception();
    if (stop) stop->store(1);
  }
}

void MultiThreadedSubdivision::refineItem(int32_t item) {
  MeshInfoSubdiv& mesh = *subdivider_.request.mesh;
  // Items 0 to N-1 are the map channels and item N is the geometry. With 3 channels the run has 4
  // items, and item 3 lands here.
  if (item == mesh.getNumMapChannels()) {
    geometryRefined = subdivider_.createRefiner(geometry_, geometryResult, true);
    if (geometryRefined) subdivider_.refineVertexData(geometry_, geometryResult, true);
    return;
  }
  MapChannelBase& channel = *mesh.getMapChannel(item);
  // A channel's faces must match the mesh's one to one, as both are later filtered by the same
  // holes. A channel that fails the test keeps `refined` false, and subdivide passes over it.
  if (channel.getChannelIndex() < 0 || channel.getNumFaces() != mesh.getNumFaces() || channel.getNumVertices() < 0) {
    return;
  }
  MapChannelDescriptor descriptor(mesh, channel);
  descriptor.prepare();
  // The channel takes its corners and creases from the geometry's descriptor, which the other jobs
  // use at the same time. That descriptor therefore has to be fully prepared before the run
  // starts.
  if (subdivider_.request.smoothMapChannels) {
    descriptor.copyCorners(geometry_);
    descriptor.copyCreases(geometry_);
    descriptor.pinBorders(geometry_, subdivider_.request.mapBorderMode);
  } else {
    descriptor.pinAll();
  }
  SubdivisionResult result;
  if (!subdivider_.createRefiner(descriptor, result, false)) return;
  subdivider_.refineVertexData(descriptor, result, false);
  // The slot is filled last and flagged after its arrays are in place, so a refiner that could not
  // be created leaves it unrefined.
  ChannelResult& stored = channels[static_cast<size_t>(item)];
  stored.vertices = result.positions;
  stored.faces = subdivider_.buildTriangles(result);
  stored.refined = true;
}

// The counts are compared first because std::equal reads as many indices from the reference as
// from the mesh. The match is exact: the same triangles in another order, or starting at another
// corner, count as different.
bool sameTriangles(const MeshInfoSubdiv* mesh, const MeshInfoSubdiv* reference) {
  if (!reference || reference->getNumFaces() != mesh->getNumFaces() ||
      reference->getNumVertices() != mesh->getNumVertices())
    return false;
  const int32_t* a = mesh->getFaces();
  const int32_t* b = reference->getFaces();
  return std::equal(a, a + 3 * static_cast<size_t>(mesh->getNumFaces()), b);
}

void MeshInfoSubdividerImpl::chooseScheme(const SubdivisionRequest& asked) {
  // subdivide works from this stored copy, so this method has to run before it.
  request = asked;
  if (request.logger) {
    messageTarget.store(request.logger);
    Far::SetErrorCallback(subdivisionErrorCallback);
    Far::SetWarningCallback(subdivisionWarningCallback);
  }
  if (!request.mesh) return;
  // Compared now, while both meshes still hold their unrefined triangles.
  sameTopology = sameTriangles(request.mesh, request.referenceMesh);
  // Loop's rules are defined for triangles only, so a single polygon of another size switches the
  // whole mesh to Catmull-Clark. The loop ends at the first such polygon, which gives one warning
  // at most.
  if (request.scheme != kLoop) return;
  const MeshPolygon* polygons = request.mesh->getPolygons();
  for (int32_t p = 0; p < request.mesh->getNumPolygons(); ++p) {
    if (polygons[p].vertexCount == 3) continue;
    if (request.logger) {
      // snprintf cuts the text to the buffer, so a long mesh name shortens the message and cannot
      // overrun it.
      char text[512];
      std::snprintf(text, sizeof text,
                    "Loop subdivision is supported only for triangular meshes. Switching %s to Catmull-Clark "
                    "subdivision.",
                    request.meshName ? request.meshName : "");
      request.logger->warning(text);
    }
    request.scheme = kCatmullClark;
    return;
  }
}

bool MeshInfoSubdividerImpl::createRefiner(const TopologyDescriptor& descriptor, SubdivisionResult& result,
                                           bool geometry) const {
  // Flattens the polygons into a size list and one run of indices. A quad (0,1,2,3) followed by a
  // triangle (2,1,4) gives sizes 4,3 and indices 0,1,2,3,2,1,4. Face numbers of level 0 are thus
  // polygon numbers, which the source and material lookups rely on.
  for (int32_t p = 0; p < descriptor.polygonCount(); ++p) {
    const MeshPolygon& polygon = descriptor.polygonRecords()[p];
    result.vertexCounts.push_back(polygon.vertexCount);
    result.faceVertices.insert(result.faceVertices.end(), polygon.vertices, polygon.vertices + polygon.vertexCount);
  }
  // The descriptor only borrows the arrays it is given; they have to live until Create returns.
  Far::TopologyDescriptor topology;
  topology.numVertices = descriptor.vertexCount();
  topology.numFaces = descriptor.polygonCount();
  topology.numVertsPerFace = result.vertexCounts.data();
  topology.vertIndicesPerFace = result.faceVertices.data();
  // Creases are counted by their sharpness values; the index array holds two vertices for each of
  // them.
  topology.numCreases = static_cast<int>(descriptor.creaseSharpness.size());
  topology.creaseVertexIndexPairs = descriptor.creaseVertices.data();
  topology.creaseWeights = descriptor.creaseSharpness.data();
  topology.numCorners = static_cast<int>(descriptor.cornerSharpness.size());
  topology.cornerVertexIndices = descriptor.cornerVertices.data();
  topology.cornerWeights = descriptor.cornerSharpness.data();
  topology.isLeftHanded = false;
  Sdc::Options options;
  options.SetVtxBoundaryInterpolation(boundaryRule(request.boundary, geometry));
  // Map channels are refined as meshes with vertices of their own, and no face-varying data is
  // passed in, so this choice does not shape them.
  options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_ALL);
  // Uniform creasing lowers a crease's sharpness by one per level: a crease of sharpness 2 stays
  // sharp for two levels and is smoothed from then on.
  options.SetCreasingMethod(Sdc::Options::CREASE_UNIFORM);
  options.SetTriangleSubdivision(Sdc::Options::TRI_SUB_CATMARK);
  using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
  Factory::Options factoryOptions(schemeType(request.scheme), options);
  factoryOptions.validateFullTopology = false;
  result.refiner.reset(Factory::Create(topology, factoryOptions));
  // For a map channel this skips just that channel; for the geometry it makes subdivide return
  // false.
  if (!result.refiner) return false;
  // OpenSubdiv keeps the uniform level in four bits, so 15 is the highest level and 16 would act
  // as 0. The size estimates below mask the level in the same way.
  result.refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(request.level));
  messageTarget.store(nullptr);
  return true;
}

void MeshInfoSubdividerImpl::refineVertexData(const TopologyDescriptor& descriptor, SubdivisionResult& result,
                                              bool geometry) const {
  const Far::TopologyRefiner& refiner = *result.refiner;
  const int32_t last = refiner.GetMaxLevel();
  // Without a level to interpolate to, the result arrays stay empty.
  if (last == 0) return;
  const Far::PrimvarRefiner primvars(refiner);
  auto refine = [&](const MeshVector3* source, int32_t extra) {
    // One array holds all levels end to end, and each level is interpolated from the one before. A
    // closed cube under Catmull-Clark has 8, 26 and 98 vertices at levels 0 to 2: the array has
    // 132 entries, level 1 starts at 8 and level 2 at 34.
    std::vector<Vertex3> levels(static_cast<size_t>(refiner.GetNumVerticesTotal()));
    // Reads as many vertices as level 0 has, so every source must hold at least the descriptor's
    // vertex count.
    std::copy_n(reinterpret_cast<const Vertex3*>(source), refiner.GetLevel(0).GetNumVertices(), levels.begin());
    Vertex3* from = levels.data();
    for (int32_t level = 1; level <= last; ++level) {
      Vertex3* to = from + refiner.GetLevel(level - 1).GetNumVertices();
      primvars.Interpolate(level, from, to);
      from = to;
    }
    const int32_t count = refiner.GetLevel(last).GetNumVertices();
    SharedVectors out;
    // The extra vertices follow the refined ones and are set to zero. They take no part in the
    // interpolation.
    allocateOrThrow(out, int64_t{count} + extra);
    std::copy_n(&from->p, count, out.begin());
    std::fill(out.begin() + count, out.end(), MeshVector3{0, 0, 0});
    return out;
  };
  result.positions = refine(descriptor.vertexData(), descriptor.extraVertexCount());
  // A repaired mesh has vertices the reference lacks: it is then not refined.
  if (geometry && sameTopology && descriptor.vertexCount() == request.referenceMesh->getNumVertices())
    result.referencePositions = refine(request.referenceMesh->getVertices(), descriptor.extraVertexCount());
  // Velocities get the same weights as the positions, so each refined vertex moves with the
  // surface around it.
  if (descriptor.velocityCount() > 0) result.velocities = refine(descriptor.velocities(), 0);
}

SharedInts MeshInfoSubdividerImpl::buildTriangles(const SubdivisionResult& result) const {
  const Far::TopologyLevel& level = result.refiner->GetLevel(result.refiner->GetMaxLevel());
  const int32_t faces = level.GetNumFaces();
  SharedInts triangles;
  allocateOrThrow(triangles, int64_t{faces} * 3 * trianglesPerFace());
  int32_t at = 0;
  for (int32_t f = 0; f < faces; ++f) {
    const Far::ConstIndexArray v = level.GetFaceVertices(f);
    // A quad is split along the diagonal from corner 0 to corner 2: (10,11,12,13) becomes
    // (10,11,12) and (10,12,13). The diagonal is edge 2 of the first triangle and edge 0 of the
    // second, the two edges that kQuadPairVisibility hides. Another split would need another
    // pattern.
    for (int32_t corner : {0, 1, 2}) triangles[at++] = v[corner];
    if (loop()) continue;
    for (int32_t corner : {0, 2, 3}) triangles[at++] = v[corner];
  }
  return triangles;
}

// The base face a face of the last level comes from.
int32_t baseFaceOf(const Far::TopologyRefiner& refiner, int32_t face) {
  // Each level knows only its direct parent faces, so the search climbs one level at a time down
  // to level 0.
  for (int32_t level = refiner.GetMaxLevel(); level > 0; --level)
    face = refiner.GetLevel(level).GetFaceParentFace(face);
  return face;
}

SharedInts MeshInfoSubdividerImpl::buildFaceSources(const SubdivisionResult& result,
                                                    const TopologyDescriptor& descriptor) const {
  // Gives each polygon the numbers of its base triangles, assuming they are numbered in polygon
  // order. A quad, a triangle and a quad give (0,1), (2,2) and (3,4). Both triangles of a refined
  // quad then name the base pair, or the same triangle twice.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  int32_t t = 0;
  for (int32_t p = 0; p < descriptor.polygonCount(); ++p) {
    const int32_t n = descriptor.polygonRecords()[p].vertexCount;
    if (n == 3) {
      pairs.push_back({t, t});
      t += 1;
    } else if (n == 4) {
      pairs.push_back({t, t + 1});
      t += 2;
    } else {
      // A polygon of any other size has no such pair, and the whole mesh then goes without face
      // sources.
      return {};
    }
  }
  const Far::TopologyRefiner& refiner = *result.refiner;
  const int32_t faces = refiner.GetLevel(refiner.GetMaxLevel()).GetNumFaces();
  SharedInts sources;
  allocateOrThrow(sources, int64_t{faces} * trianglesPerFace());
  for (int32_t f = 0, at = 0; f < faces; ++f) {
    const auto& pair = pairs[static_cast<size_t>(baseFaceOf(refiner, f))];
    sources[at++] = pair.first;
    if (!loop()) sources[at++] = pair.second;
  }
  return sources;
}

SharedInts MeshInfoSubdividerImpl::buildMaterialIds(const SubdivisionResult& result) const {
  const MeshInfoSubdiv& mesh = *request.mesh;
  const int32_t* ids = mesh.getMaterialIds();
  // Nothing to carry over: the empty result passes through the hole filter unchanged.
  if (!ids || mesh.getNumPolygons() == 0) return {};
  const Far::TopologyRefiner& refiner = *result.refiner;
  const int32_t faces = refiner.GetLevel(refiner.GetMaxLevel()).GetNumFaces();
  SharedInts out;
  allocateOrThrow(out, int64_t{faces} * trianglesPerFace());
  for (int32_t f = 0, at = 0; f < faces; ++f) {
    // Looks up the mesh's own polygon by base face number, so it has to run before storeIntoMesh
    // clears the polygons. All triangles refined from a polygon take the material of its first
    // triangle.
    const MeshPolygon& polygon = mesh.getPolygons()[baseFaceOf(refiner, f)];
    const int32_t id = ids[polygon.triangles[0]];
    out[at++] = id;
    if (!loop()) out[at++] = id;
  }
  return out;
}

void MeshInfoSubdividerImpl::commitResult(SubdivisionResult& result, const TopologyDescriptor& descriptor,
                                          const std::vector<bool>& holes) {
  // All per-triangle arrays are built and filtered with the same holes before the mesh is touched,
  // because building them reads its old polygons and material ids.
  SharedInts triangles = withoutHoles(buildTriangles(result), holes, 3 * trianglesPerFace());
  const SharedInts sources = withoutHoles(buildFaceSources(result, descriptor), holes, trianglesPerFace());
  const SharedInts materials = withoutHoles(buildMaterialIds(result), holes, trianglesPerFace());
  // Asked before the holes' vertices go: with every face a hole none is left.
  const bool hasReference = result.referencePositions.data() != nullptr;
  // Positions, reference positions and velocities are renumbered together with the triangles,
  // which both meshes then share.
  if (!holes.empty()) dropUnusedVertices(triangles, result.positions, {&result.referencePositions, &result.velocities});
  storeIntoMesh(*request.mesh, result.positions, triangles, sources, materials, result.velocities);
  if (!hasReference) return;
  MeshInfoSubdiv& reference = *request.referenceMesh;
  storeIntoMesh(reference, result.referencePositions, triangles, sources, materials, result.velocities);
  // The reference's map channels are not refined, and their faces would no longer match its new
  // triangles.
  reference.clearMapChannels();
}

void MeshInfoSubdividerImpl::storeIntoMesh(MeshInfoSubdiv& mesh, const SharedVectors& vertices,
                                           const SharedInts& triangles, const SharedInts& sources,
                                           const SharedInts& materials, const SharedVectors& velocities) const {
  // Asked before the setters run. A mesh that had no material ids, such as a reference without
  // them, does not gain any.
  const bool hadMaterials = mesh.getMaterialIds() != nullptr;
  mesh.clearPolygons();
  mesh.setVertices(vertices);
  mesh.setFaces(triangles);
  mesh.setFaceSources(sources);
  mesh.setVelocities(velocities);
  // Needs the new vertices and faces, so it follows both.
  mesh.computeNormals();
  if (hadMaterials) mesh.setMaterialIds(materials);
  // Loop makes real triangles with no hidden diagonals, so no visibility flags are kept.
  if (loop()) {
    mesh.clearEdgeVisibility();
    return;
  }
  SharedInts visibility;
  allocateOrThrow(visibility, edgeVisibilityWords(triangles.count() / 3));
  // A word covers ten triangles, an even number, so every word starts at the first triangle of a
  // quad and the same pattern fits them all.
  std::fill(visibility.begin(), visibility.end(), kQuadPairVisibility);
  mesh.setEdgeVisibility(visibility);
}

bool MeshInfoSubdividerImpl::subdivide(ThreadManager* manager) {
  if (!request.mesh) return false;
  MeshInfoSubdiv& mesh = *request.mesh;
  GeometryDescriptor descriptor(mesh);
  // Border corners are added before prepare, and both before any worker uses the descriptor.
  if (request.keepGeometryBorders) descriptor.addBorderCorners();
  descriptor.prepare();
  // Declared outside the branch so that a manager made here lives until the function returns,
  // beyond the run that uses it.
  std::unique_ptr<ThreadManager> own;
  if (!manager) {
    own.reset(newThreadManager());
    manager = own.get();
  }
  // Built on the caller's thread ahead of the jobs, since the map channels' jobs take their
  // corners and creases from this descriptor.
  if (request.smoothMapChannels) descriptor.buildEdgeGroups();
  MultiThreadedSubdivision job(*this, descriptor);
  runMultiThreaded(&job, manager, mesh.getNumMapChannels() + 1, 0, nullptr, 0);
  // Rethrown before the first write, so a failed run leaves the mesh and its channels unchanged.
  if (job.failure) std::rethrow_exception(job.failure);
  // Without refined geometry the mesh and its channels stay as they were.
  if (!job.geometryRefined || !job.geometryResult.positions.data()) return false;
  // The geometry alone decides the holes. Its list also filters the channels' faces, so triangle i
  // of a channel still belongs to triangle i of the mesh.
  const std::vector<bool> holes = holesOf(*job.geometryResult.refiner);
  for (int32_t i = 0; i < mesh.getNumMapChannels(); ++i) {
    const MultiThreadedSubdivision::ChannelResult& channel = job.channels[static_cast<size_t>(i)];
    if (!channel.refined) continue;
    mesh.getMapChannel(i)->setVertices(channel.vertices);
    // Only faces are removed here: channel vertices that just the holes used stay in the channel's
    // list.
    mesh.getMapChannel(i)->setFaces(withoutHoles(channel.faces, holes, 3 * trianglesPerFace()));
  }
  commitResult(job.geometryResult, descriptor, holes);
  return true;
}

}  // namespace

std::unique_ptr<MeshInfoSubdivider> newMeshInfoSubdivider() { return std::make_unique<MeshInfoSubdividerImpl>(); }

namespace {

// Refines `info`, filled from a voxel, by the mesh file's settings.
void refineView(MeshVoxelMeshInfo& info, const SubdivisionParams& params, ThreadManager* manager) {
  // Logger and reference mesh are not set here and keep the request's defaults.
  SubdivisionRequest request;
  request.mesh = &info;
  request.scheme = params.scheme;
  request.level = params.level;
  request.mapBorderMode = params.mapBorderMode;
  request.keepGeometryBorders = params.keepGeometryBorders;
  request.smoothMapChannels = params.smoothMapChannels;
  std::unique_ptr<MeshInfoSubdivider> subdivider = newMeshInfoSubdivider();
  subdivider->chooseScheme(request);
  // When this returns false, `info` still holds the mesh it was filled with, and the callers store
  // that. An exception passes through before they store anything.
  subdivider->subdivide(manager);
}

// Requires both channels to exist and to hold data; otherwise the callers do no work at all.
bool hasMesh(const MeshVoxel& voxel) {
  const MeshChannel* vertices = voxel.getChannel(ChannelId::kVertices);
  const MeshChannel* triangles = voxel.getChannel(ChannelId::kTriangles);
  return vertices && triangles && vertices->hasData() && triangles->hasData();
}

}  // namespace

void MeshVoxel::subdivide(const SubdivisionParams& params, ThreadManager* manager) {
  if (!hasMesh(*this)) return;
  MeshVoxelMeshInfo info;
  fillMeshInfoFromVoxel(info, *this);
  refineView(info, params, manager);
  // Storing comes last, so an exception during refinement leaves the voxel without a partial
  // result.
  storeMeshInfoInVoxel(info, *this);
}

bool subdivisionFits(int64_t triangles, int32_t level) {
  if (level <= 0) return false;
  // Counts in double, where the product cannot wrap. A million triangles at level 3 give 216
  // million, or 648 million indices, which fits; level 4 gives 3.888 billion indices and does not.
  double count = static_cast<double>(triangles);
  for (int32_t l = 0; l < (level & 0xF); ++l) count *= 6.0;
  return count * 3.0 < INT32_MAX;
}

int64_t mostRefinedTriangles(int64_t triangles, int32_t level, int32_t scheme) {
  const int32_t levels = level & 0xF;
  // Without a refinement step the count stays as it is, and a negative one becomes 0.
  if (levels == 0 || triangles <= 0) return std::max<int64_t>(triangles, 0);
  // The first Catmull-Clark step turns a triangle into 3 quads, hence 6 triangles; later steps
  // turn each quad into 4, so the factor drops to 4. 100 triangles at level 3 give 600, 2400, then
  // 9600, or 6400 with Loop.
  double count = static_cast<double>(triangles) * (scheme == kLoop ? 4.0 : 6.0);
  for (int32_t l = 1; l < levels; ++l) count *= 4.0;
  // Capped because casting a double beyond the range of int64_t is undefined.
  constexpr auto kMost = static_cast<double>(INT64_MAX / 2);
  return count < kMost ? static_cast<int64_t>(count) : INT64_MAX / 2;
}

std::unique_ptr<MeshVoxel> subdividedCopy(const MeshVoxel& voxel, const SubdivisionParams& params,
                                          ThreadManager* manager) {
  // Null tells the caller that there was no mesh to refine.
  if (!hasMesh(voxel)) return nullptr;
  // The view borrows the voxel's payloads and only ever replaces its
  // arrays, so the voxel itself is not written.
  MeshVoxelMeshInfo info;
  fillMeshInfoFromVoxel(info, voxel);
  refineView(info, params, manager);
  auto refined = std::make_unique<MeshVoxel>();
  storeMeshInfoInVoxel(info, *refined);
  // Sorted only after storeMeshInfoInVoxel has filled the new voxel.
  refined->sortChannels();
  return refined;
}

}  // namespace KUtils
