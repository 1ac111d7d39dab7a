// A scatter object's whole regeneration in the program against its engine
// alone: a scene of a ground plane and a box model scattered `count` times
// at random (default 1,000,000) is loaded by the program's load path (a hub
// and core on one software adapter); then, `rounds` times (default 3), the
// scatter object is marked changed and the scene's procedural update runs
// (input gathering, the engine's generation, every copy placed into the
// top level), and the engine alone generates the same input. It prints the
// medians, their ratio (the aim is at most 2) and the bytes the process
// holds for each copy: what it holds with the copies placed, less what it
// holds with the same scene scattering none, each after its first
// generation, over the copies (the aim is at most 400). The program gives
// a generation's engine back to the system on a thread of its own while the
// frame goes on; the bench pauses after each regeneration so that neither
// the bytes held nor the engine's own run count that work.
//
//   scatter_regeneration_bench [count] [rounds]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/testing.h"
#include "harnel/containers.h"
#include "kldx/accel/process_heap.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/movable_uid.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property_desc.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/hub/scatter_hub_services.h"
#include "scatter/object/scatter_input_gathering.h"
#include "scatter/object/scatter_object.h"
#include "software_device.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Lets the last regeneration's engine go back to the system.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// The bytes the process's heap holds now.
size_t heldBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool writeScatterScene(const std::string& path, int count) {
  std::ofstream out(path);
  out << R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-500, -500, 0], [500, -500, 0], [500, 500, 0], [-500, 500, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-0.2, -0.2, 0.0], [0.2, -0.2, 0.0], [-0.2, 0.2, 0.0], [0.2, 0.2, 0.0], [-0.2, -0.2, 0.8], [0.2, -0.2, 0.8], [-0.2, 0.2, 0.8], [0.2, 0.2, 0.8]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "Node", "name": "stone", "params": {"geometry": {"plugin": "box"}, "visible": 0, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30.0]}}},
{"type": "GeomScatter", "name": "stones", "params": {"instance_count_limit": 2000000, "targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "scatter_type": 1, "seed": 7, "surface_scatter_mode": 0, "surface_random_count": )"
      << count << R"(}},
{"type": "GeomInstancer", "name": "stonesInstancer", "params": {"instances_generator": {"plugin": "stones"}}},
{"type": "Node", "name": "stonesNode", "params": {"geometry": {"plugin": "stonesInstancer"}}}
]}
)";
  return static_cast<bool>(out);
}

kldx::ScatterObject* scatterOf(kldx::Scene& scene) {
  for (int32_t id = 0; id < scene.tree.nodeCount(); ++id) {
    if (auto* scatter = dynamic_cast<kldx::ScatterObject*>(scene.tree.getObject(id))) return scatter;
  }
  return nullptr;
}

int32_t placedCopies(const kldx::ScatterObject& scatter) {
  int32_t placed = 0;
  for (const kldx::InstanceRecord* r = scatter.instances(); r; r = r->next) placed += r->instanceId >= 0;
  return placed;
}

}  // namespace

int main(int argc, char** argv) {
  kldx::padProcessHeap();
  kldx::keepSmallPages();
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (count < 1 || count > 2000000 || rounds < 1 || rounds > 100) {
    std::fprintf(stderr, "usage: scatter_regeneration_bench [count in 1..2000000] [rounds in 1..100]\n");
    return 2;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("scatter_regeneration_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string none = (folder / "none.klscene").string(), many = (folder / "many.klscene").string();
  if (!writeScatterScene(none, 0) || !writeScatterScene(many, count)) {
    std::fprintf(stderr, "cannot write the scenes in %s\n", folder.c_str());
    return 1;
  }
  int status = 0;
  kldx::suppressErrorBoxes = true;
  std::vector<ComPtr<ID3D12Device>> devices{makeSoftwareBenchDevice()};
  if (!devices[0]) {
    std::fprintf(stderr, "no software device\n");
    status = 1;
  }
  kldx::PropertyDescriptionsManager registry;
  if (status == 0) {
    kldx::TirselHub hub(&registry, devices, 2, {}, kldx::withScatter(kldx::defaultHubServices()));
    std::unique_ptr<kldx::CoreRendering> made = hub.createCore(64, 64, true);
    std::unique_ptr<kldx::TirselCore> core(dynamic_cast<kldx::TirselCore*>(made.release()));
    auto* adapter = core ? dynamic_cast<kldx::SceneRenderingAdapter*>(core->scene.get()) : nullptr;
    if (!adapter || !core->loadScene(none.c_str(), -1, {})) {
      std::fprintf(stderr, "cannot load %s\n", none.c_str());
      status = 1;
    }
    // A loaded scatter generates at the scene's first procedural update.
    kldx::Scene* scene = adapter ? &adapter->scene() : nullptr;
    if (scene) scene->frameUpdate.updateProceduralObjects(false);
    const size_t heldWithout = status == 0 ? heldBytes() : 0;
    kldx::ScatterObject* scatter = nullptr;
    if (status == 0 && (!core->loadScene(many.c_str(), -1, {}) || !(scatter = scatterOf(*scene)))) {
      std::fprintf(stderr, "cannot load %s with its scatter\n", many.c_str());
      status = 1;
    }
    if (status == 0) scene->frameUpdate.updateProceduralObjects(false);
    settle();
    const size_t heldWith = status == 0 ? heldBytes() : 0;
    std::vector<double> whole, engineAlone;
    int32_t placed = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
      scene->changedObjects[scatter->id()] = kldx::ChangeBits::kProperties;
      const auto start = Clock::now();
      scene->frameUpdate.updateProceduralObjects(false);
      whole.push_back(millisecondsSince(start));
      settle();
      placed = placedCopies(*scatter);
      kldx::GatheredScatterInput gathered = kldx::gatherScatterInput(*scatter, scene->scatters);
      Harnel::SharedPtr<Harnel::Scatter::IScatterCore> engine = Harnel::Scatter::createScatterCore();
      const auto engineStart = Clock::now();
      engine->generate(std::move(gathered.input), [] { return true; });
      engineAlone.push_back(millisecondsSince(engineStart));
      if (engine->getInstanceCount() != placed) {
        std::fprintf(stderr, "the engine alone made %d copies, the scatter placed %d\n", engine->getInstanceCount(),
                     placed);
        status = 1;
      }
    }
    if (status == 0) {
      const double ratio = medianOf(whole) / medianOf(engineAlone);
      const double perCopy = (static_cast<double>(heldWith) - static_cast<double>(heldWithout)) / placed;
      std::printf("%d copies placed: regeneration %.1f ms, engine alone %.1f ms, ratio %.2f (aim 2); "
                  "%.0f bytes a copy (aim 400)\n",
                  placed, medianOf(whole), medianOf(engineAlone), ratio, perCopy);
    }
  }
  gpu::testing::resetAdapters();
  std::filesystem::remove_all(folder);
  return status;
}
