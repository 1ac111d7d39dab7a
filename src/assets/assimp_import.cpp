/*
 * Turns a file read by Assimp into the scene's geometry groups, node entries, camera entries and
 * materials. importScene does the whole run: it reads and checks the file, settles axes and scale,
 * counts how often nodes use each mesh, then walks the node tree. That walk leans on what the
 * earlier steps left in the members: material names, the object transform, the source kind and the
 * reference counts. Meshes of one node that agree in material and vertex data are gathered in
 * buffers and become one geometry. importMaterials is a shorter way in that takes just the
 * material list. Both hold the scene in assimpScene_ while their local importer lives and clear it
 * before they return.
 */
#include "assets/assimp_import.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

#include "assets/assimp_file_system.h"
#include "assets/assimp_scene_check.h"
#include "assets/quake_map_check.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/geometry_desc.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/render_log.h"
#include "kutils/containers/lookup3.h"
#include "kutils/files/path_text.h"
#include "kutils/strings/printable_text.h"

namespace kldx {

namespace {

constexpr const char* kOrigin = "kldx::AssImpHelper::importScene";
// Sorting by primitive type splits mixed meshes, so that convertMesh can take or leave a mesh as a
// whole by its type.
constexpr uint32_t kPostProcess = aiProcess_Triangulate | aiProcess_ValidateDataStructure |
                                  aiProcess_FixInfacingNormals | aiProcess_SortByPType | aiProcess_FindInvalidData;
// Pins the set of steps: 0x8 + 0x400 + 0x2000 + 0x8000 + 0x20000, in the order written above.
// Adding or dropping a flag stops the build until this value is changed too.
static_assert(kPostProcess == 0x2A408);

using NodeEntry = Scene::LoadedAsset::NodeEntry;
using CameraEntry = Scene::LoadedAsset::CameraEntry;

// Reading maps to the first half of the progress, post-processing to the
// second; the import is never cancelled from here.
class Progress final : public Assimp::ProgressHandler {
 public:
  Progress(const Scene& scene, const Scene::LoadContext& placement, const std::string& sceneName)
      : scene_(scene), placement_(placement), sceneName_(sceneName) {}
  // Assimp calls this during ReadFile and the post-processing; a return of false would ask it to
  // stop.
  bool Update(float fraction) override {
    // A negative fraction means that no progress is known, so nothing is reported and the import
    // goes on.
    if (fraction < 0.0f) return true;
    // Progress is counted in ten-thousandths: a fraction of 0.25 is reported as 2500 of 10000
    // under "Reading", and 0.75 as 7500 under "Post processing". Exactly 0.5 still counts as
    // reading.
    scene_.sceneConversion.reportLoadProgress(placement_, static_cast<int32_t>(fraction * 10000.0f), 10000,
                                              "%s scene '%s'.", fraction > 0.5f ? "Post processing" : "Reading",
                                              sceneName_.c_str());
    return true;
  }

 private:
  // References, not copies: the scene, the placement and the name must outlive the handler.
  const Scene& scene_;
  const Scene::LoadContext& placement_;
  const std::string& sceneName_;
};

KUtils::Vector vec(const aiVector3D& v) { return {v.x, v.y, v.z}; }

// The parent's transform followed by Assimp's row-major node matrix, whose
// first three columns are the local axes and the fourth the offset.
KUtils::Transform combine(const KUtils::Transform& parent, const aiMatrix4x4& m) {
  // Each braced triple is one column, so the first takes a1, b1, c1, the first column of Assimp's
  // matrix, and not its first row.
  const KUtils::Matrix local{{m.a1, m.b1, m.c1}, {m.a2, m.b2, m.c2}, {m.a3, m.b3, m.c3}};
  // The local offset goes through the parent's matrix before the parent's offset is added, so a
  // parent scaled by 2 at x = 10 puts a child offset of x = 3 at 16.
  return {parent.m * local, parent.m * KUtils::Vector{m.a4, m.b4, m.c4} + parent.offset};
}

// Vectors of zero length stay as they are.
KUtils::Vector normalised(const KUtils::Vector& v) {
  const float length = KUtils::length(v);
  // The test keeps a zero vector from being divided by zero, which would spread NaN into the
  // camera axes built from it.
  return length > 0.0f ? v / length : v;
}

// Case is ignored, so "PK3" matches "pk3". The names are given without a dot, and an empty
// extension matches none of the lists used here.
bool isExtension(const std::string& extension, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char* name) { return strcasecmp(extension.c_str(), name) == 0; });
}

// A metadata entry of exactly that name and type, or null.
const void* metadataValue(const aiScene& scene, const char* key, aiMetadataType type) {
  // The pointer returned belongs to the scene and goes with it. Callers cast it straight to the
  // C++ type, which is why an entry with the right name but another type has to count as absent.
  const aiMetadata* meta = scene.mMetaData;
  if (!meta) return nullptr;
  for (unsigned i = 0; i < meta->mNumProperties; ++i) {
    const aiString& name = meta->mKeys[i];
    if (name.length == std::strlen(key) && std::memcmp(name.data, key, name.length) == 0 &&
        meta->mValues[i].mType == type) {
      return meta->mValues[i].mData;
    }
  }
  return nullptr;
}

// Assimp 5.2's Quake III reader leaves all but the first index of each
// triangle unset, although a triangle's three vertices follow one another
// in its mesh, and leaves an empty texture array that its validation turns
// down; both are put right before the post-processing runs.
void repairQuakeArchiveScene(aiScene& scene) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    aiMesh* mesh = scene.mMeshes ? scene.mMeshes[m] : nullptr;
    // Three vertices per face must exist before indices are made up, or they would run past the
    // vertex array. The product is taken in size_t so that a huge face count cannot wrap round and
    // pass the test.
    if (!mesh || !mesh->mFaces || size_t{mesh->mNumFaces} * 3 > mesh->mNumVertices) continue;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3 || !face.mIndices) continue;
      // Face 0 gets 0, 1, 2 and face 2 gets 6, 7, 8.
      for (unsigned c = 0; c < 3; ++c) face.mIndices[c] = 3 * f + c;
    }
  }
  if (scene.mNumTextures == 0 && scene.mTextures) {
    // With a count of zero the array holds no textures to free, so just the array itself goes.
    delete[] scene.mTextures;
    scene.mTextures = nullptr;
  }
}

// The data is moved in while the indices are copied, because the positions, normals and texture
// coordinates of a mesh share one index list and the caller needs it again for the next stream.
MeshStream stream(int32_t kind, std::vector<KUtils::Vector> data, const std::vector<int32_t>& indices) {
  MeshStream s;
  s.kind = kind;
  s.data = std::move(data);
  s.indices = indices;
  return s;
}

// Metal as each kind writes it: a metallic factor or map (glTF, a PBR
// MTL), a classic MTL's mirror-like illumination models (3, 5 and 8), an
// FBX's reflection (a factor above 0 of a colour that is not black). Only
// the specular colour is taken, as a plain reflection.
bool metallicMaterial(const aiMaterial& material) {
  float value = 0.0f;
  // A factor of 0 does not settle the matter: a metalness map, and then the tests below, can still
  // make the material metallic.
  if ((aiGetMaterialFloat(&material, AI_MATKEY_METALLIC_FACTOR, &value) == aiReturn_SUCCESS && value > 0.0f) ||
      material.GetTextureCount(aiTextureType_METALNESS) > 0) {
    return true;
  }
  int illumination = 0;
  if (aiGetMaterialInteger(&material, "$mat.illum", 0, 0, &illumination) == aiReturn_SUCCESS &&
      (illumination == 3 || illumination == 5 || illumination == 8)) {
    return true;
  }
  aiColor4D reflective(0, 0, 0, 0);
  // Cleared again because the metallic query above may have written to it.
  value = 0.0f;
  return aiGetMaterialFloat(&material, AI_MATKEY_REFLECTIVITY, &value) == aiReturn_SUCCESS && value > 0.0f &&
         aiGetMaterialColor(&material, AI_MATKEY_COLOR_REFLECTIVE, &reflective) == aiReturn_SUCCESS &&
         (reflective.r > 0.0f || reflective.g > 0.0f || reflective.b > 0.0f);
}

// Where the import's files left out are said.
void logLeftOutFile(const std::string& text) { logWarning("Asset Import: %s", text.c_str()); }

}  // namespace

// The fields are copied out one by one because padding inside the struct has no fixed value:
// hashing the struct's own bytes could give two equal keys different hashes.
size_t AssImpHelper::MergeKeyHash::operator()(const MergeKey& key) const {
  // The fields laid one after another, without padding.
  unsigned char bytes[sizeof(key.node) + sizeof(key.material) + 2];
  std::memcpy(bytes, &key.node, sizeof(key.node));
  std::memcpy(bytes + sizeof(key.node), &key.material, sizeof(key.material));
  // The two flags take the last two bytes as 0 or 1, so keys that differ in just one of them hash
  // different bytes.
  bytes[sizeof(bytes) - 2] = key.normals ? 1 : 0;
  bytes[sizeof(bytes) - 1] = key.uvs ? 1 : 0;
  return KUtils::hashlittle(bytes, sizeof(bytes), 0);
}

// placement.asset is dereferenced here, so it must be set before the helper is made.
AssImpHelper::AssImpHelper(Scene& scene, Scene::LoadContext& placement)
    : scene_(scene), placement_(placement), asset_(*placement.asset) {}

AssImpHelper::~AssImpHelper() {
  // The handles in embedded_ are released here, whether or not the import succeeded.
  for (EmbeddedTexture& texture : embedded_) texture.handle.release();
}

// The counter goes up before use, so the first name for "node" is "node1". Nodes, meshes and
// materials have counters of their own, which keep counting for the helper's lifetime.
std::string AssImpHelper::makeNumberedName(const char* base, int32_t& counter) {
  return base + std::to_string(++counter);
}

// An empty error code means success. On failure the reason is wrapped inside the "Failed to load"
// error, the progress is closed with 1 of 1, and assimpScene_ is null.
KUtils::ErrorCode AssImpHelper::importScene(const char* path) {
  sceneName_ = KUtils::getPathFileName(path).ptr() ? KUtils::getPathFileName(path).ptr() : "";
  // Asked before an importer is set up, so a missing file, a directory or a pipe ends here with a
  // reason of its own.
  if (!OutsideFileIOSystem::isRegularFile(path)) {
    scene_.sceneConversion.reportLoadProgress(placement_, 1, 1, "Failed to load %s ! Check Debug Log for more info.",
                                              path);
    KUtils::ErrorCode reason("", -1, "not a regular file"), error;
    KUtils::ErrorCode::wrap(error, reason, kOrigin, -1, "Failed to load %s !", path);
    return error;
  }
  Assimp::Importer importer;
  // The importer owns the handler.
  importer.SetIOHandler(new OutsideFileIOSystem(logLeftOutFile));
  importer.SetPropertyInteger("IMPORT_COLLADA_USE_COLLADA_NAMES", 1);
  // Lives on the stack, so the importer may not delete it. Locals go in reverse order: the reset
  // below runs first and takes the handler back, then this object goes, then the importer. Moving
  // one of these declarations breaks that.
  Progress progress(scene_, placement_, sceneName_);
  importer.SetProgressHandler(&progress);
  // The importer deletes the handler it holds when it goes: it gets its
  // default one back first.
  struct HandlerReset {
    Assimp::Importer& importer;
    ~HandlerReset() { importer.SetProgressHandler(nullptr); }
  } reset{importer};

  const KUtils::CharString extension = KUtils::getFileExtension(path);
  const bool quakeArchive = isExtension(extension.ptr() ? extension.ptr() : "", {"pk3"});
  // A map Assimp's reader cannot take safely is not handed to it; the scene
  // it reads is mended before it is checked and post-processed.
  std::string fault = quakeArchive ? quakeArchiveMapFault(path, &quakeTextures_) : std::string();
  if (!fault.empty()) {
    logError("Asset Import: damaged Quake III map %s", KUtils::printableText(fault).c_str());
    assimpScene_ = nullptr;
  } else {
    // Left empty for other formats, so that no mending is asked for.
    std::function<void(aiScene&)> mend;
    if (quakeArchive) mend = repairQuakeArchiveScene;
    assimpScene_ = readCheckedScene(importer, path, kPostProcess, fault, mend);
  }
  // A tree without a root cannot be walked, and Assimp sets the incomplete flag on scenes that
  // lack parts a full import has. Both are treated as a failed load.
  if (assimpScene_ && (!assimpScene_->mRootNode || (assimpScene_->mFlags & AI_SCENE_FLAGS_INCOMPLETE)))
    fault = "the scene is incomplete";
  if (!fault.empty() || !assimpScene_) {
    scene_.sceneConversion.reportLoadProgress(placement_, 1, 1, "Failed to load %s ! Check Debug Log for more info.",
                                              path);
    assimpScene_ = nullptr;
    // The reason goes with the error, for whoever reports it.
    if (fault.empty()) fault = "the scene is incomplete";
    // The text goes through "%s" because it can hold characters from the file; a percent sign in
    // it would otherwise be read as a format.
    KUtils::ErrorCode reason("", -1, "%s", KUtils::printableText(fault).c_str()), error;
    KUtils::ErrorCode::wrap(error, reason, kOrigin, -1, "Failed to load %s !", path);
    return error;
  }
  const aiScene& source = *assimpScene_;
  // One record for each Assimp mesh, under the same index; countNodes and convertMesh look records
  // up by it.
  meshes_.resize(source.mNumMeshes);
  nameMaterials();
  applyUnitsAndAxes(path);
  // The whole tree is counted before conversion starts: convertNode merges just the meshes
  // referenced once, and a partial count would take a mesh used again further on for an unshared
  // one.
  countNodes(*source.mRootNode);
  logInfo("Scene '%s' has %d node(s), %d mesh(es), %d material(s), %d embedded texture(s), %d camera(s) and %d "
          "light(s).",
          sceneName_.c_str(), nodeCount_, source.mNumMeshes, source.mNumMaterials, source.mNumTextures,
          source.mNumCameras, source.mNumLights);
  convertNode(*source.mRootNode, placement_.objectTransform, -1, 0);
  // A mesh merged into another leaves its own record without geometry, so this counts the groups
  // made and not the meshes read.
  const auto merged = std::count_if(meshes_.begin(), meshes_.end(), [](const MeshRecord& r) { return r.geometry; });
  logInfo("Scene '%s' has %d mesh(es) after merge.", sceneName_.c_str(), static_cast<int>(merged));
  nameLeftOut();
  // The importer owns the scene and frees it on return, so the pointer must not outlast it.
  assimpScene_ = nullptr;
  return {};
}

// Counts what the file holds but the import does not take, logs a warning for each kind found and
// joins them in leftOut_, for instance "2 light(s), 1 skinned mesh(es)". It reads assimpScene_, so
// it has to run before that is cleared.
void AssImpHelper::nameLeftOut() {
  const aiScene& source = *assimpScene_;
  // Only the materials meshes use: a reader's default one is not the file's.
  std::vector<bool> used(source.mNumMaterials, false);
  for (unsigned i = 0; i < source.mNumMeshes; ++i) {
    // A mesh's material index may lie past the list, and such a mesh marks nothing.
    if (source.mMeshes[i]->mMaterialIndex < source.mNumMaterials) used[source.mMeshes[i]->mMaterialIndex] = true;
  }
  int32_t metallic = 0, rough = 0;
  for (unsigned i = 0; i < source.mNumMaterials; ++i) {
    if (!used[i]) continue;
    const aiMaterial& material = *source.mMaterials[i];
    metallic += metallicMaterial(material);
    // Starts at 1, fully rough, and a material counts here when it sets a lower factor or has a
    // roughness map.
    float value = 1.0f;
    if ((aiGetMaterialFloat(&material, AI_MATKEY_ROUGHNESS_FACTOR, &value) == aiReturn_SUCCESS && value < 1.0f) ||
        material.GetTextureCount(aiTextureType_DIFFUSE_ROUGHNESS) > 0) {
      ++rough;
    }
  }
  int32_t skipped = 0, skinned = 0, morphed = 0;
  for (unsigned i = 0; i < source.mNumMeshes; ++i) {
    const aiMesh& mesh = *source.mMeshes[i];
    // The same triangle test as in convertMesh, so the count agrees with the meshes turned down
    // there for their type. The NGON flag is masked out because it can stand beside the triangle
    // bit.
    skipped += (mesh.mPrimitiveTypes & ~aiPrimitiveType_NGONEncodingFlag) != aiPrimitiveType_TRIANGLE;
    skinned += mesh.mNumBones > 0;
    morphed += mesh.mNumAnimMeshes > 0;
  }
  const std::pair<int32_t, const char*> kinds[] = {
      {static_cast<int32_t>(source.mNumLights), "light(s)"},
      {static_cast<int32_t>(source.mNumAnimations), "animation(s)"},
      {metallic, "material(s) with metalness"},
      {rough, "material(s) with roughness"},
      {skipped, "point or line mesh(es)"},
      {skinned, "skinned mesh(es)"},
      {morphed, "mesh(es) with morph targets"},
  };
  for (const auto& [count, kind] : kinds) {
    if (count <= 0) continue;
    logWarning("Scene '%s': %d %s not taken", sceneName_.c_str(), count, kind);
    // The comma goes in front of each item but the first, so the list has none at its end.
    leftOut_ += (leftOut_.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
  }
}

// Runs before materials are made or meshes converted: merged geometry takes its name from here.
// The entries keep Assimp's order, so a mesh's mMaterialIndex can be used on materials_ directly.
void AssImpHelper::nameMaterials() {
  materials_.resize(assimpScene_->mNumMaterials);
  for (unsigned i = 0; i < assimpScene_->mNumMaterials; ++i) {
    const aiString name = assimpScene_->mMaterials[i]->GetName();
    materials_[i].name = name.length ? name.C_Str() : makeNumberedName("material", materialNames_);
  }
}

// The ids come back in the order of the file's material list, so ids[i] belongs to Assimp's
// material i. A file that cannot be read gives an empty list and a logged error.
std::vector<int32_t> AssImpHelper::importMaterials(const char* path) {
  Assimp::Importer importer;
  importer.SetIOHandler(new OutsideFileIOSystem(logLeftOutFile));
  // No post-processing: the file's material list stays as the converter
  // numbered it.
  assimpScene_ = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  std::vector<int32_t> ids;
  if (!assimpScene_) {
    logError("Asset Import: %s", KUtils::printableText(importer.GetErrorString()).c_str());
    return ids;
  }
  nameMaterials();
  for (uint32_t i = 0; i < materials_.size(); ++i) {
    ensureMaterial(i);
    ids.push_back(materials_[i].id);
  }
  assimpScene_ = nullptr;
  return ids;
}

// Sets the up axis and scale by file extension. Opening a scene hands both to the scene itself;
// importing into an existing one leaves the scene's settings alone and puts the difference into
// the placement's transforms. It runs before convertNode, which starts from objectTransform and
// looks at sourceKind_.
void AssImpHelper::applyUnitsAndAxes(const std::string& path) {
  const KUtils::CharString ext = KUtils::getFileExtension(path.c_str());
  const std::string extension = ext.ptr() ? ext.ptr() : "";
  bool yUp = false;
  float scale = 1.0f;
  if (isExtension(extension, {"glb", "gltf"})) {
    sourceKind_ = kGltf;
    yUp = true;
  } else if (isExtension(extension, {"ply", "dae", "zae"})) {
    yUp = true;
  } else if (isExtension(extension, {"fbx"})) {
    // Either entry may be missing: without "UpAxis" the file counts as Z up, and without
    // "UnitScaleFactor" the factor is 1.
    const auto* up = static_cast<const int32_t*>(metadataValue(*assimpScene_, "UpAxis", AI_INT32));
    const auto* unit = static_cast<const float*>(metadataValue(*assimpScene_, "UnitScaleFactor", AI_FLOAT));
    yUp = up && *up == 1;
    // The factor is in centimetres and the scale in metres: 1 gives 0.01 and 100 gives 1.
    scale = (unit ? *unit : 1.0f) * 0.01f;
  } else if (isExtension(extension, {"pk3"})) {
    sourceKind_ = kQuakeArchive;
    const char* root = std::getenv("KLDX_MAIN_PK3_PATH");
    // getenv gives null for an unset variable, which a std::string must not be built from. An
    // unset path is logged and the import goes on.
    pk3Root_ = root ? root : "";
    if (pk3Root_.empty()) logError("ERROR: KLDX_MAIN_PK3_PATH is not set !");
  } else if (isExtension(extension, {"obj", "3ds", "prj"})) {
    yUp = true;
    // These kinds are taken as centimetres when opened. On import the scale equals the scene's own
    // unit, so the division further down gives 1 and the numbers are kept as written.
    scale = placement_.isOpen() ? 0.01f : scene_.metresPerUnit;
  }
  placement_.upDirectionFlag = yUp;
  asset_.yUp = yUp;
  if (placement_.isOpen()) {
    scene_.sceneConversion.setSceneScale(scale);
    scene_.photometricScale = 0.0020943951f;
    scene_.framesPerSecond = 24.0;
    // The render camera is no scene camera: only its own change mark.
    static_cast<CameraEditing&>(*scene_.renderCam).markChanged();
    scene_.renderCam->upAxisZ = yUp ? 0 : 1;
    return;
  }
  // With neither bit of 0x0A set, both placement transforms stay as the caller left them; the
  // up-axis flags have been set by then.
  if ((placement_.importMask & 0x0A) == 0) return;
  // From file units to scene units: an FBX scale of 0.01 in a scene of 0.01 metres per unit gives
  // 1, and in a scene of 1 metre per unit gives 0.01.
  const float s = scale / scene_.metresPerUnit;
  const bool sceneZUp = scene_.renderCam->upAxisZ != 0;
  // Columns again. When the file and the scene agree on the up axis, this plain scaling is what
  // remains.
  KUtils::Matrix m{{s, 0, 0}, {0, s, 0}, {0, 0, s}};
  if (sceneZUp && yUp) {
    m = {{s, 0, 0}, {0, 0, s}, {0, -s, 0}};  // (x, y, z) -> (x, -z, y)
  } else if (!sceneZUp && !yUp) {
    m = {{s, 0, 0}, {0, 0, -s}, {0, s, 0}};  // (x, y, z) -> (x, z, -y)
  }
  // convertNode starts the root from this transform, so the change of axes and units reaches each
  // entry through its world transform while the vertex data stays as read.
  placement_.objectTransform = {m, {0, 0, 0}};
  placement_.worldTransform = placement_.objectTransform;
}

namespace {

// Deeper node trees are cut there: the walks recurse, and a crafted file
// could otherwise exhaust the stack.
constexpr int32_t kMaxNodeNesting = 1024;

}  // namespace

// Counts uses and not nodes, so a mesh listed twice by one node has two references. Mesh indices
// out of range are passed over.
void AssImpHelper::countNodes(const aiNode& node, int32_t nesting) {
  if (nesting > kMaxNodeNesting) return;
  ++nodeCount_;
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] < meshes_.size()) ++meshes_[node.mMeshes[i]].references;
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i) countNodes(*node.mChildren[i], nesting + 1);
}

// Returns the new entry's index, which children pass as parentEntry; -1 stands for no parent.
// Indices are used because nodeEntries can move its elements as it grows. A parent is added before
// its children and so has the lower index.
int32_t AssImpHelper::addNodeEntry(const KUtils::Transform& transform, const std::string& name, int32_t parentEntry,
                                   BLASWrapper* geometry, int32_t materialId) {
  NodeEntry entry;
  entry.transform = transform;
  entry.name = KUtils::CharString(name.c_str());
  entry.parent = parentEntry;
  entry.geometry = geometry;
  entry.materialId = materialId;
  asset_.nodeEntries.push_back(std::move(entry));
  return static_cast<int32_t>(asset_.nodeEntries.size()) - 1;
}

int32_t AssImpHelper::addCameraEntry(const KUtils::Transform& transform, const std::string& name, int32_t parentEntry,
                                     int32_t cameraIndex) {
  const int32_t index = addNodeEntry(transform, name, parentEntry, nullptr, NodeEntry::kNoMaterial);
  asset_.nodeEntries.back().camera = true;
  CameraEntry camera;
  camera.nodeEntry = index;
  // Without a usable source camera the entry keeps its default values, and hasTransform is not set
  // here.
  if (cameraIndex >= 0 && static_cast<unsigned>(cameraIndex) < assimpScene_->mNumCameras &&
      assimpScene_->mCameras[cameraIndex]) {
    const aiCamera& source = *assimpScene_->mCameras[cameraIndex];
    camera.position = vec(source.mPosition);
    camera.up = vec(source.mUp);
    camera.lookAt = vec(source.mLookAt);
    camera.horizontalFov = source.mHorizontalFOV;
    camera.nearClip = source.mClipPlaneNear;
    camera.farClip = source.mClipPlaneFar;
    camera.aspect = source.mAspect;
    camera.orthographicWidth = source.mOrthographicWidth;
    camera.hasTransform = true;
  }
  // The camera's frame in its node: columns right, up and back (the program's
  // cameras look along minus the back column), at the camera's position.
  // Assimp 5.2 copies a glTF camera node's translation into the camera's
  // position as well, which the node's transform already holds.
  const KUtils::Vector right = normalised(KUtils::cross(camera.lookAt, camera.up));
  const KUtils::Vector up = normalised(camera.up);
  const KUtils::Vector back = -normalised(camera.lookAt);
  const KUtils::Vector position = sourceKind_ == kGltf ? KUtils::Vector{0, 0, 0} : camera.position;
  const KUtils::Transform local{{right, up, back}, position};
  KUtils::Transform world{transform.m * local.m, transform.m * local.offset + transform.offset};
  for (int axis = 0; axis < 3; ++axis) {
    KUtils::Vector& a = world.m[axis];
    const float length = KUtils::length(a);
    const float largest = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
    // Takes the node's scale out of the axes, so that a scaled node does not scale the camera
    // frame; the position keeps it. An axis of zero length fails the test (0 > 0) and is left as
    // it is instead of being divided.
    if (length * 1e18f > largest) a = a / length;
  }
  camera.transform = world;
  asset_.cameraEntries.push_back(camera);
  return index;
}

// Gives the id held at the time of the call, so convertNode asks after convertMesh has run
// ensureMaterial for the mesh. A material index past the list gives kNoMaterial.
int32_t AssImpHelper::meshMaterialId(uint32_t meshIndex) const {
  const uint32_t material = assimpScene_->mMeshes[meshIndex]->mMaterialIndex;
  return material < materials_.size() ? materials_[material].id : NodeEntry::kNoMaterial;
}

// Converts one node and then its children. The parent transform is already in world space, and so
// are the transforms stored in the entries. depth tells the root apart, while nesting_ counts the
// calls under way: the two differ where a pivot node passes its depth on unchanged.
void AssImpHelper::convertNode(const aiNode& node, const KUtils::Transform& parent, int32_t parentEntry,
                               int32_t depth) {
  if (nesting_ >= kMaxNodeNesting) {
    // The exchange lets the warning through once, however many branches are cut.
    if (!std::exchange(nestingCut_, true))
      logWarning("Asset Import: nodes nested deeper than %d levels are left out", kMaxNodeNesting);
    return;
  }
  // Lowers the count on each way out of the function, of which there are several.
  struct Nested {
    int32_t& nesting;
    explicit Nested(int32_t& n) : nesting(++n) {}
    ~Nested() { --nesting; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
  } nested(nesting_);
  std::string name = node.mName.length ? node.mName.C_Str() : makeNumberedName("node", nodeNames_);
  if (depth == 0) {
    if (sourceKind_ == kGltf && name != "ROOT") {
      // A glTF root not called "ROOT" keeps its own name under an extra entry named after the
      // scene. The second call has depth 1 and so does not come back here.
      const int32_t wrapper = addNodeEntry(parent, sceneName_, parentEntry, nullptr, NodeEntry::kNoMaterial);
      convertNode(node, parent, wrapper, 1);
      return;
    }
    name = sceneName_;
  }
  const KUtils::Transform world = combine(parent, node.mTransformation);
  int32_t cameraIndex = -1;
  // Assimp ties a camera to its node by name alone. The node's own name is compared, not the
  // numbered or scene name put in its place, and the first match wins.
  for (unsigned i = 0; i < assimpScene_->mNumCameras && cameraIndex < 0; ++i) {
    const aiString& cameraName = assimpScene_->mCameras[i]->mName;
    if (cameraName.length == node.mName.length && std::memcmp(cameraName.data, node.mName.data, cameraName.length) == 0) {
      cameraIndex = static_cast<int32_t>(i);
    }
  }
  // An FBX pivot node hands its transform on to its one child.
  if (name.find("_$AssimpFbx$") != std::string::npos && node.mNumMeshes == 0 && node.mNumChildren == 1) {
    // The pivot gets no entry. Its child takes over the parent entry and the depth, so a chain of
    // pivots folds into the node at its end with the transforms multiplied together.
    convertNode(*node.mChildren[0], world, parentEntry, depth);
    return;
  }
  // Merging needs several meshes, each used once in the tree. A mesh with a second use must keep a
  // geometry of its own, which the other use can point to.
  bool merge = node.mNumMeshes != 1;
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] >= meshes_.size() || meshes_[node.mMeshes[i]].references >= 2) merge = false;
  }
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] < meshes_.size()) convertMesh(node.mMeshes[i], merge, node);
  }
  // A second pass, because a target's buffers are complete only after the node's last mesh has
  // been converted.
  if (merge) {
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
      if (node.mMeshes[i] < meshes_.size()) finishMergedMesh(meshes_[node.mMeshes[i]]);
    }
  }
  // Null for an index out of range, a mesh that was turned down, or one whose triangles went into
  // another mesh's geometry. The code below adds no geometry entry for those.
  const auto geometryOf = [&](unsigned i) -> BLASWrapper* {
    return node.mMeshes[i] < meshes_.size() ? meshes_[node.mMeshes[i]].geometry : nullptr;
  };
  int32_t entry = -1;
  if (node.mNumMeshes == 1 && geometryOf(0)) {
    entry = addNodeEntry(world, name, parentEntry, geometryOf(0), meshMaterialId(node.mMeshes[0]));
  } else if (node.mNumMeshes >= 2) {
    // The group entry carries no geometry. Its parts repeat the same world transform, since
    // entries are not relative to their parents.
    entry = addNodeEntry(world, name, parentEntry, nullptr, NodeEntry::kNoMaterial);
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
      BLASWrapper* geometry = geometryOf(i);
      if (!geometry) continue;
      const KUtils::CharString geometryName = geometry->name();
      addNodeEntry(world, geometryName.ptr() ? geometryName.ptr() : "", entry, geometry,
                   meshMaterialId(node.mMeshes[i]));
    }
  } else if (node.mNumChildren == 0) {
    // A leaf without usable geometry leaves no entry unless a camera bears its name.
    if (cameraIndex >= 0) addCameraEntry(world, name, parentEntry, cameraIndex);
    return;
  } else {
    entry = addNodeEntry(world, name, parentEntry, nullptr, NodeEntry::kNoMaterial);
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i) convertNode(*node.mChildren[i], world, entry, depth + 1);
}

void AssImpHelper::convertMesh(uint32_t meshIndex, bool merge, const aiNode& node) {
  MeshRecord& record = meshes_[meshIndex];
  aiMesh& mesh = *assimpScene_->mMeshes[meshIndex];
  const bool triangles = (mesh.mPrimitiveTypes & ~aiPrimitiveType_NGONEncodingFlag) == aiPrimitiveType_TRIANGLE;
  // A mesh shared by several nodes comes here once for each use; from the second on, its geometry
  // exists and is used again as it is.
  if (record.geometry || mesh.mNumVertices == 0 || mesh.mNumFaces == 0 || !triangles) return;
  TLASWrapper* structures = scene_.loadStructures;
  if (!structures) return;

  std::string name;
  // Merged geometry is named after its material, the one thing its meshes have in common besides
  // the node.
  if (merge && mesh.mMaterialIndex < materials_.size()) {
    name = materials_[mesh.mMaterialIndex].name;
  } else {
    name = mesh.mName.length ? mesh.mName.C_Str() : makeNumberedName("mesh", meshNames_);
  }
  const bool normals = mesh.mNormals != nullptr;
  int32_t uvSet = -1;
  // The lowest texture coordinate set present is the one used.
  for (int32_t i = 0; i < AI_MAX_NUMBER_OF_TEXTURECOORDS && uvSet < 0; ++i) {
    if (mesh.mTextureCoords[i]) uvSet = i;
  }

  MeshRecord* target = &record;
  // The node is part of the key because merged vertices share one transform. The two flags are
  // part of it because normals and texture coordinates in the buffers must stay as long as the
  // positions: a mesh without normals would shift those of the meshes after it.
  const MergeKey key{&node, static_cast<int32_t>(mesh.mMaterialIndex), normals, uvSet >= 0};
  if (merge) {
    if (const auto found = mergeMap_.find(key); found != mergeMap_.end() && meshes_[found->second].geometry) {
      target = &meshes_[found->second];
    }
  }
  // The first mesh with its key makes the group and is entered in mergeMap_; later ones with an
  // equal key add to its buffers and get no group.
  if (target == &record) {
    if (asset_.geometryNames.contains(name)) name = makeNumberedName("mesh", meshNames_);
    BLASWrapper* group = structures->createBLAS(KUtils::CharString(name.c_str()), nullptr);
    asset_.geometryNames[name] = group;
    group->setSourceName(asset_.path);
    record.geometry = group;
    placement_.geometries.push_back(group);
    if (merge) mergeMap_[key] = meshIndex;
  }

  std::vector<int32_t> indices;
  indices.reserve(size_t{mesh.mNumFaces} * 3);
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    for (unsigned c = 0; c < 3; ++c) indices.push_back(c < face.mNumIndices ? static_cast<int32_t>(face.mIndices[c]) : 0);
  }
  if (normals) {
    // Vertex normals that point away from their face's winding turn round.
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const int32_t* corner = &indices[size_t{f} * 3];
      const KUtils::Vector a = vec(mesh.mVertices[corner[0]]);
      // Only the sign of the dot product matters, so n keeps its length. A triangle without area
      // has a zero n and turns no normal round.
      const KUtils::Vector n = cross(vec(mesh.mVertices[corner[1]]) - a, vec(mesh.mVertices[corner[2]]) - a);
      for (int c = 0; c < 3; ++c) {
        // Changed in Assimp's own mesh, so this loop has to come before the normals are copied out
        // below.
        aiVector3D& normal = mesh.mNormals[corner[c]];
        if (dot(vec(normal), n) < 0.0f) normal = -normal;
      }
    }
  }
  std::vector<KUtils::Vector> positions(mesh.mNumVertices);
  std::vector<KUtils::Vector> normalData(normals ? mesh.mNumVertices : 0);
  std::vector<KUtils::Vector> uvs(uvSet >= 0 ? mesh.mNumVertices : 0);
  for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
    positions[v] = vec(mesh.mVertices[v]);
    if (normals) normalData[v] = vec(mesh.mNormals[v]);
    if (uvSet >= 0) uvs[v] = vec(mesh.mTextureCoords[uvSet][v]);
  }

  if (merge) {
    if (!target->merge) target->merge = std::make_unique<MergedMeshBuffers>();
    MergedMeshBuffers& buffers = *target->merge;
    // Taken before the positions are added: if the first mesh brought 4 vertices, the second one's
    // index 0 becomes 4.
    const auto base = static_cast<int32_t>(buffers.positions.size());
    buffers.positions.insert(buffers.positions.end(), positions.begin(), positions.end());
    buffers.normals.insert(buffers.normals.end(), normalData.begin(), normalData.end());
    buffers.uvs.insert(buffers.uvs.end(), uvs.begin(), uvs.end());
    for (const int32_t index : indices) buffers.indices.push_back(index + base);
  } else {
    MeshGeometryDesc desc;
    // Without merging, target is the mesh's own record, so the description goes straight to the
    // group made above.
    desc.name = KUtils::CharString(name.c_str());
    desc.triangleCount = static_cast<int32_t>(mesh.mNumFaces);
    desc.streams.push_back(stream(StreamPositions, std::move(positions), indices));
    if (normals) desc.streams.push_back(stream(StreamNormals, std::move(normalData), indices));
    if (uvSet >= 0) {
      desc.streams.push_back(stream(StreamUVs, std::move(uvs), indices));
      desc.streams.back().defaultUV = true;
    }
    // Colour set 0 is the one read. It shares the index list of the other streams.
    if (mesh.mColors[0]) {
      MeshColourStream colours;
      colours.data.resize(mesh.mNumVertices);
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiColor4D& c = mesh.mColors[0][v];
        colours.data[v] = {c.r, c.g, c.b, c.a};
      }
      colours.indices = indices;
      desc.colourStreams.push_back(std::move(colours));
    }
    record.geometry->addMeshGeometry(desc, false, nullptr, nullptr);
  }
  // Reached only by meshes that were converted, so a material used just by skipped meshes is not
  // asked for here.
  ensureMaterial(mesh.mMaterialIndex);
}

// Hands the gathered buffers to the group as one geometry. Records that were not a merge target
// have no buffers and return at once.
void AssImpHelper::finishMergedMesh(MeshRecord& record) {
  if (!record.merge) return;
  MergedMeshBuffers& buffers = *record.merge;
  MeshGeometryDesc desc;
  desc.name = record.geometry->name();
  // Three indices per triangle: two merged meshes of 2 triangles each leave 12 indices and a count
  // of 4.
  desc.triangleCount = static_cast<int32_t>(buffers.indices.size() / 3);
  desc.streams.push_back(stream(StreamPositions, std::move(buffers.positions), buffers.indices));
  // If there are normals at all, there is one for each position, because MergeKey keeps meshes
  // with and without them apart.
  if (!buffers.normals.empty()) desc.streams.push_back(stream(StreamNormals, std::move(buffers.normals), buffers.indices));
  if (!buffers.uvs.empty()) {
    desc.streams.push_back(stream(StreamUVs, std::move(buffers.uvs), buffers.indices));
    desc.streams.back().defaultUV = true;
  }
  record.geometry->addMeshGeometry(desc, false, nullptr, nullptr);
  // Frees the buffers, whose contents have been moved out, and makes a second call for the same
  // record do nothing.
  record.merge.reset();
}

}  // namespace kldx
