/*
 * Saves the connections of a scene graph by object name and restores them in another graph,
 * checking which ones are kept. The world type bundles a graph, the names that identify its
 * objects and a recorder for relinking requests. Loading takes the ids of the created objects and
 * passes them on to the recorder, so a test can check both the resulting connections and the
 * request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"

namespace kldx::config_test {
namespace {

// Keeps one entry for each call, so both the number of calls and their ids can be checked. The ids
// are copied because a span does not own its elements.
struct SceneGraphRelinks final : SceneGraphRelinking {
  std::vector<std::vector<int32_t>> calls;
  void relinkCreatedObjects(std::span<const int32_t> created) override {
    calls.emplace_back(created.begin(), created.end());
  }
};

// The chair (3) and the lamp (4) come from the scene, the box (7) was made
// in the program and is a child of the chair.
struct SceneGraphWorld {
  FakeConfigWorld world;
  Graph graph;
  SceneGraphRelinks relinks;

  SceneGraphWorld() {
    world.objectNames = {{3, "Hall/Chair"}, {4, "Hall/Lamp"}, {7, "Box"}};
    world.newObjects = {7};
  }

  // Makes four connections, of which only the first two join scene objects and are expected back
  // after loading.
  void fill() {
    graph.connect({Graph::kMovable, 3, "children"}, {Graph::kMovable, 7, "parent"}, Graph::kFlagProgram);
    graph.connect({Graph::kMovable, 7, "target"}, {Graph::kMovable, 4, nullptr}, Graph::kFlagProgram);
    // Links to the lists are not saved.
    graph.connect({Graph::kMovable, 7, nullptr}, {Graph::kNewObjects, 0, nullptr}, Graph::kFlagProgram);
    graph.connect({Graph::kMovable, 4, nullptr}, {Graph::kLightList, 0, nullptr}, Graph::kFlagProgram);
  }

  std::string saved() {
    auto saver = createConfigSaver();
    saver->addSceneGraph(graph, world);
    return saver->saveToString().ptr();
  }

  void load(const std::string& text, const std::vector<int32_t>& created) {
    parsed(text)->loadSceneGraph(graph, relinks, created, world);
  }
};

TEST(SceneConfigSceneGraph, ConnectionsBetweenSceneObjectsRoundTrip) {
  SceneGraphWorld source;
  source.fill();
  const std::string text = source.saved();
  // The type table names movables only, so the types of the skipped list nodes stay out of it as
  // well.
  EXPECT_NE(text.find(R"("node_types":{"movable":1})"), std::string::npos) << text;
  EXPECT_EQ(text.find("new_objects"), std::string::npos) << text;
  EXPECT_EQ(text.find("light_list"), std::string::npos) << text;

  SceneGraphWorld loaded;
  CapturedLog log;
  loaded.load(text, {7});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(loaded.graph.hasConnection({Graph::kMovable, 3, "children"}, {Graph::kMovable, 7, "parent"},
                                         Graph::kFlagProgram));
  EXPECT_TRUE(loaded.graph.hasConnection({Graph::kMovable, 7, "target"}, {Graph::kMovable, 4, nullptr},
                                         Graph::kFlagProgram));
  EXPECT_EQ(loaded.graph.connectionCount(), 2);
  // One call with the id 7 shows that the created ids arrive together and unchanged.
  EXPECT_EQ(loaded.relinks.calls, (std::vector<std::vector<int32_t>>{{7}}));
  EXPECT_EQ(loaded.saved(), text);

  // The scene file's own connections are not saved.
  source.graph.connect({Graph::kMovable, 3, "children"}, {Graph::kMovable, 4, "parent"}, Graph::kFlagExternal);
  SceneGraphWorld withoutExternal;
  withoutExternal.load(source.saved(), {7});
  EXPECT_EQ(withoutExternal.graph.connectionCount(), 2);
}

TEST(SceneConfigSceneGraph, NodesThatDoNotResolveLoseTheirConnections) {
  SceneGraphWorld source;
  source.fill();
  const std::string text = source.saved();
  // The chair was renamed and the box is gone since the file was saved.
  SceneGraphWorld changed;
  // Both saved connections have an end at the box, so both are dropped, even the one to the lamp,
  // which still resolves. Relinking is nevertheless requested once.
  changed.world.objectNames = {{3, "Hall/Stool"}, {4, "Hall/Lamp"}};
  changed.world.newObjects.clear();
  changed.load(text, {});
  EXPECT_EQ(changed.graph.connectionCount(), 0);
  EXPECT_EQ(changed.relinks.calls.size(), 1u);

  // Without the member nothing is relinked; one of another kind is reported.
  for (const char* json : {R"({})", R"({"scene_graph":[]})"}) {
    SceneGraphWorld absent;
    CapturedLog log;
    // An empty object loads silently, while an array in place of the member logs one line; neither
    // leads to a relinking request.
    absent.load(json, {7});
    EXPECT_TRUE(absent.relinks.calls.empty()) << json;
    EXPECT_EQ(log.lines().size(), std::string(json) == "{}" ? 0u : 1u) << json;
  }
}

}  // namespace
}  // namespace kldx::config_test
