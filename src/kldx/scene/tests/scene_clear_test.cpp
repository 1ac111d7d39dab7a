/*
 * Fills a scene with leftover content, clears it, and compares a snapshot of its fields with an
 * empty one. The fixture puts a fake top level and fake lights into the scene and keeps raw
 * pointers to them, so the tests can count the calls a clear makes on each. Log lines serve as the
 * second witness: they show how often a clear really ran.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

class SceneClear : public kldx_test::SceneTest {
 protected:
  // The scene takes ownership of both fakes. The raw pointers are taken before the moves, which
  // empty the local unique_ptrs, and are good only while the scene still holds the objects.
  kldx::Scene& makeLoadedLookingScene() {
    kldx::Scene& s = makeScene();
    auto top = std::make_unique<kldx_test::FakeTopLevel>();
    topLevel = top.get();
    s.mainTLAS = std::move(top);
    auto l = std::make_unique<kldx_test::FakeLights>();
    lights = l.get();
    s.lights = std::move(l);
    return s;
  }

  kldx_test::FakeTopLevel* topLevel = nullptr;
  kldx_test::FakeLights* lights = nullptr;
};

// What a cleared scene shows of its content.
struct ContentState {
  int32_t state;
  int32_t activeCamera, originalCamera;
  bool boundsEmpty;
  size_t displaced;
  bool displacementReset;
  int32_t meshCount;
  std::string statisticsFile;
  // Memberwise equality lets a test compare the whole snapshot at once, so a field added here is
  // checked by both comparisons below.
  bool operator==(const ContentState&) const = default;
};

// A null file name becomes an empty string, since constructing a std::string from a null pointer
// is undefined.
ContentState contentOf(const kldx::Scene& s) {
  return {s.sceneState,
          s.activeCameraId,
          s.originalCameraId,
          !s.bounds.isValid(),
          s.displacement.displacedMeshes.size(),
          s.displacement.displacementReset,
          s.deviceData[0].meshCount,
          s.statistics.fileName.ptr() ? s.statistics.fileName.ptr() : ""};
}

int linesStartingWith(const kldx_test::LogCapture& log, const std::string& prefix) {
  int n = 0;
  // rfind with position 0 can match only at the start, so a prefix later in the text counts as 0.
  for (const std::string& text : log.texts()) n += text.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(SceneClear, ClearingTwiceGivesTheSameEmptyStateAndLogsEachTime) {
  kldx::Scene& s = makeLoadedLookingScene();
  s.activeCameraId = 3;
  s.originalCameraId = 3;
  s.bounds.extend({1, 2, 3});
  // The null key is only a placeholder that makes the map's size 1; the snapshot reads the size
  // alone.
  s.displacement.displacedMeshes[nullptr] = 1;
  s.deviceData[0].meshCount = 7;
  s.statistics.fileName = "a.klscene";
  s.sceneState = kldx::Scene::kBroken;
  s.movingInstances->registerMovingInstance(12);
  std::vector<std::string> progress;

  kldx_test::LogCapture log;
  s.clear(kldx::Scene::kUsable, [&](const char* text, int current, int total) {
    progress.push_back(std::string(text) + " " + std::to_string(current) + "/" + std::to_string(total));
  });
  const ContentState first = contentOf(s);
  s.clear(kldx::Scene::kUsable);

  EXPECT_EQ(contentOf(s), first);
  EXPECT_EQ(first, (ContentState{kldx::Scene::kUsable, -1, -1, true, 0, true, 0, ""}));
  EXPECT_EQ(linesStartingWith(log, "Scene cleared in "), 2);
  // Only the first clear is given the callback, so one entry is expected from two clears.
  EXPECT_EQ(progress, std::vector<std::string>{"Clearing previous scene data... 0/1"});
  // The top level is emptied, not destroyed; the lights are released.
  EXPECT_EQ(s.mainTLAS.get(), topLevel);
  EXPECT_EQ(topLevel->removeAllCalls, 2);
  EXPECT_EQ(lights->releaseAllCalls, 2);
  // The old content's moving ids would name the next content's instances.
  EXPECT_EQ(s.movingInstances->movingCount(), 0);
}

TEST_F(SceneClear, FreeBrokenSceneTouchesOnlyABrokenScene) {
  kldx::Scene& s = makeLoadedLookingScene();
  s.activeCameraId = 2;
  {
    kldx_test::LogCapture log;
    s.freeBrokenScene();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(s.activeCameraId, 2);
    EXPECT_EQ(lights->releaseAllCalls, 0);
  }
  s.sceneState = kldx::Scene::kBroken;
  kldx_test::LogCapture log;
  s.freeBrokenScene();
  EXPECT_EQ(s.sceneState, kldx::Scene::kFreed);
  EXPECT_EQ(s.activeCameraId, -1);
  EXPECT_TRUE(log.contains("Freeing memory of broken scene...\n"));
  // The process memory is logged before and after the clear.
  EXPECT_EQ(linesStartingWith(log, "Process Dedicated | "), 2);
  EXPECT_EQ(linesStartingWith(log, "Process Shared    | "), 2);
  // A freed scene stays freed.
  s.freeBrokenScene();
  // This capture began after the untouched call above, so the single line belongs to the broken
  // scene's clear, and the second call added none.
  EXPECT_EQ(linesStartingWith(log, "Scene cleared in "), 1);
}

}  // namespace
