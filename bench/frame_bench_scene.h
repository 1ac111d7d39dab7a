#pragma once
// The bundled sample's triangles, camera and light for the bare Embree path
// tracer, read with the renderer plug-ins' own reader: the meshes of its
// nodes, the camera and the rectangle light.

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_types.h"
#include "frame_bench_peer.h"
#include "kelo/scene.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/param_readers.h"

namespace frame_bench {
namespace plugin_reader {

// The plug-in's transform parameter, when it has one.
inline FileTransform pluginTransform(const kldx::RendererPlugin* plugin) {
  FileTransform t;
  KUtils::KeloPluginParameter* param = kldx::paramNamed(plugin, "transform");
  if (!param) return t;
  const KUtils::TraceTransform read = param->getTransform(0, 0.0);
  t.columns[0] = {read.m.c0.x, read.m.c0.y, read.m.c0.z};
  t.columns[1] = {read.m.c1.x, read.m.c1.y, read.m.c1.z};
  t.columns[2] = {read.m.c2.x, read.m.c2.y, read.m.c2.z};
  t.offset = {static_cast<float>(read.offset[0]), static_cast<float>(read.offset[1]),
              static_cast<float>(read.offset[2])};
  return t;
}

inline std::optional<float> pluginFloat(const kldx::RendererPlugin* plugin, const char* name) {
  if (!kldx::paramNamed(plugin, name)) return std::nullopt;
  return kldx::readFloatNamed(plugin, name);
}

// Gathers the scene's meshes (by plug-in), the nodes placing them, the
// camera and the rectangle light, in file order.
class SamplePluginVisitor final : public EnumPluginsCallback {
 public:
  explicit SamplePluginVisitor(SampleScene& scene) : scene_(scene) {}

  int32_t visit(Plugin* instance) override {
    const kldx::RendererPlugin* plugin = kldx::rendererPluginOf(instance);
    if (!plugin) return 1;
    if (kldx::isPluginType(plugin, "GeomStaticMesh")) {
      SampleMesh& mesh = meshes_[plugin];
      for (const KUtils::Vector& v : kldx::readVectorList(kldx::paramNamed(plugin, "vertices"), 0.0)) {
        mesh.vertices.insert(mesh.vertices.end(), {v.x, v.y, v.z});
      }
      for (const int f : kldx::readIntList(kldx::paramNamed(plugin, "faces"), 0.0)) {
        mesh.faces.push_back(static_cast<unsigned>(f));
      }
    } else if (kldx::isPluginType(plugin, "Node")) {
      KUtils::KeloPluginParameter* geometry = kldx::paramNamed(plugin, "geometry");
      const char* output = nullptr;
      if (geometry) {
        nodes_.emplace_back(kldx::rendererPluginOf(geometry->getObject(0, 0.0, &output)), pluginTransform(plugin));
      }
    } else if (kldx::isPluginType(plugin, "RenderView")) {
      scene_.camera = pluginTransform(plugin);
      if (const std::optional<float> fov = pluginFloat(plugin, "fov")) scene_.fov = *fov;
    } else if (kldx::isPluginType(plugin, "LightRectangle")) {
      scene_.light = pluginTransform(plugin);
      if (const std::optional<float> intensity = pluginFloat(plugin, "intensity")) scene_.lightIntensity = *intensity;
    }
    return 1;
  }

  // The nodes' meshes in world space.
  void place() {
    for (const auto& [geometry, transform] : nodes_) {
      const auto mesh = meshes_.find(geometry);
      if (mesh == meshes_.end()) continue;
      scene_.placed.push_back(frame_bench::placedMesh(mesh->second, transform));
    }
  }

 private:
  SampleScene& scene_;
  std::map<const kldx::RendererPlugin*, SampleMesh> meshes_;
  std::vector<std::pair<const kldx::RendererPlugin*, FileTransform>> nodes_;
};

}  // namespace plugin_reader

// False when the file cannot be read or places no mesh.
inline bool readWithPluginReader(const std::string& path, SampleScene& scene) {
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager(KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager);
  const testing_kelo::CatalogueTypes types(manager.get());
  KUtils::KeloScene file(manager.get(), nullptr, 0);
  if (file.readFile(path.c_str(), nullptr, 0, nullptr)) {
    std::fprintf(stderr, "%s\n", file.getLastError().message.c_str());
    return false;
  }
  plugin_reader::SamplePluginVisitor visitor(scene);
  file.enumPlugins(&visitor);
  visitor.place();
  return !scene.placed.empty();
}

}  // namespace frame_bench
