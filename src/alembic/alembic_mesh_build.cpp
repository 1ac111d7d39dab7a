// The builds of polygon-mesh and subdivision-surface voxels: the sample's
// points and triangles with their attribute channels, in the channel layout
// of the mesh cache files.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "alembic/abc_samplers.h"
#include "alembic/alembic_attributes.h"
#include "alembic/abc_transforms.h"
#include "alembic/alembic_build_channels.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_mesh_voxel.h"
#include "alembic/alembic_triangles.h"
#include "alembic/smooth_normals.h"
#include "kutils/strings/format_text.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_subdivider.h"
#include "meshfiles/refinement_budget.h"
#include "kutils/strings/printable_text.h"

namespace KUtils {
namespace {

using Alembic::AbcGeom::IPolyMeshSchema;
using Alembic::AbcGeom::ISubDSchema;

// Swaps the first and third corner of every triangle of a channel.
void reverseWinding(MeshChannel& triangles) {
  // Each triangle is three 32-bit corners, 12 bytes. The payload is addressed in bytes, so corners
  // go through memcpy instead of a cast pointer. The index is widened before the multiplication
  // because 12 times 400,000,000 triangles would no longer fit 32 bits. A triangle (4, 5, 6)
  // becomes (6, 5, 4): the middle corner stays and the direction of travel turns round.
  for (uint32_t t = 0; t < triangles.numElements; ++t) {
    AbcTriangle corner;
    std::memcpy(corner.data(), triangles.data + 12 * uint64_t{t}, 12);
    std::swap(corner[0], corner[2]);
    std::memcpy(triangles.data + 12 * uint64_t{t}, corner.data(), 12);
  }
}

// Whether every corner of a triangle channel indexes one of `count` values.
bool cornersBelow(const MeshChannel& triangles, uint32_t count) {
  // The triangle count is widened before it is multiplied by three, so a large channel cannot wrap
  // the loop bound and end the check early.
  for (uint64_t i = 0; i < uint64_t{triangles.numElements} * 3; ++i) {
    int32_t c;
    std::memcpy(&c, triangles.data + 4 * i, 4);
    // The sign is tested first, so the cast to unsigned sees only values of zero and up. With a
    // count of 8, corner 7 passes while 8 and -1 fail. An empty channel passes.
    if (c < 0 || static_cast<uint32_t>(c) >= count) return false;
  }
  return true;
}

}  // namespace

// Ties a value channel to triangles that index it. Values that lie one per point share the mesh's
// own triangles, and `triangles` is then left unfilled, which is why callers test `triangles.data`
// before using it. Otherwise a separate triangle channel is filled under the id the caller has
// already put in `triangles.id`. On false the values have been released and nothing was written to
// `triangles`.
bool buildAttributeTriangles(MeshChannel& values, MeshChannel& triangles,
                             const Alembic::Abc::IUInt32ArrayProperty& indexProperty, const AbcMeshTopology& topology,
                             const int32_t* sampleMode, double time, int32_t scope) {
  std::vector<int32_t> indices;
  bool indexed = false;
  if (indexProperty.valid() && indexProperty.getNumSamples() > 0) {
    // Blending is passed as false and only the first chosen sample is read: indices are
    // identities, and a mix of two of them would point at an unrelated value.
    const auto sample = indexProperty.getValue(chooseSamples(sampleMode, time, false, indexProperty).first);
    // An empty or oversized index sample counts as no indices at all, and the values are then
    // taken to be stored in corner order.
    if (sample && sample->size() >= 1 && sample->size() <= static_cast<uint64_t>(kMaxAbcCount)) {
      indices.assign(sample->get(), sample->get() + sample->size());
      indexed = true;
    }
  }
  // Triangulates the attribute's own corners over the same faces as the mesh. With indices, corner
  // i uses value indices[i]; without them, corner i uses value i. A failed triangulation yields an
  // empty list, which the code below reads as "no own triangles".
  const auto cornerTriangles = [&]() {
    std::vector<AbcTriangle> own;
    if (!triangulate(indexed ? indices.data() : nullptr, indexed ? indices.size() : values.numElements,
                     &topology.faceCounts, own))
      own.clear();
    return own;
  };
  const bool perVertex = values.numElements == static_cast<uint32_t>(topology.vertexCount);
  std::vector<AbcTriangle> own;
  switch (scope) {
    case Alembic::AbcGeom::kConstantScope:
      own = appendConstantTriangles(topology.faceCounts, topology.triangleCount);
      break;
    case Alembic::AbcGeom::kUniformScope:
      own = appendUniformTriangles(topology.faceCounts, topology.triangleCount);
      break;
    case Alembic::AbcGeom::kVaryingScope:
    case Alembic::AbcGeom::kVertexScope:
      // One value per point needs no triangles of its own, as the mesh corners already number the
      // values. With any other count the declared scope does not match the data, and the choice by
      // count below takes over.
      if (perVertex) {
        values.indexChannelId = ChannelId::kTriangles;
        return true;
      }
      break;
    case Alembic::AbcGeom::kFacevaryingScope:
      own = cornerTriangles();
      break;
    default:
      break;
  }
  // When the scope gave no triangles, the number of values decides, points before corners. A cube
  // of 6 quads has 8 points and 24 face corners: 8 values share the mesh triangles, 24 values get
  // corner triangles of their own, and another count such as 10 is refused below.
  if (own.empty()) {
    if (perVertex) {
      values.indexChannelId = ChannelId::kTriangles;
      return true;
    }
    if (static_cast<int64_t>(values.numElements) == topology.faceVertexCount) own = cornerTriangles();
  }
  // Triangle t of this channel belongs to triangle t of the mesh, so the two lists must have the
  // same length. A list that differs by even one would attach values to the wrong faces, so the
  // attribute is dropped instead.
  if (own.empty() || own.size() != topology.triangleCount) {
    values.release();
    values.numElements = 0;
    return false;
  }
  fillBuildChannel(triangles, triangles.id, 0, MeshChannel::kTriangles, own.data(), static_cast<uint32_t>(own.size()));
  values.indexChannelId = triangles.id;
  return true;
}

// Reads one named UV set into a value channel and, where needed, a triangle channel. The two ids
// are the map-channel bases plus the same number `c`, which keeps values and triangles paired. On
// false the caller must push neither channel.
template <class SCHEMA>
bool AlembicMesh<SCHEMA>::readUVSet(MeshChannel& values, MeshChannel& triangles, const CharString& name,
                                    const AbcMeshTopology& topology, double time) {
  const int32_t c = owner().getMapChannelIndex(name.ptr(), 0);
  if (c < 0 || c >= ChannelId::kMaxMapChannels) return false;
  CountedHandle<Vector2Sampler> sampler;
  Alembic::Abc::IUInt32ArrayProperty indices;
  // This start value matches none of the scopes that buildAttributeTriangles handles, so if it is
  // left in place the count of values decides the layout.
  int32_t scope = 127;
  // Two samples may be blended only while the topology holds. Otherwise value i of one sample and
  // value i of the next need not belong to the same corner.
  const int32_t blend = (flags & kHomogeneousTopology) ? 1 : 0;
  const Alembic::Abc::ICompoundProperty params = schema_.getArbGeomParams();
  // The places are tried in order and the first that opens wins: the schema's own properties, then
  // the arbitrary parameters as float pairs, then the same parameters as double pairs.
  const bool found =
      openGeomParamVector2Sampler<Alembic::AbcGeom::V2fTPTraits>(&sampleMode, time, schema_.getPtr(), name, blend,
                                                                 sampler, &indices, &scope) ||
      openGeomParamVector2Sampler<Alembic::AbcGeom::V2fTPTraits>(&sampleMode, time, params, name, blend, sampler,
                                                                 &indices, &scope) ||
      openGeomParamVector2Sampler<Alembic::AbcGeom::V2dTPTraits>(&sampleMode, time, params, name, blend, sampler,
                                                                 &indices, &scope);
  if (!found || sampler->size() < 1 || sampler->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
  const auto n = static_cast<uint32_t>(sampler->size());
  // Map channels hold three floats per value, 12 bytes, so each UV pair is stored with a zero
  // third component.
  values.init(12, n, static_cast<uint16_t>(ChannelId::kMapVertices + c), 0, MeshChannel::kVertexLike, true);
  for (uint32_t i = 0; i < n; ++i) {
    const Imath::V2f uv = sampler->value(static_cast<int32_t>(i));
    const float uvw[3] = {uv.x, uv.y, 0.0f};
    std::memcpy(values.data + 12 * uint64_t{i}, uvw, 12);
  }
  triangles.id = static_cast<uint16_t>(ChannelId::kMapTriangles + c);
  if (!buildAttributeTriangles(values, triangles, indices, topology, &sampleMode, time, scope)) return false;
  // Separate triangles are built from indices read from the file, so they are checked against the
  // number of values. Shared triangles need no second check: build() has validated them against
  // the point count, and sharing requires exactly that many values.
  if (values.indexChannelId == triangles.id && !cornersBelow(triangles, n)) {
    values.release();
    triangles.release();
    return false;
  }
  return true;
}

// Follows the same path as readUVSet, but for the normals stored with a polygon mesh. The branch
// is chosen at compile time because the subdivision schema has no normals parameter, and the call
// would not compile for it. Subdivision surfaces always get false here.
template <class SCHEMA>
bool AlembicMesh<SCHEMA>::readFileNormals(MeshChannel& values, MeshChannel& triangles, const AbcMeshTopology& topology,
                                          double time) {
  if constexpr (std::is_same_v<SCHEMA, IPolyMeshSchema>) {
    const Alembic::AbcGeom::IN3fGeomParam& param = schema_.getNormalsParam();
    if (!param.valid() || param.getNumSamples() == 0) return false;
    CountedHandle<VectorSampler> sampler;
    createVectorSampler(&sampleMode, time, param.getValueProperty(), (flags & kHomogeneousTopology) ? 1 : 0, sampler);
    if (sampler->size() < 1 || sampler->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
    const auto n = static_cast<uint32_t>(sampler->size());
    // This bit negates the normals only. Reversing the triangles is a separate bit, handled in
    // build(), so either can be set without the other.
    const bool negate = owner().recordOptions().flipFlags & 2;
    values.init(12, n, ChannelId::kNormals, 0, MeshChannel::kVertexLike, true);
    for (uint32_t i = 0; i < n; ++i) {
      Imath::V3f v = sampler->value(static_cast<int32_t>(i));
      if (negate) v = Imath::V3f(-v.x, -v.y, -v.z);
      std::memcpy(values.data + 12 * uint64_t{i}, &v, 12);
    }
    triangles.id = ChannelId::kNormalTriangles;
    // Normals without indices pass an empty property, which buildAttributeTriangles detects with
    // valid() and treats as values in corner order.
    const Alembic::Abc::IUInt32ArrayProperty indices = param.isIndexed() ? param.getIndexProperty() : Alembic::Abc::IUInt32ArrayProperty();
    if (!buildAttributeTriangles(values, triangles, indices, topology, &sampleMode, time, param.getScope())) return false;
    if (values.indexChannelId == triangles.id && !cornersBelow(triangles, n)) {
      values.release();
      triangles.release();
      return false;
    }
    return true;
  } else {
    (void)values, (void)triangles, (void)topology, (void)time;
    return false;
  }
}

// Reads the map channel listed at position `j` among the named channels. The values come from
// readNamedValues as a vector and are then tied to triangles and range-checked just as a UV set
// is.
template <class SCHEMA>
bool AlembicMesh<SCHEMA>::readNamedChannel(MeshChannel& values, MeshChannel& triangles, int32_t j,
                                           const AbcMeshTopology& topology, double time) {
  // build() makes this same lookup, with the same second argument, to see whether the number is
  // already taken. The two calls must stay alike, or a channel could be added twice.
  const int32_t c = owner().getMapChannelIndex(getMapChannelName(j).ptr(), 1);
  if (c < 0 || c >= ChannelId::kMaxMapChannels) return false;
  Alembic::Abc::IUInt32ArrayProperty indices;
  int32_t scope = 127;
  std::vector<Vector> out;
  if (!readNamedValues(*this, schema_.getArbGeomParams(), j, time, out, indices, scope)) return false;
  fillBuildChannel(values, static_cast<uint16_t>(ChannelId::kMapVertices + c), 0, MeshChannel::kVertexLike, out.data(),
                   static_cast<uint32_t>(out.size()));
  triangles.id = static_cast<uint16_t>(ChannelId::kMapTriangles + c);
  if (!buildAttributeTriangles(values, triangles, indices, topology, &sampleMode, time, scope)) return false;
  if (values.indexChannelId == triangles.id && !cornersBelow(triangles, static_cast<uint32_t>(out.size()))) {
    values.release();
    triangles.release();
    return false;
  }
  return true;
}

// Fills the channel in every case: the default id stands unless the object carries a 32-bit
// integer array of that name with at least one value. Only the first value of the sample is used,
// so the id applies to the whole object.
template <class SCHEMA>
void AlembicMesh<SCHEMA>::readObjectId(MeshChannel& channel, double time) {
  int32_t id = defaultObjectId;
  const Alembic::Abc::ICompoundProperty params = schema_.getArbGeomParams();
  const Alembic::Abc::PropertyHeader* header = params.valid() ? params.getPropertyHeader("keloObjectID") : nullptr;
  // The stored data type must match, while the interpretation metadata is not required to. A
  // property of another type is ignored and the default stays.
  if (header && Alembic::Abc::IInt32ArrayProperty::matches(*header, Alembic::Abc::kNoMatching)) {
    const Alembic::Abc::IInt32ArrayProperty property(params, "keloObjectID");
    if (property.valid() && property.getNumSamples() > 0) {
      const bool blend = flags & kHomogeneousTopology;
      const auto sample = property.getValue(chooseSamples(&sampleMode, time, blend, property).first);
      if (sample && sample->size() > 0) id = (*sample)[0];
    }
  }
  fillIntChannel(channel, 9, id);
}

// Builds the voxel of one object at one time. Topology comes first, since the attribute readers
// need the face counts, the triangle count and the corner count to lay out their values. Null
// means that no voxel was made; a single attribute that cannot be read is merely left out.
template <class SCHEMA>
MeshVoxel* AlembicMesh<SCHEMA>::build(int32_t index, double time, float step) {
  constexpr bool kSubD = std::is_same_v<SCHEMA, ISubDSchema>;
  AlembicMeshFile& file = owner();
  const AlembicMeshFile::RecordOptions& options = file.recordOptions();
  BuildChannels channels;

  addPlacementChannels(channels, *this, index, time, step);
  // A voxel that refers to another one carries its placement and instance channels and no
  // geometry, so none of the mesh data is read for it.
  if (sourceVoxelIndex != -1) {
    addInstanceChannels(channels, *this);
    return finishBuiltVoxel(channels, *this, index);
  }
  if (!instances.empty()) addInstanceListChannel(channels.add(), *this);

  // The topology of the sample chosen for the time.
  const bool homogeneous = flags & kHomogeneousTopology;
  // Face counts, face indices, face info and string indices are all read at `choice.first`, so
  // that they describe the same faces. Taking one of them from another sample could pair counts
  // with foreign indices.
  const SampleChoice choice = chooseSamples(&sampleMode, time, homogeneous, schema_);
  const auto counts = schema_.getFaceCountsProperty().valid() && schema_.getFaceCountsProperty().getNumSamples() > 0
                          ? schema_.getFaceCountsProperty().getValue(choice.first)
                          : nullptr;
  if (!counts || counts->size() < 1 || counts->size() > static_cast<uint64_t>(kMaxAbcCount)) return nullptr;
  const std::vector<int32_t> faceCounts(counts->get(), counts->get() + counts->size());
  // Counts only corners of faces that can form a triangle. Face counts 4, 3 and 2 give 4 + 3 = 7.
  // buildAttributeTriangles compares this total with the number of values to recognise data stored
  // per corner.
  faceVertexCount = 0;
  for (const int32_t n : faceCounts)
    if (n > 2) faceVertexCount += n;

  // This reference is used until the end of the build, across many later add() and push() calls,
  // so BuildChannels must keep its elements in place when it grows.
  MeshChannel& positions = channels.add();
  if (!readPositions(positions, time)) {
    vertexCount = 0;
    return nullptr;
  }

  // Velocities: differences of positions where the topology holds and the
  // points move, else the stored attributes; mode 1 only the attributes,
  // mode 2 nothing for points that never move.
  MeshChannel velocities;
  bool haveVelocities = false;
  const bool still = flags & kStaticPositions;
  if (velocitySource == 1) {
    haveVelocities = readVelocities(velocities, time, step);
  } else if (velocitySource != 2 || !still) {
    if (homogeneous && !still) haveVelocities = velocitiesFromNextSample(velocities, positions, time, step);
    if (!haveVelocities) {
      // A failed attempt may have left a payload behind, so the channel is emptied before the
      // stored attributes are read into it.
      velocities.release();
      haveVelocities = readVelocities(velocities, time, step);
    }
  }
  // Freed with the build when it is not handed to the voxel.
  struct Release {
    // The channel is held by reference, so `velocities` must be declared before the guard and
    // outlive it. The guard covers the early returns below as well as a geometry-only build, which
    // computes velocities but never pushes them.
    MeshChannel& channel;
    bool owned = true;
    ~Release() {
      if (owned) channel.release();
    }
  } velocityRelease{velocities};

  const auto indices = schema_.getFaceIndicesProperty().valid() && schema_.getFaceIndicesProperty().getNumSamples() > 0
                           ? schema_.getFaceIndicesProperty().getValue(choice.first)
                           : nullptr;
  if (indices && indices->size() > static_cast<uint64_t>(kMaxAbcCount)) return nullptr;
  std::vector<AbcTriangle> corners;
  // Without face indices the corners number the points.
  if (!triangulate(indices ? indices->get() : nullptr,
                   indices ? indices->size() : static_cast<uint64_t>(std::max(vertexCount, 0)), &faceCounts, corners)) {
    // Both the entry and its name can be null; the message then shows an empty name.
    const std::string name = printableText(entry && entry->fullName.ptr() ? entry->fullName.ptr() : "");
    owner().refuseVoxel(ErrorCode("AlembicMesh::build", -1,
                                  "Alembic object \"%s\" of \"%s\" has face counts its %s do not hold", name.c_str(),
                                  owner().fileName(), indices ? "face indices" : "points"));
    return nullptr;
  }
  triangleCount = static_cast<int32_t>(corners.size());
  const bool reversed = options.flipFlags & 4;
  // Only the mesh triangles are turned here. Attribute triangles are built later from the face
  // counts in their original order, so each separate channel must be turned by reverseWinding to
  // keep its corners in step. Attributes that share the mesh triangles need nothing more.
  if (reversed)
    for (AbcTriangle& t : corners) std::swap(t[0], t[2]);
  // The smoothing angle of 0 plays no part: this buffer exists only to check the corners against
  // the points, before smoothing or any attribute relies on them.
  const SmoothMeshInfoBuffer check(vertexCount, triangleCount, 0.0f, reinterpret_cast<const Vector*>(positions.data),
                                   corners.data());
  if (!isValidTriangleIndexing(check)) return nullptr;
  fillBuildChannel(channels.add(), ChannelId::kTriangles, 0, MeshChannel::kTriangles, corners.data(), static_cast<uint32_t>(corners.size()));
  const AbcMeshTopology topology{faceCounts, vertexCount, static_cast<uint32_t>(triangleCount), faceVertexCount};

  const SubdivisionParams subdivision{options.optionBlock[0], options.optionBlock[1], options.optionBlock[2],
                                      options.optionBlock[3], options.optionG};
  // A refinement past 32-bit indices is not made, as for mesh caches: the
  // mesh is drawn as read, and the load says so.
  const bool asked = subdivision.level > 0 && (kSubD || options.optionF != 0);
  // A subdivision surface asks for refinement with a level above 0 alone, while a polygon mesh
  // also needs `optionF` set.
  const bool fits = asked && subdivisionFits(triangleCount, subdivision.level);
  if (asked && !fits) {
    const std::string name = printableText(entry && entry->fullName.ptr() ? entry->fullName.ptr() : "");
    owner().warnVoxel(("Alembic object \"" + name + "\" is too large to subdivide " +
                       std::to_string(subdivision.level) + " times: drawn as it is")
                          .c_str());
  }
  // Within the file's budget too, which the refinement holds the most it
  // can make of until it is done; past it the mesh is drawn as read (the
  // load says so once).
  RefinementBudget* budget = fits ? owner().refinementBudget() : nullptr;
  // An empty share has two meanings: no budget applies, or the budget refused. The next line tells
  // them apart through `budget`. The share lives until the function returns, so the reservation
  // still stands while the voxel is refined.
  std::optional<RefinementBudget::Share> share =
      budget ? budget->take(mostRefinedTriangles(triangleCount, subdivision.level, subdivision.scheme)) : std::nullopt;
  const bool subdivide = fits && (!budget || share);

  buildFaceInfoChannel(channels.add(), choice.first, faceCounts);
  // Refinement makes other triangles, which per-triangle string indices of
  // these would no longer fit.
  if (!subdivide) {
    const Alembic::Abc::ICompoundProperty params = schema_.getArbGeomParams();
    if (MeshChannel paths; buildMaterialPathChannel(paths, *this, params, choice.first, faceCounts, topology.triangleCount))
      channels.push(paths);
    addStringIndexChannels([&](const MeshChannel& channel) { channels.push(channel); }, params, choice.first,
                           faceCounts, topology.triangleCount);
  }

  bool mapChannels = false;
  for (const CharString& name : sharedData()->uvChannels) {
    MeshChannel values, triangles;
    // A set that cannot be read is skipped without failing the mesh.
    if (!readUVSet(values, triangles, name, topology, time)) continue;
    if (reversed && triangles.data) reverseWinding(triangles);
    channels.push(values);
    if (triangles.data) channels.push(triangles);
    mapChannels = true;
  }

  // A geometry-only build already has its placement, positions, triangles, face info and UV sets
  // at this point. Normals, velocities, named channels, ids and user attributes are left out.
  if (!file.geometryOnly()) {
    const int32_t mode = file.normalsMode();
    const float angle = file.smoothingAngle();
    bool smooth = false;
    // For subdivision surfaces, modes 1 and 2 both smooth when the angle is above 0. For a polygon
    // mesh, mode 1 ignores stored normals and smooths, mode 2 smooths only if no stored normals
    // could be read, and other modes use stored normals or none. A polygon mesh that is to be
    // refined gets neither kind here.
    if (kSubD) {
      smooth = (mode == 1 || mode == 2) && angle > 0;
    } else if (!subdivide) {
      MeshChannel values, triangles;
      const bool stored = mode != 1 && readFileNormals(values, triangles, topology, time);
      if (stored) {
        if (reversed && triangles.data) reverseWinding(triangles);
        channels.push(values);
        if (triangles.data) channels.push(triangles);
      }
      smooth = angle > 0 && (mode == 1 || (mode == 2 && !stored));
    }
    if (smooth) {
      debugPrintf("Start computing smooth normals\n");
      const auto start = std::chrono::steady_clock::now();
      // Smoothing uses the final corners, reversed if asked, and the points as sampled, before
      // they are moved along their velocities below.
      const SmoothMeshInfoBuffer buffer(vertexCount, triangleCount, angle,
                                        reinterpret_cast<const Vector*>(positions.data), corners.data());
      MeshChannel& normals = channels.add();
      MeshChannel& normalTriangles = channels.add();
      MeshVoxelSmoothMeshCreator creator(normals, normalTriangles);
      computeSmoothedNormals(creator, buffer);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      debugPrintf("Finished computing smooth normals %.3f\n", static_cast<double>(ms.count()) * 0.001);
    }
    if (haveVelocities) {
      channels.push(velocities);
      // The channel list now owns the payload, so the guard must not free it. The local
      // `velocities` still points at it and is read again below.
      velocityRelease.owned = false;
      addVelocityAlias(channels, *this, velocities);
      // Without a fixed topology the points are those of the chosen sample:
      // they move on along their velocities to the requested time.
      const double d = choice.alpha;
      // The relative term is always smaller than the offset itself, so in effect offsets under
      // 1e-6 are skipped. The test on `step` guards the division that follows.
      if (!homogeneous && step != 0.0f && std::fabs(d) >= std::max(std::fabs(d) * 1e-6, 1e-6)) {
        // Velocities are displacements per `step`, so the offset is turned into a fraction of one
        // step. With an offset of 0.01 and a step of 0.04 the lead is 0.25, and a velocity of (4,
        // 0, 0) moves the point by 1 along x.
        const float lead = static_cast<float>(d / step);
        for (uint32_t i = 0; i < positions.numElements; ++i) {
          float p[3], v[3];
          std::memcpy(p, positions.data + 12 * uint64_t{i}, 12);
          std::memcpy(v, velocities.data + 12 * uint64_t{i}, 12);
          for (int a = 0; a < 3; ++a) p[a] = std::fma(lead, v[a], p[a]);
          std::memcpy(positions.data + 12 * uint64_t{i}, p, 12);
        }
      }
    }
    for (int32_t j = 0; j < getMapChannelCount(); ++j) {
      // The velocity alias already stands at its number.
      const int32_t c = owner().getMapChannelIndex(getMapChannelName(j).ptr(), 1);
      // The test covers UV sets too: whichever channel took the number first keeps it. A negative
      // number passes on to readNamedChannel, which refuses it.
      if (c >= 0 && channels.has(static_cast<uint16_t>(ChannelId::kMapVertices + c))) continue;
      MeshChannel values, triangles;
      if (!readNamedChannel(values, triangles, j, topology, time)) continue;
      if (reversed && triangles.data) reverseWinding(triangles);
      channels.push(values);
      if (triangles.data) channels.push(triangles);
      mapChannels = true;
    }
    // A default map channel stands beside map channels that lack channel 0.
    if (mapChannels && !channels.has(ChannelId::kMapVertices)) {
      // Allocated payloads start zeroed: one value and one triangle (0, 0, 0).
      channels.add().init(12, 1, ChannelId::kMapVertices, ChannelId::kMapTriangles, MeshChannel::kVertexLike, true);
      // The values added above name this channel as their index, so the two must be added
      // together. Its one triangle points at value 0, the only one there is.
      channels.add().init(12, 1, ChannelId::kMapTriangles, 0, MeshChannel::kTriangles, true);
    }
    readObjectId(channels.add(), time);
    MeshChannel userAttributes;
    if (readUserAttributes(userAttributes, schema_.getArbGeomParams(), &sampleMode, time, homogeneous))
      channels.push(userAttributes);
    // Creases and corners exist only on subdivision surfaces, so this block is compiled for that
    // schema alone. Indices and sharpness are pushed as a pair or not at all.
    if constexpr (kSubD) {
      MeshChannel creaseIndices, creaseSharpness, cornerIndices, cornerSharpness;
      if (buildCreaseChannels(*this, creaseIndices, creaseSharpness, time)) {
        channels.push(creaseIndices);
        channels.push(creaseSharpness);
      }
      if (buildCornerChannels(*this, cornerIndices, cornerSharpness, time)) {
        channels.push(cornerIndices);
        channels.push(cornerSharpness);
      }
    }
  }

  if (!subdivide) return finishBuiltVoxel(channels, *this, index);
  // Refined before its channels are sorted.
  auto* voxel = new MeshVoxel;
  // Ownership of the channels passes from the builder to the voxel here. This path sets the index,
  // the sorting and the user data itself, since it does not go through finishBuiltVoxel.
  voxel->setChannels(channels.release());
  voxel->voxelIndex = index;
  voxel->subdivide(subdivision, nullptr);
  // The share was taken for the largest possible result; it is now told the number of triangles
  // really made. Without a share there is nothing to report.
  if (const MeshChannel* made = share ? voxel->getChannel(ChannelId::kTriangles) : nullptr)
    share->made(made->numElements);
  voxel->sortChannels();
  voxel->setUserData(file.voxelUserData());
  return voxel;
}

// The template bodies stand in this source file, so other files can link only against the versions
// instantiated here. A further schema type needs its own line for each of these methods.
template bool AlembicMesh<IPolyMeshSchema>::readUVSet(MeshChannel&, MeshChannel&, const CharString&,
                                                      const AbcMeshTopology&, double);
template bool AlembicMesh<ISubDSchema>::readUVSet(MeshChannel&, MeshChannel&, const CharString&,
                                                  const AbcMeshTopology&, double);
template bool AlembicMesh<IPolyMeshSchema>::readFileNormals(MeshChannel&, MeshChannel&, const AbcMeshTopology&, double);
template bool AlembicMesh<ISubDSchema>::readFileNormals(MeshChannel&, MeshChannel&, const AbcMeshTopology&, double);
template bool AlembicMesh<IPolyMeshSchema>::readNamedChannel(MeshChannel&, MeshChannel&, int32_t, const AbcMeshTopology&,
                                                             double);
template bool AlembicMesh<ISubDSchema>::readNamedChannel(MeshChannel&, MeshChannel&, int32_t, const AbcMeshTopology&,
                                                         double);
template void AlembicMesh<IPolyMeshSchema>::readObjectId(MeshChannel&, double);
template void AlembicMesh<ISubDSchema>::readObjectId(MeshChannel&, double);
template MeshVoxel* AlembicMesh<IPolyMeshSchema>::build(int32_t, double, float);
template MeshVoxel* AlembicMesh<ISubDSchema>::build(int32_t, double, float);

}  // namespace KUtils
