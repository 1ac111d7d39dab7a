// Offline frames: a still stops a playing animation and a cancel ends only
// a running job; the camera line logged per frame on request; offline
// frames stay out of the scene's frame figures.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/render/offline/offline_camera_log.h"
#include "app/render/scene_frame_statistics.h"
#include "app_fixture.h"

TEST(OfflineCameraLog, AnyValueButEmptyOrZeroAsksForTheLines) {
  struct DumpCase {
    const char* value;
    bool requested;
  };
  for (const DumpCase& c : {DumpCase{"", false}, DumpCase{"0", false}, DumpCase{"1", true}, DumpCase{"yes", true},
                            DumpCase{"00", true}}) {
    EXPECT_EQ(offlineCameraDumpRequested(c.value), c.requested) << c.value;
  }
}

// Three rows of four: each row of the rotation, then that component of the
// position.
TEST(OfflineCameraLog, TheLineGivesTheTransformRowByRow) {
  const KUtils::Transform transform{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
  EXPECT_EQ(offlineCameraTransformText(7, transform),
            "camera transform for frame 7: 1.000000 4.000000 7.000000 10.000000 2.000000 5.000000 8.000000 "
            "11.000000 3.000000 6.000000 9.000000 12.000000");
}

TEST_F(AppTest, AStillStopsThePlayingAnimationAndACancelEndsOnlyARunningJob) {
  QTemporaryDir folder;
  TirselApp& application = makeApp();
  // No job: nothing to cancel.
  application.onOfflineRenderingCanceled();
  EXPECT_EQ(application.state(), StateRenderingInteractive);

  application.onToggleAnimation(true);
  ASSERT_TRUE(application.isUserInteracting());
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = folder.filePath("still.png").toUtf8().constData();
  job->samples = 50;
  application.addTask(job);
  application.onIdleTick();
  application.onIdleTick();
  ASSERT_EQ(application.state(), StateRenderingOffline);
  EXPECT_FALSE(application.isUserInteracting()) << "the animation stopped";

  application.onOfflineRenderingCanceled();
  EXPECT_EQ(application.state(), StateRenderingInteractive);
  EXPECT_EQ(application.currentOfflineJob().offlineState, OfflineNone);
  EXPECT_FALSE(QFile::exists(folder.filePath("still.png")));
}

// A still's samples stay out of the scene's frame figures; the interactive
// frames after it enter them.
TEST_F(AppTest, AnOfflineStillAddsNoFrameToTheScenesFigures) {
  QTemporaryDir folder;
  FakeRenderer* fake = nullptr;
  TirselApp& application = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  fake->gpuMemory = 7u << 20;
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = folder.filePath("still.png").toUtf8().constData();
  job->samples = 3;
  application.addTask(job);
  application.onIdleTick();
  ASSERT_EQ(application.state(), StateRenderingOffline);
  for (int i = 0; i < 20 && application.state() == StateRenderingOffline; ++i) application.onIdleTick();
  ASSERT_EQ(application.state(), StateRenderingInteractive);
  ASSERT_GE(calls->frames, 3);
  SceneEndFigures figures = application.sceneFrameStatistics().figures(0);
  EXPECT_EQ(figures.maxGpuMemoryBytes, 0u);
  EXPECT_EQ(figures.dominantWidth, 0u);

  fake->gpuMemory = 5u << 20;
  application.updateAndRenderFrame();
  figures = application.sceneFrameStatistics().figures(0);
  EXPECT_EQ(figures.maxGpuMemoryBytes, 5u << 20);
  EXPECT_GT(figures.dominantWidth, 0u);
}
