// Node conversion end to end: a scene file read by the scene reader, its
// nodes converted into instances and tree nodes, the structures built on
// the software GPU and traced.

#include <memory>
#include <string>
#include <vector>

#include "kldx/convert/scene_paths.h"
#include "kldx/convert/scene_settings.h"
#include "node_step_fixture.h"
#include "test_paths.h"

namespace {

using kldx_test::NodeStepResult;

using NodeConversionTest = kldx_test::NodeStepTest;

// Covers the whole path in order: read, convert, build the bottom structures, build the top level,
// trace. The tree is checked before any tracing, so a wrong parent or transform shows up apart
// from a wrong hit.
TEST_F(NodeConversionTest, GroupedSceneIsTracedWhereItsNodesPutIt) {
  plugins.readFile(std::string(CONVERT_TEST_DATA) + "/grouped_nodes.klscene");
  const KUtils::Vector up =
      kldx::readVectorParam(plugins.first("SettingsUnitsInfo"),
                            kldx::findParamIndex(plugins.first("SettingsUnitsInfo"), "scene_upDir"), 0, 0.0);
  kldx_test::NodeStepOptions options;
  // The up axis comes from the scene's own settings, and the check below makes the test fail early
  // if the data file stops being Y-up, since the expected positions depend on it.
  options.yUp = kldx::classifyUpDirection(up) == kldx::UpAxis::Y;
  EXPECT_TRUE(options.yUp);
  const NodeStepResult result = convert(options);

  // Both boxes share one structure; the hidden node is dropped, the broken
  // one keeps an instance whose structure stays empty.
  EXPECT_EQ(result.nodes, 3);
  // Stops the test here on a mismatch, because the entries are indexed directly below.
  ASSERT_EQ(result.placed.size(), 3u);
  EXPECT_EQ(result.placed[0].geometry, result.placed[1].geometry);
  // Three placements with one structure shared by the two boxes leave two distinct structures.
  EXPECT_EQ(result.geometries.size(), 2u);
  EXPECT_EQ(tlas->liveInstanceCount(), 3);

  // Tree: box1 and box2 under g1/g2, the group g1 placed at its plug-in's
  // transform with its children still where their nodes put them.
  kldx_test::TreeScene& tree = *treeScene;
  const kldx::MovableUID g1 = kldx_test::findNode(tree, "g1");
  const kldx::MovableUID g2 = kldx_test::findNode(tree, "g1/g2");
  const kldx::MovableUID box1 = kldx_test::findNode(tree, "g1/g2/box1");
  // findNode answers -1 for a path that is not in the tree, so the handle is checked before it is
  // passed on to parentOf and worldOf.
  ASSERT_GE(box1, 0);
  EXPECT_EQ(kldx_test::parentOf(tree, box1), g2);
  EXPECT_EQ(kldx_test::parentOf(tree, g2), g1);
  EXPECT_EQ(kldx_test::findNode(tree, "g1/g2/box2"), result.placed[1].treeNode);
  EXPECT_FLOAT_EQ(kldx_test::worldOf(tree, g1).offset.y, 1.0f);
  EXPECT_FLOAT_EQ(kldx_test::worldOf(tree, box1).offset.x, -5.0f);
  EXPECT_EQ(kldx_test::findNode(tree, "hiddenBox"), -1);

  // Tracing needs the built structures. buildAll skips the empty one of the broken mesh and
  // rebuilds the top level last, over the finished ones.
  buildAll(result);
  struct Ray {
    const char* node;
    std::array<float, 3> origin;
    float t;  // 0: no hit
  };
  // Rays start at z = -10 and run along +Z with a unit direction, so t is a plain distance: 9
  // means a hit at z = -1 and 8 one at z = -2. The brokenBox ray must miss although that node has
  // an instance.
  const Ray rays[] = {
      {"g1/g2/box1", {-5, 0, -10}, 9}, {"g1/g2/box2", {5, 0, -10}, 8}, {"hidden", {0, 5, -10}, 0},
      {"brokenBox", {0, -5, -10}, 0},  {"between", {0, 0, -10}, 0},
  };
  for (const Ray& r : rays) {
    SCOPED_TRACE(r.node);
    const gpu::testing::RayHit hit = trace(r.origin, {0, 0, 1});
    ASSERT_EQ(hit.hit, r.t > 0);
    // Names such as "between" are only labels and no tree paths, so a miss has to leave before the
    // lookup by name.
    if (!hit.hit) continue;
    EXPECT_NEAR(hit.t, r.t, 1e-4f);
    // Ties the traced hit back to the tree: the id the ray reports must be the instance held by
    // the node of that path, which also tells box1 from box2 although they share a structure.
    EXPECT_EQ(static_cast<int32_t>(hit.instanceId), kldx_test::instanceOf(tree, kldx_test::findNode(tree, r.node)));
  }
  // The broken mesh is named in one warning.
  int warnings = 0;
  for (const kldx_test::LogLine& line : log.lines()) {
    if (line.level == kldx::LogWarning) {
      ++warnings;
      EXPECT_NE(line.text.find("'broken'"), std::string::npos) << line.text;
    }
  }
  EXPECT_EQ(warnings, 1);
}

// A cube mesh and the given further plug-ins.
std::string withCube(const std::string& plugins) {
  // Bit 0 of a vertex index selects x, bit 1 y and bit 2 z, so vertex 5 is (1,-1,1). The twelve
  // triangles come in pairs, one pair to a side. The comma is added only when more plug-ins
  // follow, which keeps the list valid JSON for an empty argument.
  return R"({"type": "GeomStaticMesh", "name": "cube", "params": {
              "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
              "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}})" +
         (plugins.empty() ? "" : "," + plugins);
}

TEST_F(NodeConversionTest, MalformedScenesConvertTheRest) {
  struct Case {
    const char* what;
    std::string plugins;
    int32_t instances;
    // Lines said of the damage: warnings, or errors where a node is left
    // without its geometry (a part of the scene lost, which fails a run).
    int said;
  };
  // Damage to a mesh's contents keeps the instance, while a node whose geometry cannot be resolved
  // at all gets none. Faces [0,1,2] over a single vertex reach outside it and are reported once;
  // faces [0,1] do not fill one triangle and pass silently. The hair asks for 2 + 7 + 1 vertices
  // and has three. In the last case the group has no geometry of its own, so the one instance is
  // its child's, kept although the group is not visible.
  const Case cases[] = {
      {"geometry that is no geometry",
       R"({"type": "TexChecker", "name": "tex", "params": {}},
          {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "tex"}}})",
       0, 1},
      {"faces outside the vertices",
       R"({"type": "GeomStaticMesh", "name": "m", "params": {"vertices": {"vectors": [[0,0,0]]}, "faces": {"ints": [0,1,2]}}},
          {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "m"}}})",
       1, 1},
      {"a mesh without faces",
       R"({"type": "GeomStaticMesh", "name": "m", "params": {"vertices": {"vectors": [[0,0,0]]}, "faces": {"ints": [0,1]}}},
          {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "m"}}})",
       1, 0},
      {"only material ids of -1",
       R"({"type": "Node", "name": "n", "params": {"geometry": {"plugin": "cube"}}},
          {"type": "GeomStaticMesh", "name": "m", "params": {"vertices": {"vectors": [[0,0,0], [1,0,0], [0,1,0]]},
             "faces": {"ints": [0,1,2]}, "face_mtlIDs": {"ints": [-1]}}},
          {"type": "Node", "name": "n2", "params": {"geometry": {"plugin": "m"}}})",
       2, 0},
      {"a wrapper without its mesh",
       R"({"type": "GeomStaticSmoothedMesh", "name": "s", "params": {}},
          {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "s"}}})",
       0, 1},
      {"hair strands past their vertices",
       R"({"type": "GeomMayaHair", "name": "h", "params": {"num_hair_vertices": {"ints": [2, 7, 1]},
             "hair_vertices": {"vectors": [[0,0,0], [0,1,0], [1,0,0]]}, "widths": {"floats": [0.1]}}},
          {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "h"}}})",
       1, -1},
      {"a broken binary attribute blob",
       R"({"type": "Node", "name": "n", "params": {"geometry": {"plugin": "cube"},
             "user_attributes_bin": {"ints": [1879048290, -1]}, "user_attributes": "FCOL=#zz;=;;KELO_EXPORT_NODE_HANDLE"}})",
       1, 0},
      {"a node of a hidden group",
       R"({"type": "Node", "name": "g", "params": {"visible": 0, "scene_name": {"strings": ["g", "scene/g"]}}},
          {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "cube"}, "scene_name": {"strings": ["n", "scene/g/n"]}}})",
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases run on one fixture and reuse names such as "m" and "n" for different contents, so
    // instances, cached geometry, tree and log are all renewed before the next scene is read.
    tlas->clear();
    cache.clear();
    treeScene = kldx_test::makeTreeScene();
    log.take();
    plugins.read(withCube(c.plugins));
    const NodeStepResult result = convert({});
    // convert waits for its mesh tasks before it returns, so the counts are taken when no loading
    // is pending.
    EXPECT_EQ(tlas->liveInstanceCount(), c.instances);
    int said = 0;
    // Each comparison adds 0 or 1, so a warning and an error weigh the same.
    for (const kldx_test::LogLine& line : log.take())
      said += line.level == kldx::LogWarning || line.level == kldx::LogError;
    if (c.said >= 0) {
      EXPECT_EQ(said, c.said);
    }
    // Whatever did receive geometry must still build, the cube included; empty structures have
    // nothing to build from.
    for (kldx::BLASWrapper* blas : result.geometries) {
      if (blas->getMeshStats().nonEmpty) build(*blas);
    }
  }
}

TEST_F(NodeConversionTest, HiddenNodesSamePathsAndAttributes) {
  plugins.read(withCube(R"({"type": "GeomScatter", "name": "scatter", "params": {}},
      {"type": "Node", "name": "hidden", "params": {"geometry": {"plugin": "cube"}, "visible": 0, "objectID": 3}},
      {"type": "Node", "name": "first", "params": {"geometry": {"plugin": "cube"},
         "scene_name": {"strings": ["box", "scene/a/box"]}}},
      {"type": "Node", "name": "second", "params": {"geometry": {"plugin": "cube"},
         "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 4,0,0]}, "pivot_offset": {"vector": [0, 1, 0]},
         "scene_name": {"strings": ["box", "scene/a/box"]}}})"));
  kldx_test::NodeStepOptions options;
  // With this option the hidden node is converted and placed, whereas the grouped scene above,
  // converted without it, drops its hidden node.
  options.hasScatter = true;
  const NodeStepResult result = convert(options);
  ASSERT_EQ(result.placed.size(), 3u);
  // Converted hidden: the instance is there, without mask bits.
  const kldx::TLASInstance* hidden = tlas->getInstance(0);
  // The hidden node is the first one in the scene, hence instance 0.
  ASSERT_NE(hidden, nullptr);
  // Only the low six bits of the mask are compared; the others are not part of this check.
  EXPECT_EQ(hidden->mask & 63u, 0u);
  EXPECT_EQ(hidden->objectId, 3);
  // The second node of one scene path moves the first one's tree node.
  EXPECT_EQ(result.placed[1].treeNode, result.placed[2].treeNode);
  EXPECT_FLOAT_EQ(kldx_test::worldOf(*treeScene, result.placed[1].treeNode).offset.x, 4.0f);
  // The leading "scene" of a scene path is not a tree node, so "scene/a/box" is found as "a/box".
  EXPECT_EQ(kldx_test::findNode(*treeScene, "a/box"), result.placed[1].treeNode);
}

TEST_F(NodeConversionTest, ProgressCadence) {
  // Up to 1500 nodes there is a message for each. For 2500 the step is two: nodes 1, 3, 5 up to
  // 2499 give 1250 messages, and a closing one for node 2500 makes 1251.
  for (const auto& [count, messages] : {std::pair{1500, 1500}, std::pair{2500, 1251}}) {
    std::string nodes;
    for (int i = 0; i < count; ++i) {
      nodes +=
          (i ? "," : "") + std::string(R"({"type": "Node", "name": "g)") + std::to_string(i) + R"(", "params": {}})";
    }
    plugins.read(nodes);
    // Both rounds name their nodes g0, g1 and so on, so the second needs a tree without the first
    // one's nodes.
    treeScene = kldx_test::makeTreeScene();
    const NodeStepResult result = convert({});
    // Has to hold before front and back are read, which an empty list would not allow.
    ASSERT_EQ(static_cast<int>(result.progress.size()), messages);
    EXPECT_EQ(result.progress.front(), std::make_pair(1, count));
    EXPECT_EQ(result.progress.back(), std::make_pair(count, count));
    if (count == 2500) {
      EXPECT_EQ(result.progress[1].first, 3);
    }
  }
}

TEST_F(NodeConversionTest, SampleSceneConvertsCleanlyAndFacesItsCamera) {
  plugins.readFile(SAMPLE_SCENE);
  kldx_test::NodeStepOptions options;
  options.yUp = true;
  const NodeStepResult result = convert(options);
  // Unlike buildAll this does not skip empty structures, as the sample scene is expected to have
  // geometry in each.
  for (kldx::BLASWrapper* blas : result.geometries) build(*blas);
  ASSERT_TRUE(rebuild());
  EXPECT_GE(statistics.uniqueFaces.load(), 2000);
  EXPECT_EQ(tlas->liveInstanceCount(), 6);
  // Levels are compared by order, so this rejects warnings and anything ranked above them.
  for (const kldx_test::LogLine& line : log.lines()) {
    EXPECT_LT(line.level, kldx::LogWarning) << line.text;
  }
  // The camera looks along its own -Z axis at the grouped objects.
  const kldx::RendererPlugin* camera = plugins.first("RenderView");
  const KUtils::Transform view =
      kldx::readTransformParam(camera, kldx::findParamIndex(camera, "transform"), nullptr, 0, 0.0);
  // Column c2 of the matrix is the camera's Z axis in the world; negated it is the view direction.
  // An identity matrix would look along (0,0,-1).
  const gpu::testing::RayHit hit =
      trace({view.offset.x, view.offset.y, view.offset.z}, {-view.m.c2.x, -view.m.c2.y, -view.m.c2.z});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(static_cast<int32_t>(hit.instanceId),
            kldx_test::instanceOf(*treeScene, kldx_test::findNode(*treeScene, "objects/sphere")));
}

// An empty replacement drops the root together with its slash, and a path under another root gives
// an empty string instead of being passed through unchanged.
TEST(ScenePaths, RootReplacement) {
  EXPECT_EQ(kldx::replaceScenePathRoot("scene/a/b", "inc"), "inc/a/b");
  EXPECT_EQ(kldx::replaceScenePathRoot("scene/a/b", ""), "a/b");
  EXPECT_EQ(kldx::replaceScenePathRoot("other/a", "inc"), "");
}

}  // namespace
