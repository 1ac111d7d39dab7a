/*
 * Checks the names given to quick saves, when a save is accepted, what an aborted offline render
 * leaves behind, and how progress reaches the status line and bar. The naming test calls its
 * function alone; the others drive an application made by the fixture. Jobs go in as tasks and
 * advance as the test ticks the application, so the test decides how far one gets before the
 * abort.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>

#include "app/timeline/frame_list.h"
#include "app_fixture.h"
#include "props/scene_props.h"

namespace {

TEST(QuickSaveFileName, DropsSceneExtensionsOnly) {
  const QDateTime time(QDate(2024, 5, 31), QTime(14, 3, 22, 123));
  struct Case {
    const char* scene;
    const char* name;
  };
  // Matching ignores case, an unlisted ending such as .abc stays in the name, and only the last
  // ending goes: d.kldx.pellorn keeps .kldx.
  for (const Case& c : {Case{"/s/a.KLSCENE", "/s/a_24-05-31_14-03-22-123.png"},
                        Case{"/s/b.abc", "/s/b.abc_24-05-31_14-03-22-123.png"},
                        Case{"/s/c.usda", "/s/c_24-05-31_14-03-22-123.png"},
                        Case{"/s/e.usdz", "/s/e_24-05-31_14-03-22-123.png"},
                        Case{"/s/d.kldx.pellorn", "/s/d.kldx_24-05-31_14-03-22-123.png"}})
    EXPECT_EQ(quickSaveFileName(c.scene, time), c.name);
}

TEST_F(AppTest, SavesOnRequestOnlyWithAName) {
  TirselApp& a = makeApp();
  EXPECT_FALSE(a.onFileSaveImage(QString()));
  EXPECT_FALSE(a.onFileSaveImageInDir());  // no scene
  EXPECT_TRUE(a.onFileSaveImage(dir.filePath("shot.jpg")));
  EXPECT_FALSE(QImage(dir.filePath("shot.jpg")).isNull());
  a.addTask(std::make_shared<LoadSceneTaskInfo>(dir.filePath("room.klscene")));
  a.processTasks();
  EXPECT_TRUE(a.onFileSaveImageInDir());
  const QStringList saved = QDir(dir.path()).entryList({"room_*.png"});
  ASSERT_EQ(saved.size(), 1);
  // The time comes from the clock, so only the length is compared; the zero-padded fields are as
  // long as their pattern.
  EXPECT_EQ(saved[0].size(), QString("room_yy-MM-dd_HH-mm-ss-zzz.png").size());
  // A failed write is reported.
  EXPECT_FALSE(a.onFileSaveImage(dir.filePath("no/such/folder/x.png")));
}

TEST_F(AppTest, AbortingEndsTheJobWithOrWithoutItsFrame) {
  for (const bool save : {false, true}) {
    TirselApp& a = makeApp();
    const QString name = dir.filePath(save ? "saved.png" : "dropped.png");
    auto job = std::make_shared<OfflineRenderTaskInfo>();
    job->outputFile = name.toUtf8().constData();
    // Enough samples that two ticks leave the job unfinished.
    job->samples = 50;
    a.addTask(job);
    // Queued behind the job, so the empty list at the end shows the abort leaves nothing waiting.
    a.addTask(std::make_shared<LoadSceneTaskInfo>("later"));
    a.onIdleTick();
    a.onIdleTick();
    ASSERT_EQ(a.state(), StateRenderingOffline);
    if (save)
      a.onFileAbortSnapshotAndSave();
    else
      a.onFileAbortSnapshot();
    EXPECT_EQ(QFile::exists(name), save);
    EXPECT_EQ(a.state(), StateRenderingInteractive);
    EXPECT_EQ(a.currentOfflineJob().offlineState, OfflineNone);
    EXPECT_TRUE(a.tasks().empty());
  }
}

TEST_F(AppTest, ProgressShowsInTheStatusLineAndBar) {
  TirselApp& a = makeApp();
  struct Case {
    const char* text;
    int done, total, bar;
  };
  // The bar counts in thousandths: 1 of 4 gives 250, and a total of zero gives 0.
  for (const Case& c : {Case{"Loading geometry", 1, 4, 250}, Case{"Loading textures", 3, 3, 1000},
                        Case{"texture error: missing", 2, 0, 0}}) {
    a.onCoreProgress(c.text, c.done, c.total);
    EXPECT_EQ(a.statusText(), c.text);
    EXPECT_EQ(a.progressValue(), c.bar);
  }
  // The renderer's progress while a scene loads arrives there too.
  ASSERT_TRUE(a.loadScene(dir.filePath("room.klscene")));
  EXPECT_EQ(a.statusText(), "Loading scene");
  EXPECT_EQ(a.progressValue(), 500);
}

}  // namespace
