#pragma once
// The import of an interchange file (OBJ, glTF, FBX, Collada, PLY ...)
// through Assimp into a loaded asset: geometry groups per mesh (merged per
// material where only one node uses them), renderer materials with their
// textures, and the node tree as node and camera entries that every
// placement of the file reads. One import at a time per process, since
// Assimp's logger is process-wide.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/textures/texture_types.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "kutils/errors/error_code.h"

struct aiMaterial;
struct aiMesh;
struct aiNode;
struct aiScene;

namespace kldx {

struct HLSLTextureSlot;
class TextureManager;
class CameraEx;

// Places interchange file `path` as `context` asks: imported on its asset's
// first use, then one instance and tree node per node entry and the camera
// objects of the import; the import's error, or none.
KUtils::ErrorCode loadAssImpAsset(Scene& scene, const char* path, Scene::LoadContext& context);
// The imported cameras of a placement, and on opening the "Original Camera":
// an opened file's own first camera is the view, and without one the
// "Original Camera" frames the placed bounds.
void createImportedCameras(Scene& scene, Scene::LoadContext& context, bool mainScene);
// Turns `camera` (its up axis and field of view set) the way the default
// view looks, from 5 m above and behind the origin, and moves it along that
// direction until `bounds` fill the view; invalid bounds leave it at the
// default position.
void frameOriginalView(CameraEx& camera, const BoundingBox& bounds, float metresPerUnit);

class AssImpHelper {
 public:
  // Source kinds: they decide texture lookups and the glTF wrapper node.
  static constexpr int32_t kGltf = 0;
  static constexpr int32_t kQuakeArchive = 1;
  static constexpr int32_t kOther = 2;

  // `placement` is the load the import serves; its asset receives what is
  // imported.
  AssImpHelper(Scene& scene, Scene::LoadContext& placement);
  ~AssImpHelper();
  AssImpHelper(const AssImpHelper&) = delete;
  AssImpHelper& operator=(const AssImpHelper&) = delete;

  // Error "Failed to load %s !" (code -1) for a file Assimp cannot read or
  // reads incompletely.
  KUtils::ErrorCode importScene(const char* path);
  // Only the file's materials with their textures, in Assimp's order (the
  // ids a converted mesh cache gives its faces); empty when Assimp cannot
  // read the file.
  std::vector<int32_t> importMaterials(const char* path);
  // What the imported file holds that the import does not take (lights,
  // animations, metalness ...), counted per kind; empty for nothing.
  const std::string& leftOut() const { return leftOut_; }

 private:
  struct MergedMeshBuffers {
    std::vector<KUtils::Vector> positions;
    std::vector<KUtils::Vector> normals;
    std::vector<KUtils::Vector> uvs;
    std::vector<int32_t> indices;
  };
  struct MeshRecord {
    BLASWrapper* geometry = nullptr;
    // How many nodes list the mesh.
    int32_t references = 0;
    std::unique_ptr<MergedMeshBuffers> merge;
  };
  struct MaterialRecord {
    int32_t id = Scene::LoadedAsset::NodeEntry::kNoMaterial;
    std::string name;
  };
  struct MergeKey {
    const aiNode* node;
    int32_t material;
    bool normals;
    bool uvs;
    bool operator==(const MergeKey&) const = default;
  };
  struct MergeKeyHash {
    size_t operator()(const MergeKey& key) const;
  };
  struct EmbeddedTexture {
    bool loaded = false;
    TextureHandle handle;
  };

  void applyUnitsAndAxes(const std::string& path);
  // Logs each kind of what the file holds and the import does not take,
  // once, and keeps the list for the load's last message.
  void nameLeftOut();
  // The records of the file's materials, each named (numbered when the
  // file gives no name).
  void nameMaterials();
  void countNodes(const aiNode& node, int32_t nesting = 0);
  void convertNode(const aiNode& node, const KUtils::Transform& parent, int32_t parentEntry, int32_t depth);
  void convertMesh(uint32_t meshIndex, bool merge, const aiNode& node);
  void finishMergedMesh(MeshRecord& record);
  int32_t addNodeEntry(const KUtils::Transform& transform, const std::string& name, int32_t parentEntry,
                       BLASWrapper* geometry, int32_t materialId);
  int32_t addCameraEntry(const KUtils::Transform& transform, const std::string& name, int32_t parentEntry,
                         int32_t cameraIndex);
  static std::string makeNumberedName(const char* base, int32_t& counter);
  int32_t meshMaterialId(uint32_t meshIndex) const;

  // Materials and textures (assimp_materials.cpp).
  void ensureMaterial(uint32_t materialIndex);
  bool setupTextureSlot(HLSLTextureSlot& slot, std::vector<TextureHandle>& handles, const aiMaterial& material,
                        int32_t type, uint32_t callerFlags, bool linear);
  TextureHandle getEmbeddedTexture(int32_t index, const TextureColorInfo& color, const TextureOptions& options);
  TextureManager* textures() const;
  // The map's name of the texture a Quake III material stands for (Assimp
  // names it "texture.lightmap" by number); empty when it names none.
  std::string quakeTextureName(const aiMaterial& material) const;

  Scene& scene_;
  Scene::LoadContext& placement_;
  Scene::LoadedAsset& asset_;
  const aiScene* assimpScene_ = nullptr;
  std::string pk3Root_;
  // The texture names of the map a Quake III archive's import reads.
  std::vector<std::string> quakeTextures_;
  int32_t nodeCount_ = 0;
  // How deep the node walk is, FBX pivot nodes included.
  int32_t nesting_ = 0;
  bool nestingCut_ = false;
  std::string sceneName_;
  int32_t sourceKind_ = kOther;
  int32_t nodeNames_ = 0;
  int32_t meshNames_ = 0;
  int32_t materialNames_ = 0;
  std::vector<MeshRecord> meshes_;
  std::unordered_map<MergeKey, uint32_t, MergeKeyHash> mergeMap_;
  std::vector<MaterialRecord> materials_;
  std::unordered_map<std::string, int32_t> materialIds_;
  std::vector<EmbeddedTexture> embedded_;
  std::string leftOut_;
};

}  // namespace kldx
