// Entries of a render queue read from a configuration file are held to what
// the render setup dialog lets a user ask for.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "app/render/offline/render_queue_config.h"
#include "gui/dialogs/render/render_task_ui_data.h"
#include "kldx/config/config_render_tasks.h"

namespace {

struct QueuedSize {
  int width, height, samples;
  int expectedWidth, expectedHeight, expectedSamples;
};

class RenderQueueEntryLimits : public testing::TestWithParam<QueuedSize> {
 protected:
  // An entry's thumbnail becomes a pixmap, which needs the toolkit.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "render_queue_config_test";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { application.reset(); }
  static inline std::unique_ptr<QGuiApplication> application;
};

TEST_P(RenderQueueEntryLimits, AFilesEntryIsHeldToTheDialogsRanges) {
  const QueuedSize c = GetParam();
  kldx::QueuedRenderTask queued;
  queued.settings = std::make_shared<kldx::RenderTaskSettings>();
  queued.settings->outputWidth = c.width;
  queued.settings->outputHeight = c.height;
  queued.settings->maxFrameSamples = c.samples;
  const auto entry = renderTaskEntry(queued, nullptr);
  ASSERT_TRUE(entry && entry->renderTask);
  EXPECT_EQ(entry->renderTask->width.toInt(), c.expectedWidth);
  EXPECT_EQ(entry->renderTask->height.toInt(), c.expectedHeight);
  EXPECT_EQ(entry->renderTask->samples, c.expectedSamples);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RenderQueueEntryLimits,
    testing::Values(QueuedSize{1920, 1080, 64, 1920, 1080, 64},
                    // 0 by 0 renders at the view's size; 0 samples takes the application's.
                    QueuedSize{0, 0, 0, 0, 0, 0},
                    QueuedSize{1 << 30, 2000000, 1 << 30, 16384, 16384, 100000},
                    QueuedSize{-5, 7, -3, 128, 128, -3}));

}  // namespace
