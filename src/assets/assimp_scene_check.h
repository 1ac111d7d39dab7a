#pragma once
// An interchange file is read by Assimp without post-processing, looked
// over, and only then post-processed: Assimp's post-processing steps assert
// on faces its readers let through (a face of no corners, a corner past the
// mesh's vertices) and end the program. The program's imports and the mesh
// converter both read through here.
#include <assimp/Importer.hpp>

#include <functional>
#include <string>

struct aiScene;

namespace kldx {

// Empty when every mesh of `scene` is whole: vertices where it has any,
// every face with at least one corner and every corner one of its mesh's
// vertices; else the first fault found.
std::string interchangeSceneFault(const aiScene& scene);

// Reads `path` through `importer`, lets `mend` put the scene right (a
// reader's known omissions), checks it and post-processes it by `flags`.
// The importer owns the scene; null with `fault` saying why when it is not
// read or not whole, or when post-processing fails.
const aiScene* readCheckedScene(Assimp::Importer& importer, const std::string& path, unsigned flags,
                                std::string& fault, const std::function<void(aiScene&)>& mend = {});

}  // namespace kldx
