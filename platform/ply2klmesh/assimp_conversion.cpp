// PLY and OBJ files through Assimp into a mesh cache of one voxel with its
// vertices, triangles and (when the file has them) normals.
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "conversions.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_voxel.h"

namespace {

// The one voxel handed to the writer.
class OneVoxel final : public KUtils::MeshInterface {
 public:
  // Takes ownership of the voxel; the box is supplied separately and must already enclose the
  // mesh.
  OneVoxel(std::unique_ptr<KUtils::MeshVoxel> voxel, const KUtils::MeshBox& box) : voxel_(std::move(voxel)), box_(box) {}
  int32_t getNumVoxels() const override { return 1; }
  KUtils::MeshBox getVoxelBBox(int32_t) const override { return box_; }
  uint32_t getVoxelFlags(int32_t) const override { return KUtils::kVoxelMesh; }
  using KUtils::MeshInterface::getVoxel;
  // The pointer is lent: voxel_ keeps ownership, which is why releaseVoxel does nothing. Deleting
  // the voxel there would free it twice.
  KUtils::MeshVoxel* getVoxel(int32_t, uint64_t*) override { return voxel_.get(); }
  using KUtils::MeshInterface::releaseVoxel;
  void releaseVoxel(KUtils::MeshVoxel*, uint64_t*) override {}

 private:
  std::unique_ptr<KUtils::MeshVoxel> voxel_;
  KUtils::MeshBox box_;
};

}  // namespace

// Returns 0 on success and 1 when reading fails, no triangles are found or writing fails, after
// printing the reason.
int convertInterchangeMesh(const ConverterOptions& options) {
  Assimp::Importer importer;
  // Pre-transforming bakes the node transforms into the vertices, so the meshes can be read below
  // without walking the node tree. Sorting by primitive type puts points and lines in meshes of
  // their own, which the loop skips.
  unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                   aiProcess_ValidateDataStructure | aiProcess_SortByPType;
  if (options.smoothNormals) {
    // Properties must be set before ReadFile. The file's normals are removed first because
    // Assimp's smoothing step leaves meshes that already have normals alone.
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, options.smoothAngle);
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);
    flags |= aiProcess_RemoveComponent | aiProcess_GenSmoothNormals;
  }
  // The importer owns the scene, so it must outlive every use of `scene`.
  const aiScene* scene = importer.ReadFile(options.input, flags);
  if (!scene || !scene->mRootNode) {
    std::printf("Failed to read %s: %s\n", options.input.c_str(), importer.GetErrorString());
    return 1;
  }
  std::vector<KUtils::MeshVector3> positions;
  std::vector<KUtils::MeshVector3> normals;
  std::vector<int32_t> triangles;
  bool allNormals = true;
  KUtils::MeshBox box = KUtils::kEmptyMeshBox;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    // Face indices count from 0 within each mesh. If 8 vertices are already stored, face 0, 1, 2
    // of the next mesh becomes 8, 9, 10.
    const auto base = static_cast<int32_t>(positions.size());
    allNormals = allNormals && mesh.HasNormals();
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      aiVector3D p = mesh.mVertices[v];
      // The swap comes before the box is grown, so the box matches the stored positions. Entries 0
      // to 2 hold the minimum, 3 to 5 the maximum.
      if (options.flipYZ) std::swap(p.y, p.z);
      positions.push_back({p.x, p.y, p.z});
      const float point[3] = {p.x, p.y, p.z};
      for (int axis = 0; axis < 3; ++axis) {
        box[axis] = std::min(box[axis], point[axis]);
        box[axis + 3] = std::max(box[axis + 3], point[axis]);
      }
      if (mesh.HasNormals()) {
        aiVector3D n = mesh.mNormals[v];
        if (options.flipYZ) std::swap(n.y, n.z);
        if (options.flipNormals) n = -n;
        normals.push_back({n.x, n.y, n.z});
      }
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      // Swapping two axes mirrors the mesh; the winding keeps the faces'
      // sides, and flipped normals turn it too.
      const bool reverse = options.flipYZ != options.flipNormals;
      const int32_t a = base + static_cast<int32_t>(face.mIndices[0]);
      // With one option set, face 0, 1, 2 is stored as 0, 2, 1. With both, the two reversals
      // cancel and the order stays.
      const int32_t b = base + static_cast<int32_t>(face.mIndices[reverse ? 2 : 1]);
      const int32_t c = base + static_cast<int32_t>(face.mIndices[reverse ? 1 : 2]);
      triangles.insert(triangles.end(), {a, b, c});
    }
  }
  if (triangles.empty()) {
    std::printf("%s has no triangles.\n", options.input.c_str());
    return 1;
  }
  // The writer's own layout of a triangle mesh, from views of the arrays.
  KUtils::MeshVoxelMeshInfo info;
  info.vertices = KUtils::SharedVectors::borrow(positions.data(), static_cast<int32_t>(positions.size()));
  info.triangles = KUtils::SharedInts::borrow(triangles.data(), static_cast<int32_t>(triangles.size()));
  // Normals pair with positions by index, so they are passed on just when each triangle mesh had
  // them. A mesh of 8 vertices with normals and one of 4 without would give 8 normals for 12
  // positions, and the output then goes without.
  if (allNormals && normals.size() == positions.size())
    info.normals = KUtils::SharedVectors::borrow(normals.data(), static_cast<int32_t>(normals.size()));
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  KUtils::storeMeshInfoInVoxel(info, *voxel);
  OneVoxel source(std::move(voxel), box);
  // The borrowed arrays are locals of this function, so they stay alive and unchanged through the
  // save. A non-zero error code means failure.
  if (const KUtils::ErrorCode error = source.saveMeshFile(options.output.c_str())) {
    std::printf("Failed to write %s: %s\n", options.output.c_str(), error.toString().ptr());
    return 1;
  }
  std::printf("Wrote %zu triangles to %s\n", triangles.size() / 3, options.output.c_str());
  return 0;
}
