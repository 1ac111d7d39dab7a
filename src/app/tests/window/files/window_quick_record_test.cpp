// Quick Record in the window on a private X display at a viewport of odd
// sides: the menu entry records the viewport into a video whose pictures
// are the even size within it, one for each interval of the recording's
// time, read back with the codec library.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>

#include "capture_test_support.h"
#include "gui/widgets/render/viewport_widget.h"
#include "props/app_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowQuickRecordTest : public WindowAppTest {};

TEST_F(WindowQuickRecordTest, AnOddViewportRecordsOnePictureForEachIntervalOfItsTime) {
  // No scene file: the video goes to the current folder.
  const QString folder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  trigger("File", "New Scene");
  runFor(200);
  // A viewport of odd width and height: the view keeps the render's aspect,
  // so a window a pixel larger each way grows the side that bounds the view
  // by one and the other by its share, until both sides are odd.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QSize view = window->viewport()->size();
    if (view.width() % 2 == 1 && view.height() % 2 == 1) break;
    window->resize(window->size() + QSize(1, 1));
    const QDeadlineTimer laidOut(5000);
    while (window->viewport()->size() == view && !laidOut.hasExpired()) runFor(10);
  }
  const QSize view = window->viewport()->size();
  ASSERT_EQ(view.width() % 2, 1) << view.width();
  ASSERT_EQ(view.height() % 2, 1) << view.height();
  constexpr int kRate = 20;
  app->appProps().setCaptureVideoFramerate(kRate);
  app->appProps().setEnableAV1(false);
  app->appProps().setCaptureAudio(false);
  app->onPauseRender(0);

  QAction* record = window->quickRecordAction();
  QElapsedTimer clock;
  record->trigger();
  clock.start();
  ASSERT_TRUE(app->recordingVideo()) << "the recording did not start";
  EXPECT_EQ(record->text(), "Stop Recording Viewport");
  runFor(1000);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_quick_record.png");
  runFor(1000);
  // The time recorded ends with the last frame before the stop.
  const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  record->trigger();
  EXPECT_FALSE(app->recordingVideo());
  EXPECT_EQ(record->text(), "Quick Record Viewport");
  QDir::setCurrent(folder);

  const QStringList videos = QDir(dir.path()).entryList({"Pellorn_*.mp4"});
  ASSERT_EQ(videos.size(), 1);
  const device_test::Clip clip = device_test::readClip(dir.filePath(videos.front()).toStdString());
  EXPECT_EQ(QSize(clip.pictureWidth, clip.pictureHeight), QSize(view.width() - 1, view.height() - 1));
  const double expected = seconds * kRate;
  EXPECT_NEAR(static_cast<double>(clip.pictures.size()), expected, 2.0) << seconds << " s at " << kRate << " a second";
}

}  // namespace
