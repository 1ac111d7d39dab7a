/*
 * Checks how finalizeBatchLoading closes a batch of scene loading: it serves the top level's
 * pending builds, uploads graphs and materials, and then starts the texture loads. The tests put a
 * fake top level into a fresh scene, set what is pending or which step fails, and read the
 * counters of the fakes afterwards. A failed step leaves error code 2 and a broken scene, and no
 * texture load starts. The fakes for graphs, materials and textures belong to the fixture and
 * outlive a scene, so their settings and counts carry over between the passes of a loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

using PendingBuilds = kldx::SceneTopLevel::PendingBuilds;

class BatchFinalize : public kldx_test::SceneTest {
 protected:
  kldx::Scene& withTopLevel() {
    kldx::Scene& s = makeScene();
    auto top = std::make_unique<kldx_test::FakeTopLevel>();
    // The scene takes ownership on the next line, so the raw pointer is kept for setting and
    // reading the fake. It is valid while that scene lives, and a loop that resets the scene has
    // to call this method again.
    topLevel = top.get();
    s.mainTLAS = std::move(top);
    return s;
  }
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
  // Either of the first two flags leads to one rebuild, which also covers lesser work: the fourth
  // row asks for both kinds and gets no separate update. A count of 3 alone means a single update,
  // not three.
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
    // One entry is enough to postpone the work, even under a null key: the last row asks for
    // everything and gets neither an update nor a rebuild.
    if (cases[k].displacementWaits) s.displacedMeshes[nullptr] = 0;
    kldx_test::LogCapture log;
    KUtils::ErrorCode error;
    s.finalizeBatchLoading(error, true);
    EXPECT_FALSE(error);
    EXPECT_EQ(topLevel->updates, cases[k].updates);
    EXPECT_EQ(topLevel->rebuilds, cases[k].rebuilds);
    int timings = 0;
    for (const std::string& text : log.texts()) timings += startsWith(text, "TLAS build took ");
    EXPECT_EQ(timings, cases[k].updates + cases[k].rebuilds);
    scene.reset();
  }
}

TEST_F(BatchFinalize, AFailedRebuildBreaksTheSceneBeforeAnyUpload) {
  kldx::Scene& s = withTopLevel();
  topLevel->pending.rebuild = true;
  topLevel->rebuildSucceeds = false;
  KUtils::ErrorCode error;
  s.finalizeBatchLoading(error, false);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), 2);
  EXPECT_STREQ(error.head()->where, "kldx::Scene::finalizeBatchLoading");
  EXPECT_STREQ(error.head()->message, "Failed to build geometry structures (TLAS)");
  EXPECT_EQ(s.sceneState, kldx::Scene::kBroken);
  EXPECT_EQ(materials.uploads, 0);
  EXPECT_EQ(textures.pendingLoads, 0);
}

TEST_F(BatchFinalize, AFailedMaterialOrGraphUploadBreaksTheSceneAndLoadsNoTextures) {
  for (const bool graphsFail : {true, false}) {
    SCOPED_TRACE(graphsFail);
    kldx::Scene& s = withTopLevel();
    // Exactly one of the two uploads fails in each pass, and both failures must end in the same
    // message. Both switches are written each time because the fixture would otherwise keep the
    // value of the pass before.
    graphs.uploadSucceeds = !graphsFail;
    materials.uploadSucceeds = graphsFail;
    KUtils::ErrorCode error;
    s.finalizeBatchLoading(error, false);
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
    s.finalizeBatchLoading(error, quiet, [&](const char* text, int, int) { progress.push_back(text); });
    EXPECT_FALSE(error);
    EXPECT_EQ(progress, std::vector<std::string>{"Loading textures"});
    std::vector<std::string> prefixes;
    for (const std::string& text : log.texts()) {
      if (text == separator) {
        prefixes.push_back("-");
        continue;
      }
      for (const char* p : {"Geometry mem   | ", "Instance mem   | ", "BLAS mem       | ", "TLAS mem       | ",
                            "Total geom mem | ", "Process Dedicated | ", "Process Shared    | "}) {
        if (startsWith(text, p)) prefixes.push_back(p);
      }
    }
    const std::vector<std::string> quietLines{"Process Dedicated | ", "Process Shared    | ", "-"};
    const std::vector<std::string> fullLines{"Geometry mem   | ", "Instance mem   | ", "BLAS mem       | ",
                                             "TLAS mem       | ", "Total geom mem | ", "Process Dedicated | ",
                                             "Process Shared    | ", "-"};
    // The full summary ends with the memory manager's own dump.
    if (!quiet) {
      const auto separatorAt = std::find(prefixes.begin(), prefixes.end(), "-");
      // The dump may hold further lines that match, so everything behind the first separator is
      // dropped; the + 1 keeps the separator itself for the comparison.
      if (separatorAt != prefixes.end()) prefixes.erase(separatorAt + 1, prefixes.end());
    }
    EXPECT_EQ(prefixes, quiet ? quietLines : fullLines);
    EXPECT_EQ(textures.pendingLoads, 1);
    textures.pendingLoads = 0;
    scene.reset();
  }
}

}  // namespace
