// Reading a scene file that holds one mesh of about a million triangles,
// beside RapidJSON parsing the same bytes into a document (with its default
// flags, and with full-precision numbers). The reader parses numbers from
// their text itself, checks the whole file and converts it into typed values
// before it makes its plug-ins; it should stay within about twice the bare
// parse.
//
// usage: scene_read_bench [grid side, default 708 (about 1.0 M triangles)] [rounds, default 5]
#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_types.h"
#include "kelo/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

void appendFloat(std::string& out, float value) {
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof(text), value).ptr);
}

// A grid mesh of side x side vertices with 2 (side - 1)^2 triangles.
std::string meshScene(int side) {
  std::string text = R"({"format": "klscene", "version": 1, "plugins": [
  {"type": "Node", "name": "grid_node", "params": {"geometry": {"plugin": "grid"}}},
  {"type": "GeomStaticMesh", "name": "grid", "params": {
    "vertices": {"vectors": [)";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      text += (x || y) ? ",[" : "[";
      appendFloat(text, static_cast<float>(x) * 0.013f);
      text += ',';
      appendFloat(text, static_cast<float>(y) * 0.017f);
      text += ',';
      appendFloat(text, static_cast<float>((x * 7 + y * 3) % 11) * 0.1f);
      text += ']';
    }
    text += '\n';
  }
  text += "]},\n    \"faces\": {\"ints\": [";
  bool first = true;
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const int a = y * side + x;
      for (int v : {a, a + 1, a + side, a + 1, a + side + 1, a + side}) {
        if (!first) text += ',';
        first = false;
        text += std::to_string(v);
      }
    }
    text += '\n';
  }
  text += "]}}}\n]}\n";
  return text;
}

template <class Run>
double bestSeconds(int rounds, Run run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::atoi(argv[1]) : 708;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string text = meshScene(side);
  const long triangles = 2L * (side - 1) * (side - 1);
  std::printf("scene: %ld triangles, %d vertices, %.1f MB\n", triangles, side * side, text.size() / 1e6);

  constexpr unsigned kFullPrecision = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag;
  const double parseFull = bestSeconds(rounds, [&] {
    rapidjson::Document doc;
    doc.Parse<kFullPrecision>(text.data(), text.size());
    if (doc.HasParseError()) std::abort();
  });
  const double parseDefault = bestSeconds(rounds, [&] {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) std::abort();
  });

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager(KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager);
  testing_kelo::CatalogueTypes types(manager.get());
  const double read = bestSeconds(rounds, [&] {
    KUtils::KeloScene scene(manager.get(), nullptr, 0);
    if (scene.readText(text.data(), text.size(), "bench", nullptr) || scene.getNumPlugins() != 2) std::abort();
  });

  std::printf("RapidJSON document, default flags:                %8.1f ms\n", parseDefault * 1e3);
  std::printf("RapidJSON document, full-precision numbers:        %8.1f ms\n", parseFull * 1e3);
  std::printf("scene read (check, convert, make plug-ins, free): %8.1f ms  (%.2fx the default parse)\n", read * 1e3,
              read / parseDefault);
  return 0;
}
