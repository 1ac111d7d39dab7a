// Replaying a configuration's appended scenes, against a scene double.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/config/config_replay.h"
#include "append_scene_fakes.h"
#include "asset_import_fakes.h"
#include "log_capture.h"

namespace {

// A package gets no part flags, while a klscene file gets AppendGeometry. The mask check in the
// batch test relies on that difference.
kldx::SceneImportRecord importOf(const QString& path, bool package = false) {
  kldx::SceneImportRecord item;
  item.fileName = KUtils::CharString(path.toUtf8().constData());
  item.transform = {KUtils::Matrix::identity(), {1, 2, 3}};
  item.ambrel = package;
  item.partsFlags = package ? 0 : AppendGeometry;
  return item;
}

// The folder is made first because QFile::open does not create missing folders. The file stays
// empty, as the test that uses it compares paths and not contents.
void touchReplayFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ConfigReplay, AMovedSceneIsFoundBesideTheConfigurationThenBesideTheMainScene) {
  QTemporaryDir dir;
  const QString config = dir.filePath("look/look.pellorn");
  const QString mainScene = dir.filePath("main/room.klscene");
  touchReplayFile(config);
  touchReplayFile(mainScene);
  touchReplayFile(dir.filePath("main/chair.klscene"));
  const RenderLogCapture log;
  const QString stale = dir.filePath("gone/chair.klscene");
  // The stale path does not exist and nothing lies beside the configuration yet, so the copy in
  // "main" is found. The expected folder is made canonical because a temporary folder may be
  // reached through a symbolic link.
  EXPECT_EQ(resolveImportedScene(stale, config, mainScene), QDir(dir.filePath("main")).canonicalPath() + "/chair.klscene");
  touchReplayFile(dir.filePath("look/chair.klscene"));
  // The copy in "main" still exists here, so this shows that the configuration's folder takes
  // precedence.
  EXPECT_EQ(resolveImportedScene(stale, config, mainScene), QDir(dir.filePath("look")).canonicalPath() + "/chair.klscene");
  // The lamp is in neither folder: the path comes back unchanged and nothing is logged. Three
  // calls therefore leave two log lines.
  EXPECT_EQ(resolveImportedScene(dir.filePath("gone/lamp.klscene"), config, mainScene), dir.filePath("gone/lamp.klscene"));
  ASSERT_EQ(log.lines.size(), 2u);
  // rfind with position 0 matches at the start or not at all, so this is a prefix test. The
  // resolved path after it is left unchecked.
  EXPECT_EQ(log.lines[0].rfind("Imported file " + stale.toStdString() + " resolved to ", 0), 0u) << log.lines[0];
}

TEST(ConfigReplay, FailuresAreCountedIntoOneMessage) {
  struct FailureCase {
    int packages, scenes;
    const char* title;
    const char* text;
  };
  for (const FailureCase& c : {
           FailureCase{0, 0, "", ""},
           FailureCase{1, 0, "Import Error", "1 Ambrel package failed to import"},
           FailureCase{0, 1, "Import Error", "1 klscene file failed to import"},
           FailureCase{1, 2, "Import Errors", "1 Ambrel package failed to import\n\n2 klscene files failed to import"},
           FailureCase{3, 0, "Import Errors", "3 Ambrel packages failed to import"},
       }) {
    // The title follows the total, the nouns follow their own counts. {3, 0} has a single line of
    // text but the title "Import Errors", and {1, 2} joins "1 Ambrel package" and "2 klscene
    // files" with a blank line. A kind with no failures gets no line, and without failures both
    // strings are empty.
    const ImportFailureMessage message = importFailureMessage(c.packages, c.scenes);
    EXPECT_EQ(message.title, c.title);
    EXPECT_EQ(message.text, c.text);
  }
}


// The three items share the first half of a bar that ends at 1000: they start at 0, 166 and 333
// (500 * i / 3, rounded down) and end at 500. Finishing the batch takes the other half.
TEST(ConfigReplay, ItemsAreAppendedAsRestoresInOneBatchFinishedOnceWhileRenderingPauses) {
  RecordingAppendScene scene;
  SceneAppend appends(scene);
  RecordingReplayHost host;
  RecordingAssetHost assetHost;
  AmbrelImport assets(appends, host, assetHost);
  const RenderLogCapture log;
  const ImportReplayOutcome outcome = replaySceneImports(
      appends, assets, host, {importOf("/s/chair.klscene"), importOf("/s/broken.klscene"), importOf("pkg42:3", true)}, {}, {});
  // The chair is the one success. packageItems counts the package although its import failed.
  EXPECT_EQ(outcome.appendedScenes, 1);
  EXPECT_EQ(outcome.packageItems, 1);
  EXPECT_EQ(outcome.failure.title, "Import Errors");
  EXPECT_EQ(outcome.failure.text, "1 Ambrel package failed to import\n\n1 klscene file failed to import");
  // The offline service is told once, before the appends; the environment
  // the package may have changed is put back; the failures end it.
  EXPECT_EQ(host.steps,
            (std::vector<std::string>{
                "box Morvo Ambrel Error: The scene references Ambrel assets, but the Ambrel service is offline.\n"
                "These assets will not work. Restart the service and reload.",
                "pause", "status Importing appended asset 1 of 3...", "progress 0",
                "status Importing appended asset 2 of 3...", "progress 166",
                "status Importing appended asset 3 of 3...", "progress 333", "status ", "progress 500",
                "status Finalizing batch asset import...", "finish", "status ", "progress 1000", "resume",
                "environment 2.500000 0.250000",
                "box Import Errors: 1 Ambrel package failed to import\n\n1 klscene file failed to import"}));
  // A lower bound, so the exact number of event pumps may change without breaking the test.
  EXPECT_GT(host.eventPumps, 3);
  // Not user actions: nothing recorded by the appends themselves; the
  // entries carry what the appends filled in, for saving.
  EXPECT_TRUE(appends.appendedScenes().empty());
  // Failed items keep their entry too, in the order given. The chair has received root id 40,
  // while the broken file keeps -1.
  ASSERT_EQ(outcome.entries.size(), 3u);
  EXPECT_EQ(outcome.entries[0].rootId, 40);
  EXPECT_EQ(outcome.entries[1].rootId, -1);
  EXPECT_TRUE(outcome.entries[2].isAmbrelAsset);
  // Two masks for three items: the klscene files reach the scene with the flags importOf gave
  // them, and the package adds none.
  EXPECT_EQ(scene.masks, (std::vector<int32_t>{AppendGeometry, AppendGeometry}));
  // Deferring leaves the finishing to the batch, which is why "finish" appears once in the steps.
  EXPECT_TRUE(scene.loads.at(0).deferFinish);
  EXPECT_EQ(log.lines.front(), "Replaying scene import: /s/chair.klscene\n");
}

TEST(ConfigReplay, ASingleItemFinishesItselfAndAConsoleRunShowsNoBox) {
  RecordingAppendScene scene;
  SceneAppend appends(scene);
  RecordingReplayHost host;
  // A console host must get no "box" step, yet the failure text is still returned in the outcome.
  host.console = true;
  RecordingAssetHost assetHost;
  AmbrelImport assets(appends, host, assetHost);
  const ImportReplayOutcome outcome =
      replaySceneImports(appends, assets, host, {importOf("/s/broken.klscene")}, {}, {});
  EXPECT_EQ(outcome.failure.text, "1 klscene file failed to import");
  // With one item there is no batch to close: the load finishes itself, no "finish" step follows,
  // and progress goes from 0 straight to 1000.
  EXPECT_FALSE(scene.loads.at(0).deferFinish);
  // No package: the environment is left alone.
  EXPECT_EQ(host.steps, (std::vector<std::string>{"pause", "status Importing appended asset 1 of 1...", "progress 0",
                                                  "status ", "progress 1000", "resume"}));
  // Nothing to replay: nothing paused, shown or appended.
  RecordingReplayHost idle;
  // A fresh host keeps the steps of the first replay out of this check.
  EXPECT_TRUE(replaySceneImports(appends, assets, idle, {}, {}, {}).entries.empty());
  EXPECT_TRUE(idle.steps.empty());
}

}  // namespace
