// Included scenes: `KeloScene` plug-ins and `GeomRayserverInstancer`
// geometries place other scene files under roots of their own, each file
// parsed once, include cycles refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene_file_fixture.h"

namespace {

using kldx::Scene;

const char* kIncludedBox = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 1, 0]}}},
  {"type": "GeomStaticMesh", "name": "cube", "params": {
    "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
  {"type": "Node", "name": "box", "params": {"geometry": {"plugin": "cube"}}})";

// A `KeloScene` plug-in including `file` at x = `x`.
std::string includeOf(const std::string& name, const std::string& file, float x, int addNodes = 1,
                      int addLights = 0) {
  return R"({"type": "KeloScene", "name": ")" + name + R"(", "params": {"filepath": ")" + file +
         R"(", "add_nodes": )" + std::to_string(addNodes) + R"(, "add_lights": )" + std::to_string(addLights) +
         R"(, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, )" + std::to_string(x) + ", 0, 0]}}}";
}

class SceneIncludeLoad : public kldx_test::SceneFileTest {
 protected:
  int parsesOf(const std::string& file) const {
    const std::vector<std::string> lines = log.texts();
    return static_cast<int>(std::count(lines.begin(), lines.end(), "Parsing scene \"" + (folder / file).string() + "\"\n"));
  }
  // The world offset of the instance under tree node `name`; x = 1e9 when
  // it has none.
  float instanceX(const char* name) {
    const kldx::MovableUID node = scene->tree.findByFullName(name);
    const kldx::TLASInstance* instance = node >= 0 ? structures->getInstance(scene->tree.getInstanceId(node)) : nullptr;
    return instance ? instance->transform.offset.x : 1e9f;
  }
};

// Two includes of one file get a root each, named after their plug-ins, and
// parse it once; an include of lights alone places no geometry; a node's
// `GeomRayserverInstancer` places the file under the node's name.
TEST_F(SceneIncludeLoad, IncludedFilesGetARootPerPluginAndAreParsedOnce) {
  writeScene("inc.klscene", kIncludedBox);
  const std::string path = writeScene(
      "main.klscene", includeOf("left", "inc.klscene", -5) + "," + includeOf("right", "inc.klscene", 5) + "," +
                          includeOf("lightsOnly", "inc.klscene", 9, 0, 1) + "," + includeOf("off", "inc.klscene", 9, 0, 0) +
                          R"(, {"type": "GeomRayserverInstancer", "name": "files", "params": {"file": "inc.klscene"}},
                          {"type": "Node", "name": "placer", "params": {"geometry": {"plugin": "files"},
                            "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 20,0,0]}}})");
  ASSERT_FALSE(open(path));
  EXPECT_EQ(parsesOf("inc.klscene"), 1);
  EXPECT_TRUE(log.contains("KeloScene plugins found: 4\n"));
  EXPECT_FLOAT_EQ(instanceX("left/box"), -5.0f);
  EXPECT_FLOAT_EQ(instanceX("right/box"), 5.0f);
  EXPECT_FLOAT_EQ(instanceX("placer/box"), 20.0f);
  EXPECT_EQ(scene->tree.findByFullName("lightsOnly/box"), -1);
  EXPECT_EQ(scene->tree.findByFullName("off"), -1);
  EXPECT_EQ(structures->liveInstanceCount(), 3);
  // The includes' roots are recorded for their plug-ins (gone with the
  // parsed file) and flagged.
  const kldx::MovableUID left = scene->tree.findByFullName("left");
  ASSERT_GE(left, 0);
  EXPECT_NE(scene->tree.getFlags(left) & kldx::TransformTree::kIncludedSceneRoot, 0);
  std::vector<kldx::MovableUID> roots;
  for (const auto& [plugin, node] : context->pluginNodes) roots.push_back(node);
  for (const char* root : {"left", "right"}) {
    EXPECT_EQ(std::count(roots.begin(), roots.end(), scene->tree.findByFullName(root)), 1) << root;
  }
  EXPECT_EQ(scene->tree.getFlags(scene->tree.findByFullName("placer")) & kldx::TransformTree::kIncludedSceneRoot, 0);
}

// A file an instancer's expansion places (through a node holding a
// `GeomRayserverInstancer`) includes a further file: the include is one of
// the expansion's copies, whose root is not flagged as an included scene's
// root; the main file's include and the node's own placement's are.
// The loads leave the scene's instancer flags as they found them.
TEST_F(SceneIncludeLoad, AnIncludeInsideAnInstancersCopiesIsOneOfTheCopies) {
  writeScene("leaf.klscene", kIncludedBox);
  writeScene("middle.klscene", std::string(kIncludedBox) + "," + includeOf("inner", "leaf.klscene", 3));
  const std::string path = writeScene(
      "main.klscene", includeOf("direct", "leaf.klscene", -20) +
                          R"(, {"type": "GeomRayserverInstancer", "name": "files", "params": {"file": "middle.klscene"}},
                          {"type": "Node", "name": "rays", "params": {"geometry": {"plugin": "files"}}},
                          {"type": "GeomInstancer", "name": "spread", "params": {"sources": {"plugin": "rays"},
                            "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 40,0,0], [1,0,0, 0,1,0, 0,0,1, 50,0,0]]}}},
                          {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "spread"}}})");
  ASSERT_FALSE(open(path));
  EXPECT_EQ(scene->instancerFlags, 0u);
  // The direct include's box; the node's own placement of the middle file
  // with its box and its include's; the same for each of the two copies.
  EXPECT_EQ(structures->liveInstanceCount(), 7);
  std::vector<std::string> flagged;
  for (kldx::MovableUID id = 0; id < scene->tree.nodeCount(); ++id) {
    if (scene->tree.getFlags(id) & kldx::TransformTree::kIncludedSceneRoot)
      flagged.push_back(scene->tree.getFullName(id).ptr());
  }
  std::sort(flagged.begin(), flagged.end());
  EXPECT_EQ(flagged, (std::vector<std::string>{"direct", "rays/inner"}));
}

// A file that includes itself, directly or through a second file, is
// refused where the cycle closes; what came before is kept.
TEST_F(SceneIncludeLoad, IncludeCyclesStopWithAWarningNamingTheFile) {
  const std::string self = writeScene("self.klscene", std::string(kIncludedBox) + "," + includeOf("again", "self.klscene", 1));
  const std::string a = writeScene("a.klscene", std::string(kIncludedBox) + "," + includeOf("toB", "b.klscene", 3));
  writeScene("b.klscene", std::string(kIncludedBox) + "," + includeOf("toA", "a.klscene", 3));
  struct IncludeCycle {
    std::string path;
    std::vector<const char*> boxes;
  };
  const IncludeCycle cycles[] = {{self, {"box"}}, {a, {"box", "toB/box"}}};
  for (const IncludeCycle& c : cycles) {
    SCOPED_TRACE(c.path);
    log.take();
    remakeScene();
    ASSERT_FALSE(open(c.path));
    EXPECT_TRUE(log.contains("Scene '" + c.path + "' includes itself, skipping it!\n"));
    for (const char* box : c.boxes) EXPECT_GE(scene->tree.findByFullName(box), 0) << box;
    EXPECT_TRUE(scene->sceneConversion.includeChain.empty());
  }
}

// Small files that include each other many times, or a chain of files
// deeper than any scene needs, stop at the load's bounds with one warning.
TEST_F(SceneIncludeLoad, IncludeFanOutAndDepthStopAtTheLoadBoundsWithOneWarning) {
  const auto tenIncludesOf = [](const std::string& file) {
    std::string text = kIncludedBox;
    for (int i = 0; i < 10; ++i) text += "," + includeOf("i" + std::to_string(i), file, static_cast<float>(i));
    return text;
  };
  writeScene("d.klscene", kIncludedBox);
  writeScene("c.klscene", tenIncludesOf("d.klscene"));
  writeScene("b.klscene", tenIncludesOf("c.klscene"));
  const std::string fanOut = writeScene("a.klscene", tenIncludesOf("b.klscene"));
  constexpr size_t kDepth = kldx::SceneConversion::IncludeBudget::kMaxDepth + 6;
  for (size_t level = 0; level < kDepth; ++level) {
    const std::string next = "deep" + std::to_string(level + 1) + ".klscene";
    writeScene("deep" + std::to_string(level) + ".klscene",
               std::string(kIncludedBox) + (level + 1 < kDepth ? "," + includeOf("n", next, 0) : ""));
  }
  const struct {
    std::string path;
    std::string refused;  // the first include the bound stops
  } cases[] = {
      {fanOut, (folder / "d.klscene").string()},
      {(folder / "deep0.klscene").string(),
       (folder / ("deep" + std::to_string(kldx::SceneConversion::IncludeBudget::kMaxDepth + 1) + ".klscene")).string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log.take();
    remakeScene();
    ASSERT_FALSE(open(c.path));
    const std::vector<std::string> lines = log.texts();
    const std::string warning = "Scene '" + c.refused + "' is not included: a scene load takes at most 1024 included scenes, 64 levels deep.\n";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("is not included") != std::string::npos; }),
              1);
    EXPECT_TRUE(log.contains(warning));
    EXPECT_TRUE(scene->sceneConversion.includeChain.empty());
  }
  // Each top-level load has its bounds anew: a scene within them loads whole.
  remakeScene();
  ASSERT_FALSE(open((folder / "c.klscene").string()));
  EXPECT_GE(scene->tree.findByFullName("i9/box"), 0);
}

}  // namespace
