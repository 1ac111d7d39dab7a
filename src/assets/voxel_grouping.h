#pragma once
// Gathering the mesh voxels of a proxy mesh file into groups of at most
// about a million faces, each of which becomes one bottom-level structure:
// a quick read of every voxel's face count straight from a `.klmesh` file,
// and the recursive split of the voxels along their widest axis.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kldx {

struct VoxelInfo {
  float minX = 0, minY = 0, minZ = 0;
  float maxX = 0, maxY = 0, maxZ = 0;
  int32_t faceCount = 0;

  float centre(int axis) const;
};

// Groups stop splitting at this many faces.
inline constexpr int64_t kVoxelGroupFaces = 1 << 20;
// A cut that leaves fewer faces than this on one side is not made.
inline constexpr int64_t kVoxelGroupMinimumSide = 1 << 19;

// One entry per voxel of the file's first frame with its face count (the
// boxes are left to the caller); false when the file is not a readable
// `.klmesh` of the current version. Only headers, the voxel table and the
// channel headers are read.
bool readVoxelInfoTable(std::vector<VoxelInfo>& info, const char* path);

class VoxelGroupCallback {
 public:
  // One group: its voxel indices and their face total.
  virtual void onGroup(std::span<const int32_t> voxels, int64_t faces) = 0;

 protected:
  ~VoxelGroupCallback() = default;
};

// The voxel indices sorted by box centre along x, y and z.
struct VoxelAxisLists {
  std::array<std::vector<int32_t>, 3> axes;
};

// Sorts `voxels` into the three axis orders.
VoxelAxisLists sortVoxelsByCentre(const std::vector<VoxelInfo>& info, const std::vector<int32_t>& voxels);

// Calls `callback` for every group, depth first, the part nearer the lower
// coordinates of each cut first. The lists are rearranged in place.
void groupVoxelsByBounds(const std::vector<VoxelInfo>& info, VoxelAxisLists& lists, VoxelGroupCallback& callback);

}  // namespace kldx
