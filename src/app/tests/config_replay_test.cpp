// Replaying a configuration's appended scenes, against a scene double.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/config_replay.h"
#include "append_scene_fakes.h"
#include "log_capture.h"

namespace {

kldx::SceneImportRecord importOf(const QString& path, bool package = false) {
  kldx::SceneImportRecord item;
  item.fileName = KUtils::CharString(path.toUtf8().constData());
  item.transform = {KUtils::Matrix::identity(), {1, 2, 3}};
  item.ambrel = package;
  // Only scene files ask for parts; the append test finds this flag again in the masks its scene
  // double recorded.
  item.partsFlags = package ? 0 : AppendGeometry;
  return item;
}

void touchReplayFile(const QString& path) {
  // Opening a file for writing does not create missing folders, so they are made first.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failed assertion leaves only this helper; the calling test is marked failed but runs on.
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
  // The folder "gone" is never created, so the recorded path cannot be found as it stands and only
  // the file name can lead to a match.
  const QString stale = dir.filePath("gone/chair.klscene");
  // The expected folder is made canonical because a temporary directory may be reached through a
  // symbolic link.
  EXPECT_EQ(resolveImportedScene(stale, config, mainScene), QDir(dir.filePath("main")).canonicalPath() + "/chair.klscene");
  touchReplayFile(dir.filePath("look/chair.klscene"));
  // Both copies exist by now, so this shows the order: the one beside the configuration wins over
  // the one beside the main scene.
  EXPECT_EQ(resolveImportedScene(stale, config, mainScene), QDir(dir.filePath("look")).canonicalPath() + "/chair.klscene");
  // Found in neither place, the lamp's path comes back unchanged. It logs nothing either: three
  // lookups, two lines.
  EXPECT_EQ(resolveImportedScene(dir.filePath("gone/lamp.klscene"), config, mainScene), dir.filePath("gone/lamp.klscene"));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("Imported file " + stale.toStdString() + " resolved to ", 0), 0u) << log.lines[0];
}

TEST(ConfigReplay, FailuresAreCountedIntoOneMessage) {
  struct FailureCase {
    int packages, scenes;
    const char* title;
    const char* text;
  };
  // The title follows the total and each line its own count: 1 package and 2 scenes make "Errors",
  // with "package" singular and "files" plural. Three packages also make "Errors", though the text
  // is a single line.
  for (const FailureCase& c : {
           FailureCase{0, 0, "", ""},
           FailureCase{1, 0, "Import Error", "1 Ambrel package failed to import"},
           FailureCase{0, 1, "Import Error", "1 klscene file failed to import"},
           FailureCase{1, 2, "Import Errors", "1 Ambrel package failed to import\n\n2 klscene files failed to import"},
           FailureCase{3, 0, "Import Errors", "3 Ambrel packages failed to import"},
       }) {
    const ImportFailureMessage message = importFailureMessage(c.packages, c.scenes);
    EXPECT_EQ(message.title, c.title);
    EXPECT_EQ(message.text, c.text);
  }
}

TEST(ConfigReplay, ItemsAreAppendedAsRestoresInOneBatchFinishedOnce) {
  RecordingAppendScene scene;
  SceneAppend appends(scene);
  int finished = 0;
  const RenderLogCapture log;
  const ImportReplayOutcome outcome = replaySceneImports(
      appends, {importOf("/s/chair.klscene"), importOf("/s/broken.klscene"), importOf("pkg42:3", true)}, {}, {},
      [&] { ++finished; });
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(outcome.appendedScenes, 1);
  // Counts the package item although it failed, whereas `appendedScenes` counts just the chair,
  // the one scene that loaded.
  EXPECT_EQ(outcome.packageItems, 1);
  EXPECT_EQ(outcome.failure.title, "Import Errors");
  EXPECT_EQ(outcome.failure.text, "1 Ambrel package failed to import\n\n1 klscene file failed to import");
  // Not user actions: nothing recorded by the appends themselves; the
  // entries carry what the appends filled in, for saving.
  EXPECT_TRUE(appends.appendedScenes().empty());
  // Failed items keep their entry, so entries match the imports by index; the broken scene is the
  // one with root -1.
  ASSERT_EQ(outcome.entries.size(), 3u);
  EXPECT_EQ(outcome.entries[0].rootId, 40);
  EXPECT_EQ(outcome.entries[1].rootId, -1);
  EXPECT_TRUE(outcome.entries[2].isAmbrelAsset);
  EXPECT_EQ(scene.masks, (std::vector<int32_t>{AppendGeometry, AppendGeometry}));
  // The load leaves its finishing work to the batch, whose callback then runs once for all three
  // items.
  EXPECT_TRUE(scene.loads.at(0).deferFinish);
  EXPECT_EQ(log.lines.front(), "Replaying scene import: /s/chair.klscene\n");

  // A single item is finished by its own load.
  RecordingAppendScene single;
  SceneAppend one(single);
  finished = 0;
  EXPECT_TRUE(replaySceneImports(one, {importOf("/s/chair.klscene")}, {}, {}, [&] { ++finished; }).failure.text.isEmpty());
  // The callback belongs to batches. Here the load is not deferred, so calling it as well would
  // finish the same import twice.
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(single.loads.at(0).deferFinish);
}

}  // namespace
