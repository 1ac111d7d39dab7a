#pragma once
// A converted scene of three cube nodes (two share a mesh) loaded into the
// scene's own main top level and built on the device, with rays down the z
// axis telling which node stands where.
#include <gtest/gtest.h>

#include <string>

#include "gpu/testing.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "scene_file_fixture.h"

namespace kldx_test {

// Two unit-cube meshes: "cube" under the nodes n0 (x = 0) and n1 (x = 10),
// "slab" under n2 (x = 20).
inline const char* kRemovalScene = R"(
  {"type": "GeomStaticMesh", "name": "cube", "params": {
    "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
  {"type": "GeomStaticMesh", "name": "slab", "params": {
    "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
  {"type": "Node", "name": "n0", "params": {"geometry": {"plugin": "cube"},
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
  {"type": "Node", "name": "n1", "params": {"geometry": {"plugin": "cube"},
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0]}}},
  {"type": "Node", "name": "n2", "params": {"geometry": {"plugin": "slab"},
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 20, 0, 0]}}})";

// A renderer mesh plug-in of a 2-unit cube centred at x = `centre`.
inline std::string cubeMeshText(const char* name, int centre) {
  std::string vertices;
  for (int k = 0; k < 8; ++k) {
    const int x = centre + ((k & 1) ? 1 : -1), y = (k & 2) ? 1 : -1, z = (k & 4) ? 1 : -1;
    vertices += (k ? ", [" : "[") + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "]";
  }
  return std::string(R"({"type": "GeomStaticMesh", "name": ")") + name + R"(", "params": {
    "vertices": {"vectors": [)" + vertices + R"(]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}})";
}

// The scene loads into its own main top level, as the render core's does.
class ConvertedCubesTest : public SceneFileTest {
 protected:
  void remakeScene() override {
    makeScene();
    scene->createMainTopLevel();
  }

  kldx::TLASWrapper& top() { return *scene->loadStructures; }

  // Loads the scene file and builds it on the device.
  void loadAndBuild() {
    ASSERT_FALSE(open(writeScene("removal.klscene", kRemovalScene)));
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
    asset = scene->loadedAssets.at((folder / "removal.klscene").string()).get();
  }

  // Rebuilds the top level after a removal.
  void rebuildTopLevel() {
    ASSERT_TRUE(top().scheduleBuildTLAS());
    for (auto& d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  }

  // The node whose instance a ray down the z axis at `x` hits; -1 for a
  // miss (or no top level left).
  kldx::MovableUID nodeHitAt(float x) {
    const kldx::GpuBufferRef& structure = top().deviceBuffers(0).kinds[0].structure;
    if (!structure || top().liveInstanceCount() == 0) return -1;
    const gpu::testing::RayHit hit =
        gpu::testing::traceRay(d3dDevice.get(), structure->resource->GetGPUVirtualAddress(), {x, 0.1f, 50.0f},
                               {0.0f, 0.0f, -1.0f});
    if (!hit.hit) return -1;
    return scene->tree.nodeOfInstance(static_cast<int32_t>(hit.instanceId));
  }

  // Whether the structure with `id` is still registered (a released
  // structure is gone, so it is looked up by its id).
  bool registered(int32_t id) { return top().getBLAS(id) != nullptr; }

  kldx::BLASWrapper* cached(const char* mesh) {
    const auto found = asset->geometryCache.find(mesh);
    return found == asset->geometryCache.end() ? nullptr : found->second.blas;
  }

  kldx::Scene::LoadedAsset* asset = nullptr;
};

}  // namespace kldx_test
