#pragma once
// The node step (and the instancer step when asked) over a scene read by
// the scene reader, into a top-level structure on the software GPU.

#include <memory>

#include "accel_tlas_fixture.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kutils/threads/thread_manager.h"
#include "render_log_capture.h"
#include "stub_scene_fixture.h"
#include "tree_support.h"

namespace kldx_test {

class NodeStepTest : public TlasTest {
 protected:
  void releaseAll() override {
    tasks.reset();
    TlasTest::releaseAll();
  }

  NodeStepResult convert(const NodeStepOptions& options) {
    const kldx::MeshLoadingServices meshes{*tlas, *tasks, statistics, &materials, nullptr, nullptr};
    const kldx::GeometryEntryServices geometry{meshes, displacement, nullptr};
    kldx::TopLevelNodeInstances instances(*tlas);
    NodeStepResult result = runNodeStep(*treeScene, plugins.map, geometry, asset, instances, {*strings, 0}, options);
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

  StubScene plugins;
  TreeScenePtr treeScene = makeTreeScene();
  std::unique_ptr<KUtils::StringManager, void (*)(KUtils::StringManager*)> strings{KUtils::newDefaultStringManager(),
                                                                                   &KUtils::deleteDefaultStringManager};
  kldx::DisplacementScene displacement;
  kldx::GeometryStatistics statistics;
  kldx::GeometryCache cache;
  kldx::GeometryAsset asset{cache, "node_step", 1};
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::AsyncTaskManager> tasks = std::make_unique<kldx::AsyncTaskManager>(&pool, 3);
  LogCapture log;
};

}  // namespace kldx_test
