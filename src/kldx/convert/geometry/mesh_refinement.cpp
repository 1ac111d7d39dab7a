/*
 * Replaces a triangle mesh with a subdivided one in place. meshRefinement turns a plug-in's
 * parameters into settings, or gives nothing, and refineMeshGeometry applies such settings to a
 * mesh: it copies the streams into a MeshVoxelMeshInfo, lets the subdivider refine that, and
 * builds new streams and face data from the result. The mesh is written to only after the
 * subdivider has succeeded, so an early return leaves it untouched.
 */
#include "mesh_refinement.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kldx/params/plugin_queries.h"
#include "kutils/threads/thread_manager.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_subdivider.h"

namespace kldx {

namespace {

using KUtils::MeshVector3;

// Refined meshes larger than this take fewer levels: each level multiplies
// the faces by four.
constexpr int64_t kMaxRefinedTriangles = int64_t{1} << 24;

KUtils::SharedVectors sharedVectors(const std::vector<KUtils::Vector>& values) {
  KUtils::SharedVectors out;
  out.allocate(static_cast<int32_t>(values.size()));
  std::transform(values.begin(), values.end(), out.begin(),
                 [](const KUtils::Vector& v) { return MeshVector3{v.x, v.y, v.z}; });
  return out;
}

KUtils::SharedInts sharedInts(const std::vector<int32_t>& values) {
  KUtils::SharedInts out;
  out.allocate(static_cast<int32_t>(values.size()));
  std::copy(values.begin(), values.end(), out.begin());
  return out;
}

std::vector<KUtils::Vector> vectorsOf(const KUtils::SharedVectors& values) {
  std::vector<KUtils::Vector> out(static_cast<size_t>(values.count()));
  std::transform(values.begin(), values.end(), out.begin(),
                 [](const MeshVector3& v) { return KUtils::Vector{v.x, v.y, v.z}; });
  return out;
}

std::vector<int32_t> intsOf(const KUtils::SharedInts& values) { return {values.begin(), values.end()}; }

// The first attribute of the kind wins. The pointer is into mesh.faceAttributes, so it must not be
// used once that vector is replaced.
const FaceAttribute* faceAttribute(const MeshGeometryDesc& mesh, int32_t kind) {
  const auto it = std::find_if(mesh.faceAttributes.begin(), mesh.faceAttributes.end(),
                               [kind](const FaceAttribute& a) { return a.kind == kind; });
  return it == mesh.faceAttributes.end() ? nullptr : &*it;
}

// Only positions, normals and map channels of whole triangles are refined.
bool refinable(const MeshGeometryDesc& mesh) {
  // Positions have to be the first stream because refineMeshGeometry takes streams.front() as the
  // positions without looking at its kind.
  if (mesh.triangleCount <= 0 || !mesh.colourStreams.empty() || mesh.streams.empty() ||
      mesh.streams.front().kind != StreamPositions)
    return false;
  // Each stream needs one index per triangle corner, within its own data: a mesh of 2 triangles
  // needs 6 indices in its positions, its normals and each map channel. One stream that breaks
  // this refuses the whole mesh.
  const auto corners = 3 * static_cast<size_t>(mesh.triangleCount);
  return std::all_of(mesh.streams.begin(), mesh.streams.end(), [corners](const MeshStream& s) {
    const bool known = s.kind == StreamPositions || s.kind == StreamNormals || s.kind == StreamUVs;
    return known && s.indices.size() == corners &&
           std::all_of(s.indices.begin(), s.indices.end(),
                       [&s](int32_t i) { return i >= 0 && static_cast<size_t>(i) < s.data.size(); });
  });
}

}  // namespace

std::optional<MeshRefinement> meshRefinement(const RendererPlugin* plugin, int32_t level, double time) {
  // The plug-in's osd_subdiv_level is only tested for being there; the number of levels used is
  // the caller's.
  if (level <= 0 || !paramNamed(plugin, "osd_subdiv_level") || !readIntNamed(plugin, "osd_subdiv_enable", time))
    return std::nullopt;
  MeshRefinement refinement;
  refinement.scheme = readIntNamed(plugin, "osd_subdiv_type", time) == 1 ? KUtils::kLoop : KUtils::kCatmullClark;
  refinement.level = level;
  switch (readIntNamed(plugin, "osd_preserve_geometry_borders", time)) {
    case 0: refinement.boundary = KUtils::kBoundaryEdgeOnly; break;
    case 2: refinement.boundary = KUtils::kBoundaryNone; break;
    default: refinement.boundary = KUtils::kBoundaryEdgeAndCorner; break;
  }
  // Values out of range go to the nearest mode: -1 becomes 0 and 5 becomes 2.
  refinement.mapBorders = std::clamp(readIntNamed(plugin, "osd_preserve_map_borders", time), 0, 2);
  refinement.smoothMaps = readIntNamed(plugin, "osd_subdiv_uvs", time) != 0;
  refinement.creaseVertices = readIntList(paramNamed(plugin, "edge_creases_vertices"), time);
  refinement.creaseSharpness = readFloatList(paramNamed(plugin, "edge_creases_sharpness"), time);
  refinement.cornerVertices = readIntList(paramNamed(plugin, "vertex_creases_vertices"), time);
  refinement.cornerSharpness = readFloatList(paramNamed(plugin, "vertex_creases_sharpness"), time);
  return refinement;
}

bool refineMeshGeometry(MeshGeometryDesc& mesh, const MeshRefinement& refinement) {
  if (!refinable(mesh)) return false;
  // The cap of 15 keeps the shift below at 30 bits, so a 32-bit triangle count cannot overflow 64
  // bits. With 100,000 triangles, level 4 would give 25,600,000, over the limit of 16,777,216, so
  // the level drops to 3 and 6,400,000.
  int32_t level = std::clamp(refinement.level, 0, 15);
  while (level > 0 && (int64_t{mesh.triangleCount} << (2 * level)) > kMaxRefinedTriangles) --level;
  // Reached with more than 4,194,304 triangles, where even one level would pass the limit.
  if (level == 0) return false;

  KUtils::MeshVoxelMeshInfo info;
  const MeshStream& positions = mesh.streams.front();
  info.vertices = sharedVectors(positions.data);
  info.triangles = sharedInts(positions.indices);
  // Ids that are not one per triangle are not handed on.
  if (const FaceAttribute* ids = faceAttribute(mesh, FaceMaterialIds);
      ids && ids->values.size() == static_cast<size_t>(mesh.triangleCount))
    info.materialIds = sharedInts(ids->values);
  if (const FaceAttribute* edges = faceAttribute(mesh, FaceEdgeVisibility)) info.edgeVisibility = sharedInts(edges->values);
  // Entry c is the index in mesh.streams that info.mapChannels[c] came from, so both lists must
  // grow together. Streams of positions, normals and two map channels give 2 and 3.
  std::vector<size_t> channelStreams;
  for (size_t s = 0; s < mesh.streams.size(); ++s) {
    const MeshStream& stream = mesh.streams[s];
    if (stream.kind != StreamUVs) continue;
    auto channel = std::make_unique<KUtils::MeshVoxelMapChannel>(stream.channelIndex, false);
    channel->setVertices(sharedVectors(stream.data));
    channel->setFaces(sharedInts(stream.indices));
    info.mapChannels.push_back(std::move(channel));
    channelStreams.push_back(s);
  }
  // Built from info, so the triangles, edge visibility and channels have to be in place first.
  info.polygons = KUtils::buildMeshPolygons(info);
  // The refiner drops creases and corners whose lists disagree or name no vertex.
  info.creaseVertices = refinement.creaseVertices;
  info.creaseSharpness = refinement.creaseSharpness;
  info.cornerVertices = refinement.cornerVertices;
  info.cornerSharpness = refinement.cornerSharpness;

  KUtils::SubdivisionRequest request;
  // The request points to info, which must outlive the subdivide call; the refined arrays are read
  // back from it afterwards.
  request.mesh = &info;
  request.scheme = static_cast<KUtils::SubdivisionScheme>(refinement.scheme);
  request.level = level;
  request.boundary = refinement.boundary;
  request.mapBorderMode = refinement.mapBorders;
  request.smoothMapChannels = refinement.smoothMaps ? 1 : 0;
  request.meshName = mesh.name.ptr();
  const std::unique_ptr<KUtils::MeshInfoSubdivider> subdivider = KUtils::newMeshInfoSubdivider();
  subdivider->chooseScheme(request);
  const std::unique_ptr<KUtils::ThreadManager> manager(KUtils::newThreadManager());
  // A mesh it could not refine is left as it was. (Without boundary
  // interpolation a refined mesh may have the counts it had.)
  if (!subdivider->subdivide(manager.get())) return false;

  // Per refined triangle, the index of the triangle it came from.
  const KUtils::SharedInts sources = info.faceSources;
  std::vector<MeshStream> streams;
  // Copied from the old stream so that its other fields carry over; only data and indices are
  // replaced.
  MeshStream refined = mesh.streams.front();
  refined.data = vectorsOf(info.vertices);
  refined.indices = intsOf(info.triangles);
  // Taken before refined is moved away, and shares its indices: a normal belongs to the vertex of
  // the same index.
  MeshStream normals = refined;
  normals.kind = StreamNormals;
  normals.data = vectorsOf(info.normals);
  streams.push_back(std::move(refined));
  // With a different count those shared indices would not fit the normals, so the mesh then goes
  // without them.
  if (normals.data.size() == streams.front().data.size()) streams.push_back(std::move(normals));
  for (size_t c = 0; c < channelStreams.size(); ++c) {
    const KUtils::MeshVoxelMapChannel& channel = *info.mapChannels[c];
    // A channel the refiner left alone no longer fits the triangles.
    if (channel.getNumFaces() != info.getNumFaces()) continue;
    // Empties the old stream, which is fine because mesh.streams is replaced as a whole after this
    // loop.
    MeshStream stream = std::move(mesh.streams[channelStreams[c]]);
    stream.data = vectorsOf(channel.vertices());
    stream.indices = intsOf(channel.faces());
    streams.push_back(std::move(stream));
  }
  // The positions reference taken at the top is invalid from here on.
  mesh.streams = std::move(streams);
  // Set before the face data below, whose checks compare against the refined count.
  mesh.triangleCount = info.getNumFaces();

  std::vector<FaceAttribute> attributes;
  if (info.materialIds.count() == mesh.triangleCount) attributes.push_back({FaceMaterialIds, intsOf(info.materialIds)});
  if (info.edgeVisibility.data()) attributes.push_back({FaceEdgeVisibility, intsOf(info.edgeVisibility)});
  mesh.faceAttributes = std::move(attributes);
  std::vector<FaceVectors> faceVectors;
  for (const FaceVectors& vectors : mesh.faceVectors) {
    if (sources.count() != mesh.triangleCount) break;
    FaceVectors mapped{vectors.kind, {}};
    // Each refined triangle takes the vector of its source: sources 0, 0, 1 give the vectors of
    // triangles 0, 0 and 1. A source out of range ends the copy early, and the count check after
    // the loop then drops the whole set.
    for (const int32_t source : sources) {
      if (source < 0 || static_cast<size_t>(source) >= vectors.values.size()) break;
      mapped.values.push_back(vectors.values[static_cast<size_t>(source)]);
    }
    if (mapped.values.size() == static_cast<size_t>(mesh.triangleCount)) faceVectors.push_back(std::move(mapped));
  }
  mesh.faceVectors = std::move(faceVectors);
  return true;
}

}  // namespace kldx
