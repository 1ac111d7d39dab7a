#pragma once
// The scene file text of a 16 x 16 light-grey floor in a y-up scene, seen
// through one camera, for the core tests that render a floor.
#include <string>

namespace kldx_test {

// `camera` holds the twelve numbers of the camera's transform (its three
// axes, then its place); `plugins` are further plug-in lines (each ending
// in a comma), such as lights.
inline std::string floorSceneText(const std::string& camera, const std::string& fov, const std::string& plugins) {
  return std::string(R"({"format": "klscene", "version": 1, "plugins": [)") + '\n' +
         R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},)" +
         '\n' + R"({"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [)" + camera +
         R"(]}, "fov": )" + fov + "}},\n" + plugins + '\n' +
         R"({"type": "BRDFDiffuse", "name": "floor_brdf", "params": {"color": {"color": [0.8, 0.8, 0.8]}}},)" + '\n' +
         R"({"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},)" + '\n' +
         R"({"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-8, 0, -8], [8, 0, -8], [8, 0, 8], [-8, 0, 8]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},)" +
         '\n' +
         R"({"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})" +
         '\n' + "]}\n";
}

}  // namespace kldx_test
