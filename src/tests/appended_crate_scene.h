#pragma once
// A small scene file to append to the bundled sample (Y up, one metre a
// unit): a crate of 2 x 2 x 2 centred on (5, 1, -3), so its box runs from
// (4, 0, -4) to (6, 2, -2), and a camera "crate_cam" of its own.
#include <fstream>
#include <string>

namespace kldx_test {

inline void writeAppendedCrateScene(const std::string& path) {
  std::ofstream(path) << R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "crate_view", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 1, 4]}, "fov": 0.9, "scene_name": "crate_cam"}},
{"type": "BRDFDiffuse", "name": "crate_brdf", "params": {"color": {"color": [0.8, 0.5, 0.2]}}},
{"type": "MtlSingleBRDF", "name": "crate_material", "params": {"brdf": {"plugin": "crate_brdf"}}},
{"type": "GeomStaticMesh", "name": "crate_mesh", "params": {"vertices": {"vectors": [[-0.5, -0.5, -0.5], [0.5, -0.5, -0.5], [-0.5, 0.5, -0.5], [0.5, 0.5, -0.5], [-0.5, -0.5, 0.5], [0.5, -0.5, 0.5], [-0.5, 0.5, 0.5], [0.5, 0.5, 0.5]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "Node", "name": "crate", "params": {"geometry": {"plugin": "crate_mesh"}, "material": {"plugin": "crate_material"}, "transform": {"transform": [2, 0, 0, 0, 2, 0, 0, 0, 2, 5, 1, -3]}, "scene_name": {"strings": ["crate", "crate/crate"]}}}
]}
)";
}

}  // namespace kldx_test
