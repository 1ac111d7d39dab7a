// PLY and OBJ files through Assimp into a mesh cache of one voxel: its
// vertices and triangles with the file's material of each triangle, its
// first UV set and vertex colours, and normals (the file's, or with smoothing
// asked for, made at the smoothing angle so that hard edges stay).
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "assets/assimp_file_system.h"
#include "assets/assimp_scene_check.h"
#include "conversions.h"
#include "hard_edge_normals.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_voxel.h"

namespace {

// The one voxel handed to the writer.
class OneVoxel final : public KUtils::MeshInterface {
 public:
  OneVoxel(std::unique_ptr<KUtils::MeshVoxel> voxel, const KUtils::MeshBox& box) : voxel_(std::move(voxel)), box_(box) {}
  int32_t getNumVoxels() const override { return 1; }
  KUtils::MeshBox getVoxelBBox(int32_t) const override { return box_; }
  uint32_t getVoxelFlags(int32_t) const override { return KUtils::kVoxelMesh; }
  using KUtils::MeshInterface::getVoxel;
  KUtils::MeshVoxel* getVoxel(int32_t, uint64_t*) override { return voxel_.get(); }
  using KUtils::MeshInterface::releaseVoxel;
  void releaseVoxel(KUtils::MeshVoxel*, uint64_t*) override {}

 private:
  std::unique_ptr<KUtils::MeshVoxel> voxel_;
  KUtils::MeshBox box_;
};

// The file's triangles, one record per corner, before the corners that
// agree in everything are shared.
struct InterchangeCorners {
  std::vector<NormalPoint> points;
  std::vector<NormalPoint> normals;
  std::vector<NormalPoint> uvs;
  std::vector<std::array<float, 4>> colours;
  std::vector<int32_t> materials;  // one a triangle
  bool hasNormals = true;
  bool hasUVs = true;
  bool hasColours = true;
};

// The up-axis flip turns the mesh a quarter about x, so that the file's y
// up becomes z up: a rotation, which keeps the mesh's handedness and the
// faces' sides (a swap of y and z would mirror it).
NormalPoint turned(const aiVector3D& v, bool flipYZ) {
  return flipYZ ? NormalPoint{v.x, -v.z, v.y} : NormalPoint{v.x, v.y, v.z};
}

InterchangeCorners gatherCorners(const aiScene& scene, const ConverterOptions& options) {
  InterchangeCorners out;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    out.hasNormals = out.hasNormals && mesh.HasNormals();
    out.hasUVs = out.hasUVs && mesh.HasTextureCoords(0);
    out.hasColours = out.hasColours && mesh.HasVertexColors(0);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      // Flipped normals turn the faces round too.
      for (const unsigned k : options.flipNormals ? std::array<unsigned, 3>{0, 2, 1} : std::array<unsigned, 3>{0, 1, 2}) {
        const unsigned v = face.mIndices[k];
        out.points.push_back(turned(mesh.mVertices[v], options.flipYZ));
        if (mesh.HasNormals()) {
          NormalPoint n = turned(mesh.mNormals[v], options.flipYZ);
          if (options.flipNormals) n = {-n[0], -n[1], -n[2]};
          out.normals.push_back(n);
        }
        if (mesh.HasTextureCoords(0)) {
          const aiVector3D& uv = mesh.mTextureCoords[0][v];
          out.uvs.push_back({uv.x, uv.y, uv.z});
        }
        if (mesh.HasVertexColors(0)) {
          const aiColor4D& c = mesh.mColors[0][v];
          out.colours.push_back({c.r, c.g, c.b, c.a});
        }
      }
      out.materials.push_back(static_cast<int32_t>(mesh.mMaterialIndex));
    }
  }
  const size_t corners = out.points.size();
  out.hasNormals = out.hasNormals && out.normals.size() == corners;
  out.hasUVs = out.hasUVs && out.uvs.size() == corners;
  out.hasColours = out.hasColours && out.colours.size() == corners;
  return out;
}

// The cache's layout: a vertex for each distinct combination of point,
// normal, UV and colour, and the triangles over them.
struct SharedCorners {
  std::vector<KUtils::MeshVector3> positions, normals, uvs, colours, alphas;
  std::vector<int32_t> triangles;
};

SharedCorners shareCorners(const InterchangeCorners& in) {
  SharedCorners out;
  using Key = std::tuple<NormalPoint, NormalPoint, NormalPoint, std::array<float, 4>>;
  std::map<Key, int32_t> vertices;
  const auto vector = [](const NormalPoint& p) { return KUtils::MeshVector3{p[0], p[1], p[2]}; };
  for (size_t c = 0; c < in.points.size(); ++c) {
    const NormalPoint normal = in.hasNormals ? in.normals[c] : NormalPoint{};
    const NormalPoint uv = in.hasUVs ? in.uvs[c] : NormalPoint{};
    const std::array<float, 4> colour = in.hasColours ? in.colours[c] : std::array<float, 4>{};
    const auto [at, added] =
        vertices.try_emplace(Key{in.points[c], normal, uv, colour}, static_cast<int32_t>(out.positions.size()));
    if (added) {
      out.positions.push_back(vector(in.points[c]));
      if (in.hasNormals) out.normals.push_back(vector(normal));
      if (in.hasUVs) out.uvs.push_back(vector(uv));
      if (in.hasColours) {
        out.colours.push_back({colour[0], colour[1], colour[2]});
        out.alphas.push_back({colour[3], 0, 0});
      }
    }
    out.triangles.push_back(at->second);
  }
  return out;
}

// A map channel over the mesh's own triangles.
template <class Values>
std::unique_ptr<KUtils::MeshVoxelMapChannel> mapChannel(int32_t index, KUtils::MeshVoxelMapChannel::Part part,
                                                        Values& values) {
  auto channel = std::make_unique<KUtils::MeshVoxelMapChannel>(index, true, part);
  channel->setVertices(KUtils::SharedVectors::borrow(values.data(), static_cast<int32_t>(values.size())));
  return channel;
}

}  // namespace

int convertInterchangeMesh(const ConverterOptions& options) {
  // The source and every file it names are read through the bounded
  // reader: a pipe or a device is refused, not waited on.
  if (!kldx::OutsideFileIOSystem::isRegularFile(options.input.c_str())) {
    std::printf("Failed to read %s: not a regular file\n", options.input.c_str());
    return 1;
  }
  Assimp::Importer importer;
  // The importer owns the handler.
  importer.SetIOHandler(new kldx::OutsideFileIOSystem([](const std::string& text) { std::printf("%s\n", text.c_str()); }));
  // Corners stay apart (no joining): the converter shares them itself once
  // the normals are made.
  unsigned flags = aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_ValidateDataStructure |
                   aiProcess_SortByPType;
  if (options.smoothNormals) {
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);
    flags |= aiProcess_RemoveComponent;
  }
  std::string fault;
  const aiScene* scene = kldx::readCheckedScene(importer, options.input, flags, fault);
  if (scene && !scene->mRootNode) fault = "the scene has no root node";
  if (!fault.empty()) {
    std::printf("Failed to read %s: %s\n", options.input.c_str(), fault.c_str());
    return 1;
  }
  InterchangeCorners corners = gatherCorners(*scene, options);
  if (corners.points.empty()) {
    std::printf("%s has no triangles.\n", options.input.c_str());
    return 1;
  }
  if (options.smoothNormals) {
    std::vector<int32_t> order(corners.points.size());
    for (size_t c = 0; c < order.size(); ++c) order[c] = static_cast<int32_t>(c);
    // Made from the faces as turned: flipped faces give flipped normals.
    corners.normals = hardEdgeNormals(corners.points, order, options.smoothAngle);
    corners.hasNormals = true;
  }
  SharedCorners shared = shareCorners(corners);
  KUtils::MeshBox box = KUtils::kEmptyMeshBox;
  for (const KUtils::MeshVector3& p : shared.positions) {
    const float point[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
      box[axis] = std::min(box[axis], point[axis]);
      box[axis + 3] = std::max(box[axis + 3], point[axis]);
    }
  }
  // The writer's own layout of a triangle mesh, from views of the arrays:
  // colours in map channel 0, the UVs in map channel 1.
  KUtils::MeshVoxelMeshInfo info;
  info.vertices = KUtils::SharedVectors::borrow(shared.positions.data(), static_cast<int32_t>(shared.positions.size()));
  info.triangles = KUtils::SharedInts::borrow(shared.triangles.data(), static_cast<int32_t>(shared.triangles.size()));
  if (!shared.normals.empty())
    info.normals = KUtils::SharedVectors::borrow(shared.normals.data(), static_cast<int32_t>(shared.normals.size()));
  info.materialIds = KUtils::SharedInts::borrow(corners.materials.data(), static_cast<int32_t>(corners.materials.size()));
  using Part = KUtils::MeshVoxelMapChannel::Part;
  if (!shared.colours.empty()) {
    info.mapChannels.push_back(mapChannel(0, Part::kColours, shared.colours));
    info.mapChannels.push_back(mapChannel(0, Part::kAlphas, shared.alphas));
  }
  if (!shared.uvs.empty()) info.mapChannels.push_back(mapChannel(1, Part::kWhole, shared.uvs));
  for (const auto& map : info.mapChannels) map->setFaces(info.triangles);
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  KUtils::storeMeshInfoInVoxel(info, *voxel);
  OneVoxel source(std::move(voxel), box);
  if (const KUtils::ErrorCode error = source.saveMeshFile(options.output.c_str())) {
    std::printf("Failed to write %s: %s\n", options.output.c_str(), error.toString().ptr());
    return 1;
  }
  std::printf("Wrote %zu triangles to %s\n", shared.triangles.size() / 3, options.output.c_str());
  return 0;
}
