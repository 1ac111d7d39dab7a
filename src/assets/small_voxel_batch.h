#pragma once
// Small voxels of one structure gathered into one geometry description, so
// that they share its buffers: every geometry of a structure has a dozen
// GPU buffers of its own, which for a voxel of a few triangles cost many
// times its data (about 50 KB for a cube of 12).
#include <cstdint>
#include <functional>
#include <vector>

#include "kldx/accel/geometry_desc.h"

namespace kldx {

class BLASWrapper;

class SmallVoxelBatch {
 public:
  // Voxels of up to this many triangles are gathered, and a batch is added
  // once it holds this many.
  static constexpr int32_t kSmallTriangles = 4096;
  static constexpr int32_t kBatchTriangles = 1 << 16;

  // How a gathered description reaches its group.
  using Adder = std::function<void(BLASWrapper& group, const MeshGeometryDesc& desc)>;

  // Without an adder, the group's addMeshGeometry takes the batches.
  explicit SmallVoxelBatch(Adder add = {});
  SmallVoxelBatch(const SmallVoxelBatch&) = delete;
  SmallVoxelBatch& operator=(const SmallVoxelBatch&) = delete;

  // Takes the description of a voxel of `group` into the batch, adding the
  // batch before when it is of another group or has other streams; false
  // (the description left as it is) for a voxel too large to gather.
  bool take(BLASWrapper* group, MeshGeometryDesc& desc);
  // Adds the gathered description to its group; the number of voxels it
  // held, whether or not the group took it.
  int32_t flush();
  // Drops what was gathered (after an allocation failure left it half
  // merged); the number of voxels it held.
  int32_t discard();

 private:
  bool fits(const MeshGeometryDesc& desc) const;

  Adder add_;
  BLASWrapper* group_ = nullptr;
  MeshGeometryDesc batch_;
  // Per triangle of the batch its three edge bits, packed when it is added.
  std::vector<uint8_t> edges_;
  int32_t voxels_ = 0;
};

}  // namespace kldx
