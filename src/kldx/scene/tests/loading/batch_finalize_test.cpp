/*
 * Runs the closing steps of a scene load against fakes and checks what they build, upload, log and
 * report. Some tests call finalizeBatchLoading directly, which serves the top level's pending
 * work, then uploads graphs and materials, then loads textures. The others call finalizeBatch,
 * which takes a LoadContext and merges its bounds, builds its geometries and prepares the lights.
 * Each test gets a scene from the fixture, sets flags on the fakes to steer the outcome, and then
 * reads their counters. A test that loops over cases resets the scene at the end of each pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

using PendingBuilds = kldx::SceneTopLevel::PendingBuilds;

class BatchFinalize : public kldx_test::SceneTest {
 protected:
  // Keeps a raw pointer to the fake before the scene takes ownership of it, so tests can steer and
  // inspect it afterwards. Call it again for each new scene, as the pointer is good only while
  // that scene holds the fake.
  kldx::Scene& withTopLevel() {
    kldx::Scene& s = makeScene();
    auto top = std::make_unique<kldx_test::FakeTopLevel>();
    topLevel = top.get();
    s.mainTLAS = std::move(top);
    return s;
  }
  kldx_test::FakeLights& withLights(kldx::Scene& s) {
    auto l = std::make_unique<kldx_test::FakeLights>();
    // The reference is taken before the move and stays valid after it, since moving the unique_ptr
    // leaves the object itself in place.
    kldx_test::FakeLights& fake = *l;
    s.lights = std::move(l);
    return fake;
  }
  // Searching backwards from position 0 can match only at the very start, so the rest of the text
  // is not scanned.
  static bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

  kldx_test::FakeTopLevel* topLevel = nullptr;
};

// The top level's pending work decides between an update, a rebuild and
// nothing; structures waiting for displacement postpone it.
TEST_F(BatchFinalize, PendingTopLevelWorkIsServedByRankUnlessDisplacementWaits) {
  struct Case {
    PendingBuilds pending;
    bool displacementWaits;
    int updates, rebuilds;
  };
  // A nonzero count or the third flag alone gives an update, while either of the first two flags
  // gives a rebuild. The fourth row sets an update reason as well, {false, true, true, 1}, and
  // still expects 0 updates and 1 rebuild, so a rebuild replaces the update. The last row has all
  // reasons set but expects neither.
  const Case cases[] = {
      {{}, false, 0, 0},
      {{false, false, false, 3}, false, 1, 0},
      {{false, false, true, 0}, false, 1, 0},
      {{false, true, true, 1}, false, 0, 1},
      {{true, false, false, 0}, false, 0, 1},
      {{true, true, true, 2}, true, 0, 0},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    kldx::Scene& s = withTopLevel();
    topLevel->pending = cases[k].pending;
    // One entry is enough to count as waiting, so a null key serves and no mesh has to exist.
    if (cases[k].displacementWaits) s.displacement.displacedMeshes[nullptr] = 0;
    kldx_test::LogCapture log;
    KUtils::ErrorCode error;
    s.batches.finalizeBatchLoading(error, true);
    EXPECT_FALSE(error);
    EXPECT_EQ(topLevel->updates, cases[k].updates);
    EXPECT_EQ(topLevel->rebuilds, cases[k].rebuilds);
    int timings = 0;
    // Each match adds 1. The expected number is the sum of updates and rebuilds, so a postponed or
    // idle pass must log no timing, and a build must log one even in quiet mode.
    for (const std::string& text : log.texts()) timings += startsWith(text, "TLAS build took ");
    EXPECT_EQ(timings, cases[k].updates + cases[k].rebuilds);
    scene.reset();
  }
}

// The zero upload and texture counts fix the order: the top level is served first, and its failure
// ends the call.
TEST_F(BatchFinalize, AFailedRebuildBreaksTheSceneBeforeAnyUpload) {
  kldx::Scene& s = withTopLevel();
  topLevel->pending.rebuild = true;
  topLevel->rebuildSucceeds = false;
  KUtils::ErrorCode error;
  s.batches.finalizeBatchLoading(error, false);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), 2);
  EXPECT_STREQ(error.head()->where, "kldx::SceneBatches::finalizeBatchLoading");
  EXPECT_STREQ(error.head()->message, "Failed to build geometry structures (TLAS)");
  EXPECT_EQ(s.sceneState, kldx::Scene::kBroken);
  EXPECT_EQ(materials.uploads, 0);
  EXPECT_EQ(textures.pendingLoads, 0);
}

TEST_F(BatchFinalize, AFailedMaterialOrGraphUploadBreaksTheSceneAndLoadsNoTextures) {
  for (const bool graphsFail : {true, false}) {
    SCOPED_TRACE(graphsFail);
    kldx::Scene& s = withTopLevel();
    // Exactly one of the two uploads fails per pass. Both flags are written each time because a
    // value from the pass before would otherwise make both fail.
    graphs.uploadSucceeds = !graphsFail;
    materials.uploadSucceeds = graphsFail;
    KUtils::ErrorCode error;
    s.batches.finalizeBatchLoading(error, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), 2);
    EXPECT_STREQ(error.head()->message, "Failed to upload material structures");
    EXPECT_EQ(s.sceneState, kldx::Scene::kBroken);
    EXPECT_EQ(textures.pendingLoads, 0);
    scene.reset();
  }
}

TEST_F(BatchFinalize, QuietModeLogsOnlyTheProcessMemoryAndTheSeparator) {
  const std::string separator = std::string(104, '-') + "\n";
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet);
    kldx::Scene& s = withTopLevel();
    std::vector<std::string> progress;
    kldx_test::LogCapture log;
    KUtils::ErrorCode error;
    s.batches.finalizeBatchLoading(error, quiet, [&](const char* text, int, int) { progress.push_back(text); });
    EXPECT_FALSE(error);
    // The texture step is reported once in both modes, so quiet affects the log but not the
    // progress callback.
    EXPECT_EQ(progress, std::vector<std::string>{"Loading textures"});
    std::vector<std::string> prefixes;
    // Reduces the log to the known prefixes in the order they appeared. Other lines are ignored,
    // so new log messages don't break the test, but a missing, repeated or reordered known line
    // does.
    for (const std::string& text : log.texts()) {
      if (text == separator) {
        prefixes.push_back("-");
        continue;
      }
      for (const char* p : {"Geometry mem   | ", "Instance mem   | ", "BLAS mem       | ", "TLAS mem       | ",
                            "Total geom mem | ", "Process Dedicated | ", "Process Shared    | "}) {
        if (startsWith(text, p)) prefixes.push_back(p);
      }
      // The total adds the four kinds' usage (1 + 2 + 4 + 8 MiB here).
      if (startsWith(text, "Total geom mem | ")) {
        EXPECT_NE(text.find(" 15.00 M ("), std::string::npos) << text;
      }
    }
    const std::vector<std::string> quietLines{"Process Dedicated | ", "Process Shared    | ", "-"};
    const std::vector<std::string> fullLines{"Geometry mem   | ", "Instance mem   | ", "BLAS mem       | ",
                                             "TLAS mem       | ", "Total geom mem | ", "Process Dedicated | ",
                                             "Process Shared    | ", "-"};
    // The full summary ends with the memory manager's own dump.
    if (!quiet) {
      const auto separatorAt = std::find(prefixes.begin(), prefixes.end(), "-");
      // Keeps the first separator and drops what follows. The check for end() is needed because
      // stepping past it would be undefined.
      if (separatorAt != prefixes.end()) prefixes.erase(separatorAt + 1, prefixes.end());
    }
    EXPECT_EQ(prefixes, quiet ? quietLines : fullLines);
    EXPECT_EQ(textures.pendingLoads, 1);
    // The counter belongs to the fixture and not to the scene, so it must be cleared for the
    // second pass to expect 1 again.
    textures.pendingLoads = 0;
    scene.reset();
  }
}

// Progress texts of a load context.
struct Progress {
  static void record(void* self, const char* text, int32_t, int32_t) {
    static_cast<Progress*>(self)->texts.push_back(text);
  }
  // The context stores the address of this object, so it must stay alive and in place while the
  // context can still report.
  void attach(kldx::Scene::LoadContext& context) {
    context.progress = &Progress::record;
    context.progressUserData = this;
  }
  std::vector<std::string> texts;
};

TEST_F(BatchFinalize, ACamerasOnlyImportReportsItsAssetAndPreparesNothing) {
  kldx::Scene& s = withTopLevel();
  kldx_test::FakeLights& fakeLights = withLights(s);
  s.bounds.extend({1, 1, 1});
  s.rasterGizmos.cameraSelection.insert(4);
  // Starts as false so that the true expected below can only come from the call.
  s.walking.navigation.recheck = false;
  kldx::Scene::LoadContext context(kldx::Scene::LoadContext::kCameras);
  auto asset = std::make_shared<kldx::Scene::LoadedAsset>(hub);
  asset->assetId = 7;
  context.setAsset(asset, {});
  // Lies outside the scene's box on purpose: had the import merged it, the scene's min.x would be
  // -5 and not 1.
  context.bounds.extend({-5, -5, -5});
  Progress progress;
  progress.attach(context);
  kldx::Scene::LoadResult result;
  KUtils::ErrorCode error;
  s.batches.finalizeBatch(error, "cams.klscene", context, result, false);
  EXPECT_FALSE(error);
  EXPECT_EQ(result.assetId, 7);
  EXPECT_FALSE(result.bounds.isValid());
  EXPECT_EQ(s.bounds.min.x, 1.0f);
  EXPECT_TRUE(progress.texts.empty());
  EXPECT_TRUE(topLevel->built.empty());
  EXPECT_TRUE(fakeLights.gpuLightUpdates.empty());
  // Still: no gizmo of the scene before stays selected, and the walking
  // camera checks its ground again.
  EXPECT_EQ(s.rasterGizmos.cameraSelection.count(), 0u);
  EXPECT_TRUE(s.walking.navigation.recheck);
}

TEST_F(BatchFinalize, ABatchWidensTheBoundsBuildsItsStructuresAndPreparesTheLights) {
  for (const bool keepBatchOpen : {false, true}) {
    SCOPED_TRACE(keepBatchOpen);
    kldx::Scene& s = withTopLevel();
    kldx_test::FakeLights& fakeLights = withLights(s);
    s.bounds.extend({1, 1, 1});
    kldx::Scene::LoadContext context(kldx::Scene::LoadContext::kOpen);
    // Supplies two distinct addresses to stand for structures. They are identities only and must
    // not be dereferenced on this path.
    int tokens[2] = {};
    context.geometries = {reinterpret_cast<kldx::BLASWrapper*>(&tokens[0]),
                          reinterpret_cast<kldx::BLASWrapper*>(&tokens[1])};
    context.bounds.extend({-2, 0, 3});
    // Marks the second geometry as waiting for displacement. The count of 1 seen at build time
    // shows that the entry is already visible when the structures are built.
    s.displacement.displacedMeshes[context.geometries[1]] = 0;
    s.rasterGizmos.lightSelection.insert(2);
    s.rasterGizmos.clipperSelection.insert(3);
    s.walking.navigation.recheck = false;
    Progress progress;
    progress.attach(context);
    kldx::Scene::LoadResult result;
    KUtils::ErrorCode error;
    s.batches.finalizeBatch(error, "a.klscene", context, result, keepBatchOpen);
    EXPECT_FALSE(error);
    EXPECT_EQ(result.assetId, -1);
    // The scene's point (1, 1, 1) joined with (-2, 0, 3) gives a box from (-2, 0, 1) to (1, 1, 3).
    EXPECT_EQ(s.bounds.min.x, -2.0f);
    EXPECT_EQ(s.bounds.max.z, 3.0f);
    EXPECT_EQ(result.bounds.max.z, 3.0f);
    ASSERT_EQ(topLevel->built.size(), 1u);
    EXPECT_EQ(topLevel->built[0], context.geometries);
    EXPECT_EQ(topLevel->waitingAtBuild, 1u);
    EXPECT_EQ(s.deviceData[0].meshCount, 2);
    EXPECT_EQ(fakeLights.gpuLightUpdates, std::vector<bool>{false});
    std::vector<std::string> expected{"Preparing geometry ...", "Preparing lights ..."};
    // An open batch stops before the top level, leaving it to a later call, and its file name
    // isn't recorded yet either.
    if (!keepBatchOpen) expected.push_back("Preparing top-level acceleration structure ...");
    EXPECT_EQ(progress.texts, expected);
    // An unset name may be a null pointer, which EXPECT_STREQ treats as different from an empty
    // string, so it is mapped to "" first.
    EXPECT_STREQ(s.statistics.fileName.ptr() ? s.statistics.fileName.ptr() : "", keepBatchOpen ? "" : "a.klscene");
    EXPECT_EQ(s.rasterGizmos.lightSelection.count(), 0u);
    EXPECT_EQ(s.rasterGizmos.clipperSelection.count(), 0u);
    EXPECT_TRUE(s.walking.navigation.recheck);
    scene.reset();
  }
}

TEST_F(BatchFinalize, AFailedBottomLevelBuildReturnsItsErrorAndBreaksTheScene) {
  kldx::Scene& s = withTopLevel();
  topLevel->buildFails = true;
  kldx::Scene::LoadContext context(kldx::Scene::LoadContext::kGeometry);
  kldx::Scene::LoadResult result;
  KUtils::ErrorCode error;
  s.batches.finalizeBatch(error, nullptr, context, result, false);
  ASSERT_TRUE(error);
  // The text lacks the "(TLAS)" ending used for a failed top-level rebuild, which tells the two
  // failures apart.
  EXPECT_STREQ(error.head()->message, "Failed to build geometry structures");
  EXPECT_EQ(s.sceneState, kldx::Scene::kBroken);
  // Meshes are counted only once their build has succeeded.
  EXPECT_EQ(s.deviceData[0].meshCount, 0);
}

}  // namespace
