#pragma once
// Multi-resolution voxels: levels 1 to L - 1 of a voxel's triangle mesh are
// stored in the level channels; a load that asks for a level reads that
// level's channels in place of the base geometry.
#include <cstdint>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/streams/pstream.h"
#include "meshfiles/mesh_channel.h"

namespace KUtils {

class MeshVoxel;

// The mesh file's level settings handed to a load.
struct LevelLoadSettings {
  const int32_t* requestedLevel = nullptr;
  const float* lodFactor = nullptr;
  const uint8_t* viewFlag = nullptr;
};

// The number of levels a voxel's channel 0 announces (bits 26 to 31).
inline uint32_t levelCount(const MeshChannel& vertices) {
  return (vertices.flags & MeshChannel::kLevelCountMask) >> MeshChannel::kLevelCountShift;
}

// Whether a load reads levels: two or more of them, and a view to
// assemble them for or a level other than 0 asked for.
inline bool usesLevels(const MeshChannel* vertices, bool hasView, const int32_t* requestedLevel) {
  return vertices && levelCount(*vertices) >= 2 && (hasView || (requestedLevel && *requestedLevel != 0));
}

class MeshViewObject;

// Fills the base geometry channels of a voxel being loaded from one level,
// or, with a view object, with a mesh whose triangles are refined as far as
// their distance from the camera asks, each vertex blended between two
// levels.
class MeshVoxelLevels {
 public:
  // `positions` holds the payload position of every channel of the voxel's
  // table, in table order.
  MeshVoxelLevels(MeshVoxel& voxel, PStream& stream, const std::vector<int64_t>& positions)
      : voxel_(voxel), stream_(stream), positions_(positions) {}
  // Allocates the voxel's shared buffer for `total` bytes and what the level
  // adds, reads the level's payloads from its start and leaves `offset`
  // after them.
  ErrorCode decode(uint64_t& total, uint64_t& offset, const LevelLoadSettings& settings);

 private:
  ErrorCode decodeOneLevel(uint64_t& total, uint64_t& offset, int32_t requested);
  ErrorCode assemble(uint64_t& total, uint64_t& offset, const MeshViewObject& view, const LevelLoadSettings& settings);
  // Reads channel `id` into an owned copy; false when the voxel has none.
  bool readOwned(uint16_t id, MeshChannel& out, ErrorCode& error);
  ErrorCode allocateBuffer(uint64_t total);

  MeshVoxel& voxel_;
  PStream& stream_;
  const std::vector<int64_t>& positions_;
};

}  // namespace KUtils
