// Node conversion end to end: a scene file read by the scene reader, its
// nodes converted into instances and tree nodes, the structures built on
// the software GPU and traced.

#include <memory>
#include <string>
#include <vector>

#include "accel_tlas_fixture.h"
#include "kldx/convert/scene_settings.h"
#include "kldx/kldx_task_manager.h"
#include "kutils/thread_manager.h"
#include "render_log_capture.h"
#include "stub_scene_fixture.h"
#include "test_paths.h"
#include "tree_support.h"

namespace {

using kldx_test::NodeStepResult;

class NodeConversionTest : public kldx_test::TlasTest {
 protected:
  void releaseAll() override {
    tasks.reset();
    TlasTest::releaseAll();
  }

  NodeStepResult convert(const kldx_test::NodeStepOptions& options) {
    const kldx::MeshLoadingServices meshes{*tlas, *tasks, statistics, &materials, nullptr, nullptr};
    const kldx::GeometryEntryServices geometry{meshes, displacement, nullptr};
    kldx::TopLevelNodeInstances instances(*tlas);
    NodeStepResult result =
        kldx_test::runNodeStep(*treeScene, plugins.map, geometry, asset, instances, {*strings, 0}, options);
    tasks->waitAll(nullptr, 100);
    return result;
  }

  // Builds every structure that received geometry, then the top level.
  void buildAll(const NodeStepResult& result) {
    for (kldx::BLASWrapper* blas : result.geometries) {
      if (blas->getMeshStats().nonEmpty) build(*blas);
    }
    ASSERT_TRUE(rebuild());
  }

  kldx_test::StubScene plugins;
  kldx_test::TreeScenePtr treeScene = kldx_test::makeTreeScene();
  std::unique_ptr<KUtils::StringManager, void (*)(KUtils::StringManager*)> strings{KUtils::newDefaultStringManager(),
                                                                                   &KUtils::deleteDefaultStringManager};
  kldx::DisplacementScene displacement;
  kldx::GeometryStatistics statistics;
  kldx::GeometryCache cache;
  kldx::GeometryAsset asset{cache, "grouped_nodes", 1};
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::AsyncTaskManager> tasks = std::make_unique<kldx::AsyncTaskManager>(&pool, 3);
  kldx_test::LogCapture log;
};

TEST_F(NodeConversionTest, GroupedSceneIsTracedWhereItsNodesPutIt) {
  plugins.readFile(std::string(CONVERT_TEST_DATA) + "/grouped_nodes.klscene");
  const KUtils::Vector up =
      kldx::readVectorParam(plugins.first("SettingsUnitsInfo"),
                            kldx::findParamIndex(plugins.first("SettingsUnitsInfo"), "scene_upDir"), 0, 0.0);
  kldx_test::NodeStepOptions options;
  options.yUp = kldx::classifyUpDirection(up) == kldx::UpAxis::Y;
  EXPECT_TRUE(options.yUp);
  const NodeStepResult result = convert(options);

  // Both boxes share one structure; the hidden node is dropped, the broken
  // one keeps an instance whose structure stays empty.
  EXPECT_EQ(result.nodes, 3);
  ASSERT_EQ(result.placed.size(), 3u);
  EXPECT_EQ(result.placed[0].geometry, result.placed[1].geometry);
  EXPECT_EQ(result.geometries.size(), 2u);
  EXPECT_EQ(tlas->liveInstanceCount(), 3);

  // Tree: box1 and box2 under g1/g2, the group g1 placed at its plug-in's
  // transform with its children still where their nodes put them.
  kldx_test::TreeScene& tree = *treeScene;
  const kldx::MovableUID g1 = kldx_test::findNode(tree, "g1");
  const kldx::MovableUID g2 = kldx_test::findNode(tree, "g1/g2");
  const kldx::MovableUID box1 = kldx_test::findNode(tree, "g1/g2/box1");
  ASSERT_GE(box1, 0);
  EXPECT_EQ(kldx_test::parentOf(tree, box1), g2);
  EXPECT_EQ(kldx_test::parentOf(tree, g2), g1);
  EXPECT_EQ(kldx_test::findNode(tree, "g1/g2/box2"), result.placed[1].treeNode);
  EXPECT_FLOAT_EQ(kldx_test::worldOf(tree, g1).offset.y, 1.0f);
  EXPECT_FLOAT_EQ(kldx_test::worldOf(tree, box1).offset.x, -5.0f);
  EXPECT_EQ(kldx_test::findNode(tree, "hiddenBox"), -1);

  buildAll(result);
  struct Ray {
    const char* node;
    std::array<float, 3> origin;
    float t;  // 0: no hit
  };
  const Ray rays[] = {
      {"g1/g2/box1", {-5, 0, -10}, 9}, {"g1/g2/box2", {5, 0, -10}, 8}, {"hidden", {0, 5, -10}, 0},
      {"brokenBox", {0, -5, -10}, 0},  {"between", {0, 0, -10}, 0},
  };
  for (const Ray& r : rays) {
    SCOPED_TRACE(r.node);
    const gpu::testing::RayHit hit = trace(r.origin, {0, 0, 1});
    ASSERT_EQ(hit.hit, r.t > 0);
    if (!hit.hit) continue;
    EXPECT_NEAR(hit.t, r.t, 1e-4f);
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

}  // namespace
