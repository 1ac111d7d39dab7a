// Frames of one sample through the render core's frame driver on one
// software device, beside a bare Embree path tracer of the same triangles.
// The core loads the bundled sample (what `scripts/run` renders) and every
// frame is one `renderFrame`: the per-device passes, the rays, the
// post-processing chain. The peer reads the scene file with the renderer
// plug-ins' own reader (the meshes of its nodes, the camera and the
// rectangle light) and runs the same integrator at the same resolution with
// the same samples (the frame path's sample indices after its warm-up
// frames), bounces and threads (one oneTBB limit serves both). Prints the
// best round's milliseconds per frame of each side and their ratio (target:
// at most 2), and the frame path's processor time per frame.
//
//   frame_bench [scene] [width] [height] [frames] [threads (0: all)] [rounds]

#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "catalogue_types.h"
#include "frame_bench_peer.h"
#include "kelo/scene.h"
#include "kldx/convert/plugin_queries.h"
#include "kldx/param_readers.h"

namespace {

using frame_bench::FileTransform;
using frame_bench::SampleMesh;
using frame_bench::SampleScene;

// The plug-in's transform parameter, when it has one.
FileTransform pluginTransform(const kldx::RendererPlugin* plugin) {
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

std::optional<float> pluginFloat(const kldx::RendererPlugin* plugin, const char* name) {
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

bool readWithPluginReader(const std::string& path, SampleScene& scene) {
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager(KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager);
  const testing_kelo::CatalogueTypes types(manager.get());
  KUtils::KeloScene file(manager.get(), nullptr, 0);
  if (file.readFile(path.c_str(), nullptr, 0, nullptr)) {
    std::fprintf(stderr, "%s\n", file.getLastError().message.c_str());
    return false;
  }
  SamplePluginVisitor visitor(scene);
  file.enumPlugins(&visitor);
  visitor.place();
  return !scene.placed.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : PELLORN_SAMPLE_SCENE;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1280;
  const int height = argc > 3 ? std::atoi(argv[3]) : 720;
  const int frames = argc > 4 ? std::atoi(argv[4]) : 8;
  const int threads = argc > 5 ? std::atoi(argv[5]) : 0;
  const int rounds = argc > 6 ? std::atoi(argv[6]) : 3;
  if (width <= 0 || height <= 0 || frames <= 0 || threads < 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: frame_bench [scene] [width] [height] [frames] [threads (0: all)] [rounds]\n");
    return 2;
  }
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  SampleScene sample;
  if (!readWithPluginReader(path, sample)) {
    std::fprintf(stderr, "cannot read the meshes of %s\n", path.c_str());
    return 1;
  }
  double frame = 1e30, embree = 1e30, processor = 1e30;
  for (int r = 0; r < rounds; ++r) {
    uint64_t checksum = 0;
    double processorMs = 0;
    const double f = frame_bench::framePathMillisecondsPerSample(path, width, height, frames, checksum, processorMs);
    if (f < 0) {
      std::fprintf(stderr, "the core could not render %s\n", path.c_str());
      return 1;
    }
    frame = std::min(frame, f);
    processor = std::min(processor, processorMs);
    embree = std::min(embree, frame_bench::embreeMillisecondsPerSample(
                                  sample, static_cast<UINT>(width), static_cast<UINT>(height),
                                  static_cast<UINT>(frame_bench::kWarmUpFrames), static_cast<UINT>(frames)));
  }
  std::printf("%s at %d x %d, %d frames of one sample, %s threads, best of %d rounds\n", path.c_str(), width, height,
              frames, threads > 0 ? std::to_string(threads).c_str() : "all", rounds);
  std::printf("  renderFrame  %9.2f ms per frame (processor time %.1f ms)\n", frame, processor);
  std::printf("  bare Embree  %9.2f ms per frame\n", embree);
  std::printf("  ratio        %9.2f (target at most 2)\n", frame / embree);
  return 0;
}
