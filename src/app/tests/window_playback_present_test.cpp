// Play of a camera track of two shots and a transition between them moves
// the viewport's picture as the camera moves, at the timeline's rate by the
// wall clock: a picture half-way differs from the pictures of both ends,
// and 2 s of timeline take about 2 s.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gui/animation_bar.h"
#include "test_paths.h"
#include "window_camera_track.h"
#include "window_app_fixture.h"

namespace {

// The mean difference of two pictures, each averaged down to 32 x 18
// cells, in grey levels: the cells average the noise of few samples away.
double cellDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(32, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(32, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sum = 0.0;
  for (int j = 0; j < 18; ++j)
    for (int i = 0; i < 32; ++i) sum += std::abs(qGray(x.pixel(i, j)) - qGray(y.pixel(i, j)));
  return sum / (32 * 18);
}

// At the fixture's small render size frames come often enough, also on a
// loaded machine, for pictures on the way.
class WindowPlaybackPresentTest : public WindowAppTest {
 protected:
  // The picture of slot `slot`'s view once it has settled.
  QImage pictureOf(CameraConfig* slot) {
    app->onCamLoad(slot, true);
    runFor(2500);
    return window->viewport()->frame().copy();
  }
  QToolButton* playButton() const {
    for (QToolButton* button : window->animationControls()->findChildren<QToolButton*>())
      if (button->defaultAction() == window->animationControls()->playAction()) return button;
    return nullptr;
  }
};

TEST_F(WindowPlaybackPresentTest, PlayShowsTheTransitionsPosesAtTheTimelinesRate) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  CameraConfig* first = cameraSlotAt(*app, *renderer, -3.0f, "First");
  CameraConfig* second = cameraSlotAt(*app, *renderer, 4.0f, "Second");
  ASSERT_TRUE(first && second);
  // The two shots take no time: the track is the 2-s transition.
  buildShotTransitionShot(*app, first, second, 2.0f);
  ASSERT_NEAR(app->animationTracks().root->duration(), 2.0, 1e-6);
  const QImage start = pictureOf(first);
  const QImage end = pictureOf(second);
  ASSERT_FALSE(start.isNull() || end.isNull());

  QToolButton* play = playButton();
  ASSERT_TRUE(play);
  struct Shown {
    double time;
    QImage image;
  };
  std::vector<Shown> shown;
  bool rateShown = false;
  qint64 last = window->viewport()->frame().cacheKey();
  clickOn(*play);
  ASSERT_EQ(window->animationControls()->playAction()->text(), QStringLiteral("Pause"));
  QElapsedTimer wall;
  wall.start();
  while (window->animationControls()->playAction()->text() == QStringLiteral("Pause") && wall.elapsed() < 30000) {
    runFor(5);
    rateShown = rateShown || app->statusText().contains(QStringLiteral("frames per second"));
    const QImage& frame = window->viewport()->frame();
    if (frame.isNull() || frame.cacheKey() == last) continue;
    last = frame.cacheKey();
    shown.push_back({app->animationTracks().root->time(), frame.copy()});
  }
  const double playedSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
  ASSERT_EQ(window->animationControls()->playAction()->text(), QStringLiteral("Play")) << "the timeline ends";
  std::printf("[ playback ] 2 s of timeline played in %.2f s of wall time, %zu pictures shown\n", playedSeconds,
              shown.size());
  EXPECT_GT(playedSeconds, 1.9);
  EXPECT_LT(playedSeconds, 2.5) << "the timeline keeps to its rate by the wall clock";

  ASSERT_GE(shown.size(), 2u) << "pictures on the way";
  // The picture shown on the way that is furthest from both ends.
  const auto between = [&](const Shown& s) {
    return std::min(cellDifference(s.image, start), cellDifference(s.image, end));
  };
  const auto middle = std::max_element(shown.begin(), shown.end(),
                                       [&](const Shown& a, const Shown& b) { return between(a) < between(b); });
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  start.save(PELLORN_SHOTS_DIR "/playback_start.png");
  middle->image.save(PELLORN_SHOTS_DIR "/playback_middle.png");
  end.save(PELLORN_SHOTS_DIR "/playback_end.png");
  const double ends = cellDifference(start, end);
  std::printf("[ playback ] a picture shown at %.2f s differs by %.1f from both ends (ends %.1f apart)\n",
              middle->time, between(*middle), ends);
  EXPECT_GT(between(*middle), ends / 5) << "the viewport showed only the ends' poses";
  // Fewer pictures than the timeline's frames: the rate it reached shows.
  if (static_cast<double>(shown.size()) < playedSeconds * app->animationTracks().root->fps() * 0.9) {
    EXPECT_TRUE(rateShown) << "the playback rate is not shown";
  }
}

}  // namespace
