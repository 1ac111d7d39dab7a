// The render core around a scene's life: load refusals, the scene depth,
// finishing now or later, the output-dependent scene resources and the
// memory figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

// Drives loadScene(), finishSceneLoading() and rebuildSceneResources() against a scene that
// records its calls and can be told to fail. A load first checks the import mask and the path,
// then lets the scene load, sets the depth option from the bounding box and finishes unless that
// is deferred. Construction already runs one such load, so the tests compare with counts taken
// beforehand or clear the state they check.
class CoreSceneTest : public CoreTest {
 protected:
  size_t linesStartingWith(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& line : log.texts()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  float sceneDepth() { return rendererOption("max_scene_depth").value().asFloat(); }

  // A file that exists, for loads that check the path.
  std::string existingFile() {
    const std::string path = ::testing::TempDir() + "core_scene_test.klscene";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the path is returned. A file left by an earlier test is overwritten.
    std::ofstream(path) << "scene";
    return path;
  }
};

TEST_F(CoreSceneTest, ConstructionLoadsAndFinishesTheEmptyScene) {
  makeCore();
  ASSERT_EQ(leastScene->loads.size(), 1u);
  EXPECT_EQ(leastScene->loads[0].path, "");
  // -1 is the full import; other non-zero masks in these tests load only a part.
  EXPECT_EQ(leastScene->loads[0].importMask, -1);
  EXPECT_EQ(leastScene->finishes, 1);
  EXPECT_EQ(leastScene->resourceBuilds, 1);
}

TEST_F(CoreSceneTest, LoadsThatAreRefused) {
  makeCore();
  const std::string existing = existingFile();
  struct Case {
    const char* name;
    std::string path;
    int32_t importMask;
    int32_t sourceKind;
    bool loaded;
  };
  // A zero mask is refused even though the file exists. A missing file is refused for source kind
  // 0 but accepted for 2 and 3, whose scenes need not be on disk.
  const Case cases[] = {
      {"nothing to import", existing, 0, 0, false},
      {"missing file", "/nonexistent/scene.klscene", -1, 0, false},
      {"live-link scene not on disk", "/nonexistent/scene.klscene", -1, 2, true},
      {"live-link scene of protocol 2", "/nonexistent/scene.klscene", 1, 3, true},
      {"existing file", existing, 4, 0, true},
  };
  for (const Case& c : cases) {
    const size_t loadsBefore = leastScene->loads.size();
    kldx::SceneLoadOptions options;
    options.sourceKind = c.sourceKind;
    EXPECT_EQ(core->loadScene(c.path.c_str(), c.importMask, options), c.loaded) << c.name;
    // A refused load must not reach the scene at all, so its list of loads stays as long as
    // before.
    EXPECT_EQ(leastScene->loads.size(), loadsBefore + (c.loaded ? 1 : 0)) << c.name;
  }
  EXPECT_EQ(linesStartingWith("Error loading scene"), 0u);
}

TEST_F(CoreSceneTest, LoadSetsTheSceneDepthAndReportsProgress) {
  makeCore();
  std::vector<std::string> progress;
  core->progressCallback = [&](const char* text, int32_t done, int32_t total) {
    progress.push_back(std::string(text) + " " + std::to_string(done) + "/" + std::to_string(total));
    // An answer unlike the usual 0, so that finding it in progressAnswer proves it was passed back
    // to the loader.
    return 7;
  };
  core->loadFlags = 3;
  // The largest of the three extents, 7.5, becomes the scene depth, whichever axis it lies on.
  leastScene->boundingBox = {2.0f, 7.5f, 3.0f};
  ASSERT_TRUE(core->loadScene(existingFile().c_str(), 2, {}));
  EXPECT_EQ(sceneDepth(), 7.5f);
  // A partial load keeps the warnings given.
  EXPECT_EQ(core->loadFlags, 3u);
  // The loader's progress goes to the application, whose answer comes back.
  EXPECT_EQ(progress, (std::vector<std::string>{"Loading 0/1", "Scene ready. 1/1"}));
  EXPECT_EQ(leastScene->progressAnswer, 7);
  EXPECT_GE(core->sceneLoadSeconds, 0.0f);
  EXPECT_EQ(leastScene->loads.back().compactBlases, true);

  // A null path is accepted, and the full import clears the flags which the partial one above
  // kept.
  ASSERT_TRUE(core->loadScene(nullptr, -1, {}));
  EXPECT_EQ(core->loadFlags, 0u);
}

TEST_F(CoreSceneTest, LoaderAndFinisherErrorsAreLogged) {
  makeCore();
  // The largest extent, 4, differs from the depth of 1 left by construction, so a depth taken over
  // from a failed load would show.
  leastScene->boundingBox = {4.0f, 1.0f, 1.0f};
  leastScene->loadError = "bad file";
  EXPECT_FALSE(core->loadScene(nullptr, -1, {}));
  EXPECT_EQ(linesStartingWith("Error loading scene: "), 1u);
  EXPECT_EQ(sceneDepth(), 1.0f) << "a failed load leaves the depth";

  leastScene->loadError.clear();
  leastScene->finalizeError = "no memory";
  std::vector<std::string> progress;
  core->progressCallback = [&](const char* text, int32_t, int32_t) {
    progress.emplace_back(text);
    return 0;
  };
  EXPECT_FALSE(core->loadScene(nullptr, -1, {}));
  EXPECT_EQ(linesStartingWith("Error loading scene: "), 2u);
  // This time the load itself succeeded and only the finish failed. The depth is set between the
  // two, so it has changed although the call returns false.
  EXPECT_EQ(sceneDepth(), 4.0f);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "Scene ready."), 0) << "a scene that failed to finish";
}

TEST_F(CoreSceneTest, DeferredLoadsFinishWhenAsked) {
  makeCore();
  kldx::SceneLoadOptions options;
  options.deferFinish = true;
  const int32_t finishes = leastScene->finishes;
  ASSERT_TRUE(core->loadScene(nullptr, 1, options));
  ASSERT_TRUE(core->loadScene(nullptr, 2, options));
  EXPECT_EQ(leastScene->finishes, finishes);
  EXPECT_TRUE(core->finishSceneLoading(true, false));
  // One finish serves both deferred loads.
  EXPECT_EQ(leastScene->finishes, finishes + 1);
}

TEST_F(CoreSceneTest, SceneResourcesFollowTheRenderModeAndSize) {
  makeCore();
  struct Case {
    bool offline;
    bool lightCacheOption;
    bool lightCache;
  };
  // Interactive rendering uses the light cache even with the option off; offline rendering follows
  // the option.
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
    core->offlineRendering = c.offline;
    rendererOption("lc_enabled").setValue(kldx::Variant(c.lightCacheOption));
    core->rebuildSceneResources();
    EXPECT_EQ(leastScene->resourceParams.lightCache, c.lightCache) << c.offline << c.lightCacheOption;
    EXPECT_EQ(leastScene->resourceParams.offline, c.offline);
  }
  EXPECT_NEAR(leastScene->resourceParams.lightCacheCellSize, 0.04f, 1e-6f);

  // Half of 640 × 360 pixels in groups of 64; 8 × 8 tiles.
  EXPECT_EQ(core->dispatchSizes, (std::array<uint32_t, 3>{1800, 80, 45}));
  core->lightCacheChanged = true;
  core->resetReasons = 0;
  leastScene->resourcesFail = true;
  // Set before the failing rebuild, so that sizes worked out despite the failure would show. Once
  // the rebuild succeeds, the whole 230400 pixels in groups of 64 give 3600.
  leastScene->pathSpaceFraction = 1.0f;
  core->rebuildSceneResources();
  // The changed mark is used up even by a failed rebuild, while the accumulation is not restarted.
  EXPECT_FALSE(core->lightCacheChanged);
  EXPECT_EQ(core->dispatchSizes[0], 1800u) << "a failed rebuild stops before the sizes";
  EXPECT_EQ(core->resetReasons, 0u);
  leastScene->resourcesFail = false;
  core->rebuildSceneResources();
  EXPECT_EQ(core->dispatchSizes[0], 3600u);
  EXPECT_EQ(core->resetReasons, 4u);
}

TEST_F(CoreSceneTest, MemoryFiguresRefreshAtMostOncePerInterval) {
  makeCore();
  leastPost->sharedMemory = 1000;
  // An interval of 0 forces a refresh, which gives the test a known starting figure.
  core->updateMemoryStats(0);
  EXPECT_EQ(core->gpuMemoryBudget, 8ull << 30);
  const uint64_t used = core->gpuMemoryUsed;
  EXPECT_GT(used, 0u);

  // New outputs change what the adapter counts as used.
  core->renderWidth = 1920;
  core->renderHeight = 1080;
  ASSERT_TRUE(core->createOutputResources());
  // The last refresh is more recent than this interval, so the old figure must stay although the
  // adapter's usage has grown.
  core->updateMemoryStats(60000);
  EXPECT_EQ(core->gpuMemoryUsed, used);
  core->updateMemoryStats(0);
  EXPECT_GT(core->gpuMemoryUsed, used);
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  devices()[0]->adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info);
  // The 1000 bytes reported by the post-processing chain as shared are taken off the adapter's
  // usage.
  EXPECT_EQ(core->gpuMemoryUsed, info.CurrentUsage - 1000);
}

}  // namespace
}  // namespace kldx_test
