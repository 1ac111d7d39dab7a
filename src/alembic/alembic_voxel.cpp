// The voxel base of Alembic files and the preview voxel's bounds.
#include "alembic/alembic_voxel.h"

#include <algorithm>

#include "alembic/alembic_mesh_file.h"

namespace KUtils {

AlembicVoxel::AlembicVoxel(AlembicMeshFile& owner, const AlembicVoxel* source)
    : sampleMode(owner.recordOptions().sampleMode),
      objectKinds(owner.recordOptions().objectKinds),
      useVisibility(owner.recordOptions().useVisibility),
      owner_(owner) {
  if (source) {
    flags = source->flags;
    shared_ = source->shared_;
  } else {
    shared_.reset(new AlembicVoxelSharedData);
  }
}

MeshBox AlembicPreview::getBounds(double time, float span) {
  MeshBox box = kEmptyMeshBox;
  for (const auto& voxel : owner().voxels()) {
    if (!voxel || voxel.get() == this || !(voxel->getKindFlags() & (kVoxelMesh | kVoxelHair | kVoxelParticles)))
      continue;
    const MeshBox bounds = voxel->getBounds(time, span);
    for (int axis = 0; axis < 3; ++axis) {
      box[axis] = std::min(box[axis], bounds[axis]);
      box[axis + 3] = std::max(box[axis + 3], bounds[axis + 3]);
    }
  }
  return box;
}

}  // namespace KUtils
