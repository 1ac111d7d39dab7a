/*
 * Reads an interchange file through Assimp and hands out its scene only after its meshes have
 * proved consistent. Reading, the caller's mending, the mesh check and post-processing run in that
 * order, and the first failure ends the sequence with a null scene and a reason in words.
 */
#include "assets/assimp_scene_check.h"

#include <assimp/scene.h>

#include <string>

namespace kldx {

namespace {

// Assimp's reason for a failed read; its readers' failed allocations come
// back as the exception's bare name.
std::string readFailure(const Assimp::Importer& importer, const char* otherwise) {
  const char* text = importer.GetErrorString();
  if (!text || !*text) return otherwise;
  const std::string reason = text;
  return reason == "std::bad_alloc" ? "there is not memory enough left to read it" : reason;
}

}  // namespace

// Returns the first fault found, or an empty string. A null array is a fault only when its count
// is above zero, so an empty scene passes.
std::string interchangeSceneFault(const aiScene& scene) {
  if (scene.mNumMeshes > 0 && !scene.mMeshes) return "its mesh list is missing";
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    const std::string name = "mesh " + std::to_string(m);
    if (!mesh) return name + " is missing";
    if (mesh->mNumVertices > 0 && !mesh->mVertices) return name + " has no vertex positions";
    if (mesh->mNumFaces > 0 && !mesh->mFaces) return name + " has no face list";
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices == 0 || !face.mIndices) return name + " face " + std::to_string(f) + " has no corners";
      for (unsigned c = 0; c < face.mNumIndices; ++c) {
        // Valid indices run from 0 to the vertex count less one: in a mesh of 9 vertices, index 9
        // is reported as "names vertex 9 of 9".
        if (face.mIndices[c] >= mesh->mNumVertices) {
          return name + " face " + std::to_string(f) + " names vertex " + std::to_string(face.mIndices[c]) + " of " +
                 std::to_string(mesh->mNumVertices);
        }
      }
    }
  }
  return {};
}

const aiScene* readCheckedScene(Assimp::Importer& importer, const std::string& path, unsigned flags,
                                std::string& fault, const std::function<void(aiScene&)>& mend) {
  fault.clear();
  // No post-processing flags yet, since those steps follow face indices and must not run before
  // the check.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene) {
    fault = readFailure(importer, "the file could not be read");
    return nullptr;
  }
  // The importer hands the scene over to be mended before post-processing.
  if (mend) mend(const_cast<aiScene&>(*scene));
  fault = interchangeSceneFault(*scene);
  if (!fault.empty()) {
    importer.FreeScene();
    return nullptr;
  }
  // The scene still belongs to the importer, so the returned pointer is good only while the
  // importer lives and keeps it.
  scene = importer.ApplyPostProcessing(flags);
  if (!scene) fault = readFailure(importer, "post-processing failed");
  return scene;
}

}  // namespace kldx
