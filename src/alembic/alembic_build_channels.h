#pragma once
// What every Alembic build shares: the list of channels it collects, the
// fill helpers, and the channels of placement, ids and instancing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include <Alembic/AbcGeom/All.h>

#include "alembic/alembic_voxel.h"
#include "kutils/maths/vector.h"
#include "meshfiles/mesh_channel.h"
#include "meshfiles/mesh_voxel.h"

namespace KUtils {

// The channels of a build (their records stay where they are while more
// are added); a build that gives up frees what it made.
class BuildChannels {
 public:
  BuildChannels() = default;
  ~BuildChannels() {
    for (MeshChannel& channel : channels_) channel.release();
  }
  BuildChannels(const BuildChannels&) = delete;
  BuildChannels& operator=(const BuildChannels&) = delete;
  MeshChannel& add() { return channels_.emplace_back(); }
  void push(const MeshChannel& channel) { channels_.push_back(channel); }
  bool has(uint16_t id) const {
    return std::any_of(channels_.begin(), channels_.end(), [id](const MeshChannel& c) { return c.id == id; });
  }
  // The channels, no longer freed by the list.
  std::vector<MeshChannel> release() {
    std::vector<MeshChannel> out(channels_.begin(), channels_.end());
    channels_.clear();
    return out;
  }

 private:
  std::deque<MeshChannel> channels_;
};

template <class T>
void fillBuildChannel(MeshChannel& channel, uint16_t id, uint16_t dependency, uint32_t flags, const T* values,
                      uint32_t count) {
  channel.init(sizeof(T), count, id, dependency, flags, true);
  if (count) std::memcpy(channel.data, values, sizeof(T) * count);
}

inline void fillIntChannel(MeshChannel& channel, uint16_t id, int32_t value) {
  fillBuildChannel(channel, id, 0, MeshChannel::kOtherData, &value, 1);
}

// Element i of a channel of float triples.
inline Vector channelVector(const MeshChannel& channel, uint32_t i) {
  Vector v;
  std::memcpy(&v, channel.data + 12 * uint64_t{i}, 12);
  return v;
}
inline void setChannelVector(MeshChannel& channel, uint32_t i, const Vector& v) {
  std::memcpy(channel.data + 12 * uint64_t{i}, &v, 12);
}
inline bool isFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The voxel's world transform at a time (identity without transforms).
TraceTransform voxelTransformAt(const AlembicVoxel& voxel, double time);

// The schema's stored bounds at a time through the voxel's transform (two
// samples blended where the topology stays); empty when the file stores
// none.
MeshBox storedWorldBounds(const AlembicVoxel& voxel, const Alembic::AbcGeom::IGeomBaseSchema& schema,
                          const Alembic::Abc::TimeSamplingPtr& timeSampling, size_t sampleCount, double time);

// Grows a box to hold a point.
void addToBox(MeshBox& box, const Vector& p);
// The smallest box holding both.
MeshBox uniteBoxes(const MeshBox& a, const MeshBox& b);

// Channel 47 (the voxel's world transforms at `time` and time + step), 52
// (its object number, when it has one) and 50 (its index).
void addPlacementChannels(BuildChannels& channels, const AlembicVoxel& voxel, int32_t index, double time, float step);

// Channel 48 (the source voxel) and 58 (the material-id base less the
// source's) of an instance.
void addInstanceChannels(BuildChannels& channels, const AlembicVoxel& voxel);

// The mesh voxel of the collected channels, sorted, tagged with the file's
// voxel user data.
MeshVoxel* finishBuiltVoxel(BuildChannels& channels, const AlembicVoxel& voxel, int32_t index);

// A map channel sharing a velocity channel's values (without owning them)
// under the number the file gives "velocity", for voxels whose schema
// stores velocities; false when the file has no such number.
bool addVelocityAlias(BuildChannels& channels, const AlembicVoxel& voxel, const MeshChannel& velocities);

}  // namespace KUtils
