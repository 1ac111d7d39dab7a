// Mesh voxels of Alembic files: bounds, counts and channel builders.
#include "alembic/alembic_mesh_voxel.h"

#include <algorithm>
#include <cstring>

#include "alembic/abc_archive.h"
#include "alembic/abc_samplers.h"
#include "alembic/abc_transforms.h"
#include "alembic/alembic_attributes.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_triangles.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {
namespace {

// Turns Alembic polygon and subdivision meshes into renderer-side data: channels of positions,
// velocities, face records, creases and corners, plus triangle counts and bounding boxes. Sample
// choice goes through the voxel's sampleMode, with blending between samples asked for only where
// kHomogeneousTopology is set. Bounds come either from the box stored in the file or from the
// points themselves; the second way reads positions first, then velocities, and puts both through
// the world transforms at the two ends of the time span. Builders that return bool report false
// when the file lacks usable data, and those checks come before the target channel is filled.
// Velocities are held as displacement over the span, not as a rate.
template <class T>
void fillChannel(MeshChannel& channel, uint16_t id, uint32_t flags, const T* values, uint32_t count) {
  channel.init(sizeof(T), count, id, 0, flags, true);
  if (count) std::memcpy(channel.data, values, sizeof(T) * count);
}

// A box keeps its three minima in elements 0 to 2 and the matching maxima in 3 to 5, hence the
// offset of 3 per axis.
MeshBox unite(const MeshBox& a, const MeshBox& b) {
  MeshBox box;
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min(a[axis], b[axis]);
    box[axis + 3] = std::max(a[axis + 3], b[axis + 3]);
  }
  return box;
}

// The first of the samples chosen for `time` of an int32 and a float array
// into two channels, when both hold 1 to 2147483646 elements.
bool indexedSharpness(const AlembicVoxel& voxel, const Alembic::Abc::IInt32ArrayProperty& indexProperty,
                      const Alembic::Abc::IFloatArrayProperty& sharpnessProperty, MeshChannel& indices,
                      MeshChannel& sharpnesses, uint16_t indexId, double time) {
  // All checks on both arrays come before the first fill, so a false return leaves both channels
  // as they were.
  if (!indexProperty.valid() || !sharpnessProperty.valid()) return false;
  const bool blend = voxel.flags & AlembicVoxel::kHomogeneousTopology;
  const auto first = indexProperty.getValue(chooseSamples(&voxel.sampleMode, time, blend, indexProperty).first);
  // Each property picks its sample by its own sampling, so the two may use different sample
  // numbers. Only the first chosen sample is read; values are not blended.
  const auto second = sharpnessProperty.getValue(chooseSamples(&voxel.sampleMode, time, blend, sharpnessProperty).first);
  if (!first || first->size() < 1 || first->size() > static_cast<uint64_t>(kMaxAbcCount) || !second || second->size() < 1 ||
      second->size() > static_cast<uint64_t>(kMaxAbcCount))
    return false;
  fillChannel(indices, indexId, 0, first->get(), static_cast<uint32_t>(first->size()));
  // The sharpness channel takes the id right after the index channel's, so the ids passed in must
  // be defined in such pairs.
  fillChannel(sharpnesses, static_cast<uint16_t>(indexId + 1), 0, second->get(), static_cast<uint32_t>(second->size()));
  return true;
}

}  // namespace

bool addVoxelIndexChannel(MeshChannel& channel, int32_t index) {
  fillChannel(channel, ChannelId::kVoxelIndex, MeshChannel::kOtherData, &index, 1);
  return true;
}

bool addInstanceListChannel(MeshChannel& channel, const AlembicVoxel& voxel) {
  // An empty list yields no channel at all rather than one with zero elements.
  if (voxel.instances.empty()) return false;
  fillChannel(channel, ChannelId::kInstances, MeshChannel::kOtherData, voxel.instances.data(),
              static_cast<uint32_t>(voxel.instances.size()));
  return true;
}

// Reads the box stored in the file and moves it to world space. The box stays in object space when
// transforms are off, or when the voxel has no entry or archive to look a transform up in.
template <class SCHEMA>
MeshBox AlembicMesh<SCHEMA>::getStoredBounds(double time) const {
  const bool blend = flags & kHomogeneousTopology;
  const MeshBox local = readSelfBounds(schema_, sampleMode, time, blend, schema_.getTimeSampling(), schema_.getNumSamples());
  if (!owner().useTransforms() || !entry || !owner().archive()) return local;
  return transformBox(local, worldTransform(owner().archive()->tables, entry->transformIndex, time, sampleMode));
}

// Answers from a cache keyed by the exact time and span. Flags, sample mode and owner options are
// not part of the key, so they must be settled before the first call: a stored box is returned
// without looking at them again.
template <class SCHEMA>
MeshBox AlembicMesh<SCHEMA>::getBounds(double time, float span) {
  // -0 and +0 are one key.
  const auto key = std::make_pair(time == 0.0 ? 0.0 : time, span == 0.0f ? 0.0f : span);
  if (const auto found = boundsCache_.find(key); found != boundsCache_.end()) return found->second;
  MeshBox box;
  if (owner().boundsFromPoints() & 1) {
    box = getMotionBounds(time, span);
  } else {
    box = getStoredBounds(time);
    // One box is enough only when points and transforms are both static, so both bits are tested
    // together. Otherwise the far end is added: time 1 with span 0.5 unites the boxes at 1 and
    // 1.5.
    if ((flags & (kStaticPositions | kStaticTransforms)) != (kStaticPositions | kStaticTransforms))
      box = unite(box, getStoredBounds(time + span));
  }
  boundsCache_.emplace(key, box);
  return box;
}

// Counts triangles, not polygons: a face of n corners gives n - 2, and faces with fewer than three
// give none. Counts of 4, 3, 2 and 5 give 2 + 1 + 0 + 3 = 6. A missing or empty property gives 0.
template <class SCHEMA>
int32_t AlembicMesh<SCHEMA>::getPrimitiveCount(double time) {
  const auto& counts = schema_.getFaceCountsProperty();
  if (!counts.valid() || counts.getNumSamples() == 0) return 0;
  const auto sample = counts.getValue(chooseSamples(&sampleMode, time, false, schema_).first);
  // Summed in 64 bits so that many large faces cannot overflow before the total is clamped to
  // kMaxAbcCount.
  int64_t triangles = 0;
  for (size_t i = 0; sample && i < sample->size(); ++i)
    if ((*sample)[i] > 2) triangles += (*sample)[i] - 2;
  return static_cast<int32_t>(std::min<int64_t>(triangles, kMaxAbcCount));
}

namespace {

// The fixed id the hook gives a material set name, or -1.
int32_t hookMaterialId(const MeshSetsData* hook, const std::string& name) {
  MeshSetRecord record{0, -1, -1, 0};
  if (!hook || name.empty()) return -1;
  // Only a record flagged with an explicit index counts. Since -1 stands for no answer, callers
  // fall back to their own id on it.
  return hook->lookupOfType(2, name.c_str(), record) == 1 && record.explicitIndex != 0 ? record.index : -1;
}

// Copied byte for byte into the face info channel, one record per triangle, so field order and
// size are part of the channel's format.
struct FaceInfo {
  uint32_t reserved;
  uint32_t edges;
  int32_t material;
};

}  // namespace

// Writes one record per triangle, in face order. A material id found for the whole object comes
// first, then the file's per-face ids, then materialIdBase; face sets may overwrite the base
// afterwards. Faces with fewer than three corners get no record.
template <class SCHEMA>
bool AlembicMesh<SCHEMA>::buildFaceInfoChannel(MeshChannel& channel, const Alembic::Abc::ISampleSelector& selector,
                                               const std::vector<int32_t>& faceCounts) {
  const auto& options = owner().recordOptions();
  std::vector<int32_t> materialIds;
  if (const auto* header = schema_.getPtr().getPropertyHeader(".materialids");
      header && Alembic::Abc::IInt32ArrayProperty::matches(*header)) {
    const auto stored = Alembic::Abc::IInt32ArrayProperty(schema_.getPtr(), ".materialids").getValue(selector);
    // Per-face ids are used only if there is exactly one for each face, which also keeps
    // materialIds[face] in range below.
    if (stored && stored->size() == faceCounts.size()) materialIds.assign(stored->get(), stored->get() + stored->size());
  }
  std::vector<FaceInfo> records;
  const MeshSetsData* hook = options.channelNumberingHook.get();
  int32_t named = -1;
  const bool fromHook = owner().materialIdsFromHook() != 0;
  // The object's own name decides only when neither face sets nor per-face ids do. The full name
  // is tried before the short one.
  if (fromHook && getFaceSetCount() == 0 && materialIds.empty() && hook) {
    named = hookMaterialId(hook, object_.getFullName());
    if (named == -1) named = hookMaterialId(hook, object_.getName());
  }
  for (size_t face = 0; face < faceCounts.size(); ++face) {
    const int32_t n = faceCounts[face];
    const int32_t material = named != -1 ? named : !materialIds.empty() ? materialIds[face] : materialIdBase;
    for (int32_t j = 1; j <= n - 2; ++j) {
      // The bits mark which sides of the triangle lie on the polygon's outline, as in a fan around
      // its first corner: bit 0 for the first triangle, bit 1 for each, bit 2 for the last. A
      // pentagon gives 3, 2, 6; a lone triangle has all three, 7.
      const uint32_t edges = n == 3 ? 7 : j == 1 ? 3 : j == n - 2 ? 6 : 2;
      records.push_back({0, edges, material});
    }
  }
  if (fromHook && getFaceSetCount() > 0 && materialIds.empty()) {
    // Maps a face to its first record. With counts 4 and 3, face 0 owns records 0 and 1 and face 1
    // starts at 2. This holds only while the loop above emits n - 2 records per face in order.
    const std::vector<int32_t> first = firstTriangleOfFace(faceCounts);
    const std::string objectName = owner().useFullPaths() ? object_.getFullName() : object_.getName();
    // Each face set its own id: the file-wide number, or the one its name
    // ends in when the load asks for that.
    const std::vector<int32_t> setIds =
        (options.objectKinds & 0x40)
            ? faceSetMaterialIds(sharedData()->faceSetNames, entry ? entry->fullName.ptr() : nullptr,
                                 entry ? entry->name.ptr() : nullptr, materialIdBase)
            : std::vector<int32_t>();
    for (int32_t set = 0; set < getFaceSetCount(); ++set) {
      const std::string setName = getFaceSetName(set).ptr() ? getFaceSetName(set).ptr() : "";
      const auto faces = schema_.getFaceSet(setName).getSchema().getValue(selector).getFaces();
      if (!faces || faces->size() == 0) continue;
      // Numbered by position in the set list, so a skipped empty set still uses up its number:
      // with base 4, set 2 gets 6 even if set 1 is empty.
      int32_t id = setIds.empty() ? materialIdBase + set : setIds[static_cast<size_t>(set)];
      // The hook is asked for the object and set names joined with nothing between them, and its
      // answer overrides the number.
      if (const int32_t fixed = hookMaterialId(hook, objectName + setName); fixed != -1) id = fixed;
      for (size_t i = 0; i < faces->size(); ++i) {
        const int32_t f = (*faces)[i];
        // Face numbers come from the file, so those out of range or without a first triangle are
        // skipped before they index the records. A face listed in several sets keeps the id of the
        // last one.
        if (f < 0 || static_cast<size_t>(f) >= faceCounts.size() || first[static_cast<size_t>(f)] < 0) continue;
        for (int32_t t = 0; t < faceCounts[static_cast<size_t>(f)] - 2; ++t)
          records[static_cast<size_t>(first[static_cast<size_t>(f)] + t)].material = id;
      }
    }
  }
  channel.init(sizeof(FaceInfo), static_cast<uint32_t>(records.size()), ChannelId::kFaceInfo, 0, MeshChannel::kFaceInfo, true);
  if (!records.empty()) std::memcpy(channel.data, records.data(), records.size() * sizeof(FaceInfo));
  return true;
}

// Takes the difference between the points at time + interval and the given positions, which must
// already be those at `time`. The result is not divided by the interval: x going from 2 to 5 gives
// 3 times velocityScale, whatever the interval.
template <class SCHEMA>
bool AlembicMesh<SCHEMA>::velocitiesFromNextSample(MeshChannel& channel, const MeshChannel& positions, double time,
                                                   float interval) {
  CountedHandle<VectorSampler> next;
  createVectorSampler(&sampleMode, time + interval, schema_.getPositionsProperty(),
                      (flags & kHomogeneousTopology) ? 1 : 0, next);
  const uint32_t n = positions.numElements;
  // Points are paired by index, so differing counts make the difference meaningless. This returns
  // before the channel is touched, leaving it free for another source.
  if (!positions.data || positions.elementSize != 12 || next->size() != n) return false;
  const float scale = owner().recordOptions().velocityScale;
  channel.init(12, n, ChannelId::kVelocities, ChannelId::kTriangles, MeshChannel::kVertexLike, true);
  for (uint32_t i = 0; i < n; ++i) {
    float p[3];
    // The offset is widened to 64 bits because 12 * i no longer fits in 32 bits from i = 357913942
    // on.
    std::memcpy(p, positions.data + 12 * uint64_t{i}, 12);
    const Imath::V3f q = next->value(static_cast<int32_t>(i));
    const float v[3] = {(q.x - p[0]) * scale, (q.y - p[1]) * scale, (q.z - p[2]) * scale};
    std::memcpy(channel.data + 12 * uint64_t{i}, v, 12);
  }
  return true;
}

// The hook's id wins over defaultId. With a default of -1, the set is registered only if the hook
// knows the name.
void registerMaterialSet(CountedHandle<MeshSetsData> hook, DefaultMeshSetsData& setsData, const char* name,
                         int32_t defaultId) {
  int32_t id = defaultId;
  if (const int32_t fixed = hookMaterialId(hook.get(), name ? name : ""); fixed != -1) id = fixed;
  if (id != -1) setsData.setSetIndex(2, name, id);
}

namespace {

// Channel `id` of a sampler's values, times `scale`.
void fillFromSampler(MeshChannel& channel, uint16_t id, const VectorSampler& sampler, float scale) {
  const auto n = static_cast<uint32_t>(sampler.size());
  channel.init(12, n, id, ChannelId::kTriangles, MeshChannel::kVertexLike, true);
  for (uint32_t i = 0; i < n; ++i) {
    const Imath::V3f v = sampler.value(static_cast<int32_t>(i)) * scale;
    std::memcpy(channel.data + 12 * uint64_t{i}, &v, 12);
  }
}

// Expects a channel of 12-byte elements and an index below its element count; neither is checked
// here.
Vector pointAt(const MeshChannel& channel, uint32_t i) {
  Vector p;
  std::memcpy(&p, channel.data + 12 * uint64_t{i}, 12);
  return p;
}

// Grows the box to hold the point. Starting from kEmptyMeshBox lets the first point set both ends.
void addPoint(MeshBox& box, const Vector& p) {
  const float values[3] = {p.x, p.y, p.z};
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min(box[axis], values[axis]);
    box[axis + 3] = std::max(box[axis + 3], values[axis]);
  }
}

}  // namespace

// Also stores the point count in vertexCount, which readVelocities compares against, so this must
// run first for the same time. On failure vertexCount and the channel are left alone.
template <class SCHEMA>
bool AlembicMesh<SCHEMA>::readPositions(MeshChannel& channel, double time) {
  CountedHandle<VectorSampler> sampler;
  createVectorSampler(&sampleMode, time, schema_.getPositionsProperty(), (flags & kHomogeneousTopology) ? 1 : 0, sampler);
  if (sampler->size() < 1 || sampler->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
  fillFromSampler(channel, ChannelId::kVertices, *sampler, 1.0f);
  vertexCount = static_cast<int32_t>(channel.numElements);
  return true;
}

template <class SCHEMA>
bool AlembicMesh<SCHEMA>::readVelocities(MeshChannel& channel, double time, float span) {
  CountedHandle<VectorSampler> sampler;
  if (!openVelocitySampler(schema_.getVelocitiesProperty(), schema_.getArbGeomParams(),
                           owner().recordOptions().velocityChannelName.ptr(), &sampleMode, time,
                           (flags & kHomogeneousTopology) ? 1 : 0, sampler))
    return false;
  // Velocities are matched to points by index, so a count other than that of the last positions
  // read is refused.
  if (sampler->size() == 0 || sampler->size() != static_cast<uint64_t>(vertexCount)) return false;
  // Multiplying by the span turns the rate into displacement, the same form
  // velocitiesFromNextSample gives: a velocity of 24 over a span of 0.5 becomes 12 at
  // velocityScale 1.
  fillFromSampler(channel, ChannelId::kVelocities, *sampler, span * owner().recordOptions().velocityScale);
  return true;
}

// Bounds of the moving points: each point is added where it is at the start of the span, under the
// start transform, and where it is at the end, under the end transform. If positions cannot be
// read the result is kEmptyMeshBox.
template <class SCHEMA>
MeshBox AlembicMesh<SCHEMA>::getMotionBounds(double time, float span) {
  MeshBox box = kEmptyMeshBox;
  MeshChannel positions, velocities;
  if (!readPositions(positions, time)) return box;
  const bool homogeneous = flags & kHomogeneousTopology;
  const bool still = flags & kStaticPositions;
  bool haveVelocities = false;
  // Source 1 accepts only stored velocities. Source 2 with static positions uses none. In the
  // remaining cases differences between samples are tried first, if the points move under a fixed
  // topology, and stored velocities are the fallback.
  if (velocitySource == 1) {
    haveVelocities = readVelocities(velocities, time, span);
  } else if (velocitySource != 2 || !still) {
    haveVelocities = (homogeneous && !still && velocitiesFromNextSample(velocities, positions, time, span)) ||
                     readVelocities(velocities, time, span);
  }
  const bool useTransforms = owner().useTransforms() && entry && owner().archive();
  TraceTransform identity;
  identity.m = Matrix::identity();
  const TraceTransform w0 = useTransforms ? worldTransform(owner().archive()->tables, entry->transformIndex, time, sampleMode) : identity;
  const TraceTransform w1 =
      useTransforms ? worldTransform(owner().archive()->tables, entry->transformIndex, time + span, sampleMode) : identity;
  const uint32_t n = positions.numElements;
  if (haveVelocities) {
    // Without a fixed topology the points are those of the chosen sample:
    // they are first moved on to the requested time.
    const float lead = homogeneous || span == 0 ? 0.0f
                       : static_cast<float>(chooseSamples(&sampleMode, time, false, schema_).alpha) / span;
    for (uint32_t i = 0; i < n; ++i) {
      const Vector q = pointAt(positions, i) + pointAt(velocities, i) * lead;
      addPoint(box, transformPoint(w0, q));
      addPoint(box, transformPoint(w1, q + pointAt(velocities, i)));
    }
  } else if (!homogeneous || still) {
    for (uint32_t i = 0; i < n; ++i) {
      addPoint(box, transformPoint(w0, pointAt(positions, i)));
      addPoint(box, transformPoint(w1, pointAt(positions, i)));
    }
  } else {
    // Reached when the points move under a fixed topology but no velocities were obtained, so the
    // end positions are sampled directly.
    CountedHandle<VectorSampler> later;
    createVectorSampler(&sampleMode, time + span, schema_.getPositionsProperty(), 1, later);
    // Keeps value(i) within the later sample for every point paired below.
    if (later->size() >= n) {
      for (uint32_t i = 0; i < n; ++i) {
        const Imath::V3f p = later->value(static_cast<int32_t>(i));
        addPoint(box, transformPoint(w0, pointAt(positions, i)));
        addPoint(box, transformPoint(w1, {p.x, p.y, p.z}));
      }
    }
  }
  // The early return above needs no release, because readPositions fails before it fills its
  // channel.
  positions.release();
  velocities.release();
  return box;
}

// Fills the crease vertex channel and, under the next id, its sharpness channel. Returns false
// with both untouched if either array is missing or empty.
bool buildCreaseChannels(const AlembicMesh<Alembic::AbcGeom::ISubDSchema>& voxel, MeshChannel& indices,
                         MeshChannel& sharpnesses, double time) {
  return indexedSharpness(voxel, voxel.schema().getCreaseIndicesProperty(), voxel.schema().getCreaseSharpnessesProperty(),
                          indices, sharpnesses, ChannelId::kCreaseVertices, time);
}

bool buildCornerChannels(const AlembicMesh<Alembic::AbcGeom::ISubDSchema>& voxel, MeshChannel& indices,
                         MeshChannel& sharpnesses, double time) {
  return indexedSharpness(voxel, voxel.schema().getCornerIndicesProperty(), voxel.schema().getCornerSharpnessesProperty(),
                          indices, sharpnesses, ChannelId::kCornerVertices, time);
}

// Member by member, so that a batch compiling this with the builds'
// source instantiates nothing twice.
#define PELLORN_ALEMBIC_MESH_MEMBERS(SCHEMA)                                                                            \
  template MeshBox AlembicMesh<SCHEMA>::getStoredBounds(double) const;                                                 \
  template MeshBox AlembicMesh<SCHEMA>::getBounds(double, float);                                                      \
  template int32_t AlembicMesh<SCHEMA>::getPrimitiveCount(double);                                                     \
  template bool AlembicMesh<SCHEMA>::buildFaceInfoChannel(MeshChannel&, const Alembic::Abc::ISampleSelector&,          \
                                                          const std::vector<int32_t>&);                                \
  template bool AlembicMesh<SCHEMA>::velocitiesFromNextSample(MeshChannel&, const MeshChannel&, double, float);        \
  template bool AlembicMesh<SCHEMA>::readPositions(MeshChannel&, double);                                              \
  template bool AlembicMesh<SCHEMA>::readVelocities(MeshChannel&, double, float);                                      \
  template MeshBox AlembicMesh<SCHEMA>::getMotionBounds(double, float);
// The member templates are defined in this source file, so other sources can link to them only for
// the schemas instantiated here. A further schema needs its own line, and a further member defined
// here needs an entry in the macro.
PELLORN_ALEMBIC_MESH_MEMBERS(Alembic::AbcGeom::IPolyMeshSchema)
PELLORN_ALEMBIC_MESH_MEMBERS(Alembic::AbcGeom::ISubDSchema)
#undef PELLORN_ALEMBIC_MESH_MEMBERS

}  // namespace KUtils
