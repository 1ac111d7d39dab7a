// Fuzz target of the node graph's JSON reader and the test-suite reader. The
// first byte picks the reader (even: the graph's, odd: the suite's); the rest
// is the JSON text. A graph that loads is saved and loaded again: its own
// form must load without an error and add no connection it did not have.
#include <rapidjson/document.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "graph/kldx_graph.h"
#include "kldx/config/json_helpers.h"
#include "kldx/config/test_suite_description.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A reference is the node's id; references of other kinds do not resolve.
struct IdNodes final : kldx::Graph::SaveNodeCallback, kldx::Graph::LoadNodeCallback {
  bool saveNode(rapidjson::Value& out, kldx::JsonAllocator&, kldx::Graph::NodeType, int32_t id) override {
    out.SetInt(id);
    return true;
  }
  void loadNode(kldx::Graph::NodeKey& out, const rapidjson::Value& reference, kldx::Graph::NodeType type,
                int32_t) override {
    if (reference.IsInt()) out = {type, reference.GetInt()};
  }
};

void fuzzGraph(const std::string& text) {
  rapidjson::Document doc;
  if (kldx::loadRapidJSONDocFromCStr(doc, text.c_str())) return;
  IdNodes nodes;
  kldx::Graph graph;
  if (graph.loadFromJSONValue(doc, nodes)) return;

  rapidjson::Document saved;
  graph.saveToJSONValue(saved, saved.GetAllocator(), nodes, {});
  KUtils::CharString savedText;
  check(kldx::jsonValueToString(savedText, saved));
  rapidjson::Document reread;
  check(!kldx::loadRapidJSONDocFromCStr(reread, savedText.ptr()));
  kldx::Graph again;
  check(!again.loadFromJSONValue(reread, nodes));
  // Temporary objects' connections are not saved.
  check(again.connectionCount() <= graph.connectionCount());
  graph.clear();
  check(graph.connectionCount() == 0);
}

void fuzzSuite(const std::string& text) {
  const std::string path = fuzzScratchPath("test_suite_fuzz", ".kldx");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  kldx::TestSuiteDescription suite;
  kldx::loadTestSuite(suite, path.c_str());
  check(!suite.valid || (suite.basePath.length() > 0 && suite.resultsPath.length() > 0 && suite.tests.count() > 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    fuzzGraph(text);
  } else {
    fuzzSuite(text);
  }
  return 0;
}
