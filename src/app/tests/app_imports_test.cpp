// Imports through the application: the routing's host is the application.

#include "app_fixture.h"
#include "props/app_props.h"

namespace {

TEST_F(AppTest, AnImportedImageBecomesTheEnvironmentTextureAndATableTheLookUpTable) {
  TirselApp& a = makeApp();
  // The comparison below is exact in content, count and order, so anything recorded before the two
  // imports has to go first.
  calls->options.clear();
  a.onFileImport("/i/sky.hdr", Qt::NoModifier, true, nullptr);
  a.onFileImport("/i/grade.cube", Qt::NoModifier, false, nullptr);
  // Each import sends two options, and their order is checked too: the image switches its use on
  // before giving the path, while the table gives its path before it is applied.
  EXPECT_EQ(calls->options, (std::vector<std::pair<QByteArray, QVariant>>{{"env_use_texture", 1},
                                                                          {"env_image_path", "/i/sky.hdr"},
                                                                          {"lut_path", "/i/grade.cube"},
                                                                          {"apply_lut", true}}));
}

TEST_F(AppTest, ImportedFilesQueueTheirLoadsAndAppends) {
  TirselApp& a = makeApp();
  // Emptied so that the size of 1 checked below counts the import alone.
  a.tasks().clear();
  a.onFileImport("/s/look.pellorn", Qt::ControlModifier, true, nullptr);
  ASSERT_EQ(a.tasks().size(), 1u);
  EXPECT_EQ(a.tasks().head().type, TaskLoadConfig);
  a.tasks().clear();
  // Merged at the origin: the experimental warning (printed in a headless
  // run) is shown once and remembered.
  a.appProps().setDropBehavior(2);
  a.onFileImport("/m/car.fbx", Qt::NoModifier, true, nullptr);
  ASSERT_EQ(a.tasks().size(), 1u);
  // With drop behaviour 2 the scene file becomes an append task without the open-or-merge
  // question.
  EXPECT_EQ(a.tasks().head().type, TaskAppendScene);
  EXPECT_TRUE(a.appProps().assimpExperimentalWarned());
  // Headless, the open-or-merge question cancels.
  a.tasks().clear();
  // Drop behaviour 0 brings the question back, and its cancelled answer must leave the queue as
  // empty as it was before the import.
  a.appProps().setDropBehavior(0);
  a.onFileImport("/s/room.klscene", Qt::NoModifier, true, nullptr);
  EXPECT_TRUE(a.tasks().empty());
}

TEST_F(AppTest, NothingIsImportedWhileAStillRenders) {
  TirselApp& a = makeApp();
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = dir.filePath("still.png").toUtf8().constData();
  job->samples = 50;
  a.addTask(job);
  a.processTasks();
  // The job must still be rendering at this point. Without a render in progress, the empty queue
  // at the end would say nothing about imports being held back.
  ASSERT_EQ(a.currentOfflineJob().offlineState, OfflineRendering);
  a.tasks().clear();
  a.onFileImport("/s/look.pellorn", Qt::NoModifier, true, nullptr);
  EXPECT_TRUE(a.tasks().empty());
}

TEST_F(AppTest, AnAppendTaskLoadsTheFileIntoTheSceneWithItsParts) {
  TirselApp& a = makeApp();
  a.appProps().setDropBehavior(2);
  a.onFileImport("/s/chair.klscene", Qt::NoModifier, true, nullptr);
  // The explicit mask is 6, and it is passed by address: a null pointer, as in the other imports,
  // leaves the choice of parts to the application's import settings.
  const int parts = AppendGeometry | AppendMaterials;
  a.onFileImport("/s/table.klscene", Qt::NoModifier, false, &parts);
  a.processTasks();
  // Changes the mask of the next import only: the settings gave 15 for the chair, and without
  // cameras they give 14.
  a.appProps().setImportCameras(false);
  a.onFileImport("/s/broken.klscene", Qt::NoModifier, true, nullptr);
  a.processTasks();
  EXPECT_EQ(calls->appends, (std::vector<std::pair<QString, int32_t>>{
                                {"/s/chair.klscene", 15}, {"/s/table.klscene", 6}, {"/s/broken.klscene", 14}}));
  // Three appends were tried, but the broken file failed and is not remembered, so the table is
  // the last of two entries.
  ASSERT_EQ(a.sceneAppends().appendedScenes().size(), 2u);
  EXPECT_STREQ(a.sceneAppends().appendedScenes()[1].fileName.ptr(), "/s/table.klscene");
  EXPECT_EQ(a.sceneAppends().appendedScenes()[1].partsFlags, 6);
  // A new scene forgets them.
  a.closeScene();
  EXPECT_TRUE(a.sceneAppends().appendedScenes().empty());
}

TEST_F(AppTest, AnAppendThatFailsEndsAConsoleRun) {
  TirselApp& a = makeApp(true);
  a.appProps().setSnapshotAutoClose(true);
  a.addTask(std::make_shared<AppendSceneTaskInfo>("/s/broken.klscene"));
  // Queued behind the failing append as a probe: had it run, the snapshot samples would read 77
  // instead of 100.
  a.addTask(std::make_shared<SetAppPropertyTaskInfo>("snapshotSamples", QVariant(77)));
  a.onIdleTick();
  EXPECT_EQ(a.requestedExit(), 1);
  EXPECT_EQ(a.appProps().snapshotSamples(), 100);  // the queue was emptied
}

}  // namespace
