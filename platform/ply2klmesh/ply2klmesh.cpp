// ply2klmesh <input> <output.klmesh> [options]: converts a PLY or OBJ file
// into a mesh cache of one voxel with its vertices, triangles and (when the
// file has them) normals. Options: -flipYZ, -flipNormals, -smoothNormals
// with -smoothAngle <degrees>; the converter's other switches are taken and
// ignored. Exit codes: 0 written, 1 bad command line or failed read or
// write, 2 an input kind this converter does not read.
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_voxel.h"

namespace {

// Filled once by parse and only read afterwards. smoothAngle reaches Assimp only when
// smoothNormals is set, so an angle given alone changes nothing.
struct Options {
  std::string input;
  std::string output;
  bool flipYZ = false;
  bool flipNormals = false;
  bool smoothNormals = false;
  float smoothAngle = 0.0f;
};

// The converter's switches that take a value.
bool takesValue(const std::string& option) {
  // A switch missing from this list would have its value examined as the next argument: in
  // "-padding -flipYZ" the second word would then turn the flip on.
  return option == "-smoothAngle" || option == "-frame" || option == "-alembicMode" ||
         option == "-subdivisionLevel" || option == "-preserveMapBordersMode" || option == "-padding";
}

// The first two arguments are the paths by position, so options can only follow them. It fails on
// fewer than two paths or when a switch that needs a value comes last; an unknown word is passed
// over. For "a.ply b.klmesh -smoothAngle 30 -flipYZ", argc is 6: i = 3 takes 30 from place 4, and
// the loop goes on at 5 with -flipYZ.
bool parse(int argc, char** argv, Options& options) {
  if (argc < 3) return false;
  options.input = argv[1];
  options.output = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (takesValue(option)) {
      if (i + 1 >= argc) return false;
      // Text that does not begin with a number gives 0.
      if (option == "-smoothAngle") options.smoothAngle = std::strtof(argv[i + 1], nullptr);
      // Steps over the value, so it is not examined as a switch itself.
      ++i;
    } else if (option == "-flipYZ") {
      options.flipYZ = true;
    } else if (option == "-flipNormals") {
      options.flipNormals = true;
    } else if (option == "-smoothNormals") {
      options.smoothNormals = true;
    }
  }
  return true;
}

// "scans/Mesh.PLY" gives "ply". A path without a dot gives an empty string, and a dot in a folder
// name alone, as in "a.b/mesh", gives "b/mesh"; main refuses both with code 2.
std::string lowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  // The lambda takes an unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The one voxel handed to the writer.
class OneVoxel final : public KUtils::MeshInterface {
 public:
  OneVoxel(std::unique_ptr<KUtils::MeshVoxel> voxel, const KUtils::MeshBox& box) : voxel_(std::move(voxel)), box_(box) {}
  int32_t getNumVoxels() const override { return 1; }
  KUtils::MeshBox getVoxelBBox(int32_t) const override { return box_; }
  uint32_t getVoxelFlags(int32_t) const override { return KUtils::kVoxelMesh; }
  using KUtils::MeshInterface::getVoxel;
  // Lends the voxel whatever index is asked for; ownership stays with voxel_, so the pointer holds
  // as long as this object does.
  KUtils::MeshVoxel* getVoxel(int32_t, uint64_t*) override { return voxel_.get(); }
  using KUtils::MeshInterface::releaseVoxel;
  // Nothing to free: the same voxel can be asked for again after a release.
  void releaseVoxel(KUtils::MeshVoxel*, uint64_t*) override {}

 private:
  std::unique_ptr<KUtils::MeshVoxel> voxel_;
  KUtils::MeshBox box_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: ply2klmesh <input> <output.klmesh> [options]\n");
    return 1;
  }
  // Checked before Assimp opens anything, so an unsupported extension returns 2 even when the file
  // is missing.
  const std::string extension = lowerExtension(options.input);
  if (extension != "ply" && extension != "obj") {
    std::printf("Input kind '%s' is not supported by this converter.\n", extension.c_str());
    return 2;
  }
  Assimp::Importer importer;
  // PreTransformVertices bakes the node transforms into the vertices, which lets the loop below
  // walk mMeshes and ignore the node tree. SortByPType puts points and lines into meshes of their
  // own, so whole meshes can be skipped by type.
  unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                   aiProcess_ValidateDataStructure | aiProcess_SortByPType;
  if (options.smoothNormals) {
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, options.smoothAngle);
    // Assimp generates normals only for meshes that have none, so the file's own are removed
    // first; otherwise the angle would have no effect on them.
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);
    flags |= aiProcess_RemoveComponent | aiProcess_GenSmoothNormals;
  }
  // The importer owns the scene: it must outlive every use of the meshes below.
  const aiScene* scene = importer.ReadFile(options.input, flags);
  if (!scene || !scene->mRootNode) {
    std::printf("Failed to read %s: %s\n", options.input.c_str(), importer.GetErrorString());
    return 1;
  }
  std::vector<KUtils::MeshVector3> positions;
  std::vector<KUtils::MeshVector3> normals;
  std::vector<int32_t> triangles;
  // Normals pair with positions by index, so a single triangle mesh without them drops the normals
  // of the whole voxel.
  bool allNormals = true;
  KUtils::MeshBox box = KUtils::kEmptyMeshBox;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    // Face indices count from 0 in each mesh, while all meshes share one array. After a first mesh
    // of 100 vertices, index 5 of the second becomes 105. Taken before this mesh's vertices are
    // added.
    const auto base = static_cast<int32_t>(positions.size());
    allNormals = allNormals && mesh.HasNormals();
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      aiVector3D p = mesh.mVertices[v];
      if (options.flipYZ) std::swap(p.y, p.z);
      positions.push_back({p.x, p.y, p.z});
      const float point[3] = {p.x, p.y, p.z};
      for (int axis = 0; axis < 3; ++axis) {
        // Places 0 to 2 hold the minima and 3 to 5 the maxima, after the axis swap, so the box
        // fits the points as written.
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
      // With base 10, the face (0, 1, 2) becomes (10, 12, 11) when exactly one of the two flips is
      // set; with both, the turns cancel and it stays (10, 11, 12).
      const int32_t a = base + static_cast<int32_t>(face.mIndices[0]);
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
  // The views point into the vectors, so these must not grow or go away while info is in use.
  info.vertices = KUtils::SharedVectors::borrow(positions.data(), static_cast<int32_t>(positions.size()));
  info.triangles = KUtils::SharedInts::borrow(triangles.data(), static_cast<int32_t>(triangles.size()));
  if (allNormals && normals.size() == positions.size())
    info.normals = KUtils::SharedVectors::borrow(normals.data(), static_cast<int32_t>(normals.size()));
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  KUtils::storeMeshInfoInVoxel(info, *voxel);
  OneVoxel source(std::move(voxel), box);
  // An error that tests true is a failure.
  if (const KUtils::ErrorCode error = source.saveMeshFile(options.output.c_str())) {
    std::printf("Failed to write %s: %s\n", options.output.c_str(), error.toString().ptr());
    return 1;
  }
  std::printf("Wrote %zu triangles to %s\n", triangles.size() / 3, options.output.c_str());
  return 0;
}
