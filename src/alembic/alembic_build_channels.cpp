// The channels every Alembic build shares.
#include "alembic/alembic_build_channels.h"

#include "alembic/abc_transforms.h"
#include "alembic/alembic_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {

void addPlacementChannels(BuildChannels& channels, const AlembicVoxel& voxel, int32_t index, double time, float step) {
  const AlembicMeshFile& file = voxel.owner();
  TraceTransform ends[2];
  for (int end = 0; end < 2; ++end) {
    ends[end].m = Matrix::identity();
    if (file.useTransforms() && voxel.entry && file.archive())
      ends[end] = worldTransform(file.archive()->tables, voxel.entry->transformIndex, time + (end ? step : 0.0f),
                                 voxel.sampleMode);
  }
  fillBuildChannel(channels.add(), ChannelId::kTransforms, 0, MeshChannel::kOtherData, ends, 2);
  if (voxel.objectNumber != -1) fillIntChannel(channels.add(), 52, voxel.objectNumber);
  fillIntChannel(channels.add(), ChannelId::kVoxelIndex, index);
}

void addInstanceChannels(BuildChannels& channels, const AlembicVoxel& voxel) {
  fillIntChannel(channels.add(), 48, voxel.sourceVoxelIndex);
  const auto& voxels = voxel.owner().voxels();
  const int32_t source = voxel.sourceVoxelIndex;
  const bool known = source >= 0 && source < static_cast<int32_t>(voxels.size()) && voxels[static_cast<size_t>(source)];
  fillIntChannel(channels.add(), 58,
                 voxel.materialIdBase - (known ? voxels[static_cast<size_t>(source)]->materialIdBase : 0));
}

MeshVoxel* finishBuiltVoxel(BuildChannels& channels, const AlembicVoxel& voxel, int32_t index) {
  auto* built = new MeshVoxel;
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
  alias.flags &= ~MeshChannel::kOwnsData;
  channels.push(alias);
  return true;
}

}  // namespace KUtils
