// The channels every Alembic build shares.
#include "alembic/alembic_build_channels.h"

#include "alembic/abc_transforms.h"
#include "alembic/alembic_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {

// Turns a voxel's stored state into the world-space boxes, placement records and finished mesh
// voxels that builds share. A build collects channels in a BuildChannels list, starting with
// placement and, for an instance, the ids of its source, then hands the list to finishBuiltVoxel,
// which empties it into a new MeshVoxel. Placement and stored bounds both go through
// voxelTransformAt, so they agree on where a voxel stands at a given time.
MeshBox storedWorldBounds(const AlembicVoxel& voxel, const Alembic::AbcGeom::IGeomBaseSchema& schema,
                          const Alembic::Abc::TimeSamplingPtr& timeSampling, size_t sampleCount, double time) {
  const MeshBox local = readSelfBounds(schema, voxel.sampleMode, time, voxel.flags & AlembicVoxel::kHomogeneousTopology,
                                       timeSampling, sampleCount);
  // A box inverted on one axis holds nothing, so it leaves as kEmptyMeshBox before the transform
  // can work on corners that bound no volume.
  for (int axis = 0; axis < 3; ++axis)
    if (local[axis] > local[axis + 3]) return kEmptyMeshBox;
  return transformBox(local, voxelTransformAt(voxel, time));
}

TraceTransform voxelTransformAt(const AlembicVoxel& voxel, double time) {
  const AlembicMeshFile& file = voxel.owner();
  if (file.useTransforms() && voxel.entry && file.archive())
    return worldTransform(file.archive()->tables, voxel.entry->transformIndex, time, voxel.sampleMode);
  TraceTransform identity;
  identity.m = Matrix::identity();
  return identity;
}

void addToBox(MeshBox& box, const Vector& p) {
  const float values[3] = {p.x, p.y, p.z};
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min(box[axis], values[axis]);
    box[axis + 3] = std::max(box[axis + 3], values[axis]);
  }
}

MeshBox uniteBoxes(const MeshBox& a, const MeshBox& b) {
  MeshBox box;
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] = std::min(a[axis], b[axis]);
    box[axis + 3] = std::max(a[axis + 3], b[axis + 3]);
  }
  return box;
}

void addPlacementChannels(BuildChannels& channels, const AlembicVoxel& voxel, int32_t index, double time, float step) {
  const TraceTransform ends[2] = {voxelTransformAt(voxel, time), voxelTransformAt(voxel, time + step)};
  fillBuildChannel(channels.add(), ChannelId::kTransforms, 0, MeshChannel::kOtherData, ends, 2);
  if (voxel.objectNumber != -1) fillIntChannel(channels.add(), 52, voxel.objectNumber);
  fillIntChannel(channels.add(), ChannelId::kVoxelIndex, index);
}

void addInstanceChannels(BuildChannels& channels, const AlembicVoxel& voxel) {
  fillIntChannel(channels.add(), 48, voxel.sourceVoxelIndex);
  const auto& voxels = voxel.owner().voxels();
  const int32_t source = voxel.sourceVoxelIndex;
  // The range is tested before the slot is read, and a null slot counts as unknown. With a base of
  // 7 and a source base of 5 the channel holds 2; with an unknown source it holds the full 7.
  const bool known = source >= 0 && source < static_cast<int32_t>(voxels.size()) && voxels[static_cast<size_t>(source)];
  fillIntChannel(channels.add(), 58,
                 voxel.materialIdBase - (known ? voxels[static_cast<size_t>(source)]->materialIdBase : 0));
}

MeshVoxel* finishBuiltVoxel(BuildChannels& channels, const AlembicVoxel& voxel, int32_t index) {
  auto* built = new MeshVoxel;
  // release empties the list, so its destructor no longer frees data the voxel now holds.
  built->setChannels(channels.release());
  built->voxelIndex = index;
  built->sortChannels();
  built->setUserData(voxel.owner().voxelUserData());
  return built;
}

bool addVelocityAlias(BuildChannels& channels, const AlembicVoxel& voxel, const MeshChannel& velocities) {
  if (!(voxel.flags & AlembicVoxel::kSchemaVelocities) || !velocities.data) return false;
  if (velocities.id != ChannelId::kVelocities && velocities.id != ChannelId::kHairVectors &&
      velocities.id != ChannelId::kParticleVectors)
    return false;
  const int32_t c = voxel.owner().getMapChannelIndex("velocity", 1);
  const auto id = static_cast<uint16_t>(ChannelId::kMapVertices + c);
  if (c < 0 || c >= ChannelId::kMaxMapChannels || channels.has(id)) return false;
  MeshChannel alias = velocities;
  alias.id = id;
  // Both records point to the same values; with the flag cleared, only the velocity channel's
  // record can own them.
  alias.flags &= ~MeshChannel::kOwnsData;
  channels.push(alias);
  return true;
}

}  // namespace KUtils
