// Mesh voxels of Alembic files: bounds, counts and channel builders.
#include "alembic/alembic_mesh_voxel.h"

#include <algorithm>
#include <cstring>

#include "alembic/abc_samplers.h"
#include "alembic/abc_transforms.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_triangles.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {
namespace {

template <class T>
void fillChannel(MeshChannel& channel, uint16_t id, uint32_t flags, const T* values, uint32_t count) {
  channel.init(sizeof(T), count, id, 0, flags, true);
  if (count) std::memcpy(channel.data, values, sizeof(T) * count);
}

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
  if (!indexProperty.valid() || !sharpnessProperty.valid()) return false;
  const bool blend = voxel.flags & AlembicVoxel::kHomogeneousTopology;
  const auto first = indexProperty.getValue(chooseSamples(&voxel.sampleMode, time, blend, indexProperty).first);
  const auto second = sharpnessProperty.getValue(chooseSamples(&voxel.sampleMode, time, blend, sharpnessProperty).first);
  if (!first || first->size() < 1 || first->size() > static_cast<uint64_t>(kMaxAbcCount) || !second || second->size() < 1 ||
      second->size() > static_cast<uint64_t>(kMaxAbcCount))
    return false;
  fillChannel(indices, indexId, 0, first->get(), static_cast<uint32_t>(first->size()));
  fillChannel(sharpnesses, static_cast<uint16_t>(indexId + 1), 0, second->get(), static_cast<uint32_t>(second->size()));
  return true;
}

}  // namespace

bool addVoxelIndexChannel(MeshChannel& channel, int32_t index) {
  fillChannel(channel, ChannelId::kVoxelIndex, MeshChannel::kOtherData, &index, 1);
  return true;
}

bool addInstanceListChannel(MeshChannel& channel, const AlembicVoxel& voxel) {
  if (voxel.instances.empty()) return false;
  fillChannel(channel, ChannelId::kInstances, MeshChannel::kOtherData, voxel.instances.data(),
              static_cast<uint32_t>(voxel.instances.size()));
  return true;
}

template <class SCHEMA>
MeshBox AlembicMesh<SCHEMA>::getStoredBounds(double time) const {
  const bool blend = flags & kHomogeneousTopology;
  const MeshBox local = readSelfBounds(schema_, sampleMode, time, blend, schema_.getTimeSampling(), schema_.getNumSamples());
  if (!owner().useTransforms() || !entry || !owner().archive()) return local;
  return transformBox(local, worldTransform(owner().archive()->tables, entry->transformIndex, time, sampleMode));
}

template <class SCHEMA>
MeshBox AlembicMesh<SCHEMA>::getBounds(double time, float span) {
  // -0 and +0 are one key.
  const auto key = std::make_pair(time == 0.0 ? 0.0 : time, span == 0.0f ? 0.0f : span);
  if (const auto found = boundsCache_.find(key); found != boundsCache_.end()) return found->second;
  MeshBox box = getStoredBounds(time);
  if ((flags & (kStaticPositions | kStaticTransforms)) != (kStaticPositions | kStaticTransforms))
    box = unite(box, getStoredBounds(time + span));
  boundsCache_.emplace(key, box);
  return box;
}

template <class SCHEMA>
int32_t AlembicMesh<SCHEMA>::getPrimitiveCount(double time) {
  const auto& counts = schema_.getFaceCountsProperty();
  if (!counts.valid() || counts.getNumSamples() == 0) return 0;
  const auto sample = counts.getValue(chooseSamples(&sampleMode, time, false, schema_).first);
  int64_t triangles = 0;
  for (size_t i = 0; sample && i < sample->size(); ++i)
    if ((*sample)[i] > 2) triangles += (*sample)[i] - 2;
  return static_cast<int32_t>(std::min<int64_t>(triangles, kMaxAbcCount));
}

template <class SCHEMA>
bool AlembicMesh<SCHEMA>::buildFacesChannel(MeshChannel& channel, const Alembic::AbcGeom::IMeshSchemaBase::Sample& sample) {
  const auto counts = sample.getFaceCounts();
  const auto indices = sample.getFaceIndices();
  if (!counts || counts->size() < 1 || counts->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
  const std::vector<int32_t> faceCounts(counts->get(), counts->get() + counts->size());
  std::vector<AbcTriangle> triangles;
  if (!triangulate(indices ? indices->get() : nullptr, indices ? indices->size() : 0, &faceCounts, triangles)) return false;
  triangleCount = static_cast<int32_t>(triangles.size());
  fillChannel(channel, ChannelId::kTriangles, MeshChannel::kTriangles, triangles.data(), static_cast<uint32_t>(triangles.size()));
  return true;
}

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

template class AlembicMesh<Alembic::AbcGeom::IPolyMeshSchema>;
template class AlembicMesh<Alembic::AbcGeom::ISubDSchema>;

}  // namespace KUtils
