// The voxel base of Alembic files and the preview voxel's bounds.
#include "alembic/alembic_voxel.h"

#include <algorithm>
#include <string>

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

int32_t AlembicVoxel::getMapChannelCount() const {
  const auto vectors = static_cast<int32_t>(shared_->vectorAttributes.size());
  const auto scalars = static_cast<int32_t>(shared_->floatAttributes.size());
  return vectors + (sampleMode != 0 ? scalars : (scalars + 2) / 3);
}

CharString AlembicVoxel::getMapChannelName(int32_t k) const {
  const auto& vectors = shared_->vectorAttributes;
  const auto& scalars = shared_->floatAttributes;
  if (k < 0 || k >= getMapChannelCount()) return {};
  if (k < static_cast<int32_t>(vectors.size())) return vectors[static_cast<size_t>(k)];
  const auto j = static_cast<size_t>(k) - vectors.size();
  if (sampleMode != 0) return scalars[j];
  static const char* const prefixes[] = {"r_", "g_", "b_"};
  std::string name;
  for (size_t c = 0; c < 3 && 3 * j + c < scalars.size(); ++c)
    name += std::string(prefixes[c]) + scalars[3 * j + c].ptr() + "; ";
  return CharString(name.c_str());
}

CharString faceSetChannelName(const char* name) { return CharString((std::string("set:") + (name ? name : "")).c_str()); }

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
