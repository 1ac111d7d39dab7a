// Fuzz target of the scene-file reader. Each input is read into a scene over
// the test types of the stub catalogue; a scene that reads is walked through
// the parameter interface, written out again and read back, which must work.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_scratch.h"
#include "catalogue_types.h"
#include "kelo/scene.h"
#include "kelo/scene_exporter.h"

namespace {

using namespace KUtils;

// Reads the elements of p at one time, through several getters whatever their type, and recurses
// into nested lists. An opened list changes what p itself addresses, so the recursion passes the
// same p.
void walk(KeloPluginParameter* p, double time, int depth) {
  const int count = p->getCount(time);
  // A negative count means a single value, read once at index 0; a count of 0 skips the loop, but
  // the whole-list reads below still run.
  for (int i = 0; i < (count < 0 ? 1 : count); ++i) {
    // Depth is tested before opening, so a list at depth 80 is never left open; it falls through
    // to the plain getters, as does one that fails to open.
    if (p->getType(i, time) == kParamList && depth < 80 && p->openNestedListAt(i)) {
      walk(p, time, depth + 1);
      p->closeNestedList();
      continue;
    }
    p->getInt(i, time);
    p->getTransform(i, time);
    p->getAColor(i, time);
    p->getString(i, time);
    p->getObject(i, time, nullptr);
  }
  p->getIntList(time);
  p->getStringList(time);
}

struct Walk final : EnumPluginsCallback {
  int32_t visit(Plugin* plugin) override {
    struct Params final : EnumParamsCallback {
      int visit(KeloPluginParameter* p) override {
        for (double t : {-1.0, 0.0, 0.5, 1.0, 7.0}) walk(p, t, 0);
        return 1;
      }
    } params;
    if (KeloPluginInterface* iface = getKeloPluginInterface(plugin)) iface->getParameterList()->enumParams(&params);
    return 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so every input in the process shares one manager and one set of types; the types need
  // the manager first.
  static PluginManager* manager = newDefaultPluginManager();
  static testing_kelo::CatalogueTypes types(manager);
  KeloScene scene(manager, nullptr, 0);
  // A true result means the text was refused, which is a normal outcome for fuzz input.
  if (scene.readText(reinterpret_cast<const char*>(data), size, "fuzz", nullptr)) return 0;
  Walk walk;
  scene.enumPlugins(&walk);
  static const std::string path = fuzzScratchPath("scene_reader_fuzz", ".klscene");
  SceneInfoWithPlugMan info(&scene);
  std::unique_ptr<KeloPluginsExporterBase, void (*)(KeloPluginsExporterBase*)> exporter(
      KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, path.c_str(), 1, nullptr),
      &KeloPluginsExporterBase::deleteKeloPluginsExporter);
  if (!exporter->exportScene(1, 0.0, -1e300, 1e300, 0)) std::abort();
  KeloScene back(manager, nullptr, 0);
  const bool failed = static_cast<bool>(back.readFile(path.c_str(), nullptr, 1, nullptr));
  // Removed before the check, since abort would skip any later cleanup.
  std::remove(path.c_str());
  if (failed || back.getNumPlugins() != scene.getNumPlugins()) {
    std::fprintf(stderr, "written scene does not read back: line %d: %s\n", back.getLastError().line,
                 back.getLastError().message.c_str());
    std::abort();
  }
  return 0;
}
