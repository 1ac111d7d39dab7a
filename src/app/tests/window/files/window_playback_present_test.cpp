// Play of a 2-s camera move between two shots in a 960 x 540 view at the
// viewport's own resolution: the Play button shows Pause on screen before
// any picture of playback, every picture the viewport shows during playback
// has the pose of the bar's time it was shown at (none left from before,
// none the bar left behind) and pictures follow the bar's steps from the
// first on, the render resolution drops for playback and comes back after
// it, and 2 s of timeline take about 2 s.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gui/animation_bar.h"
#include "gui/panels/status/status_strip.h"
#include "picture_difference.h"
#include "test_paths.h"
#include "window_camera_track.h"
#include "window_own_size_fixture.h"

namespace {

// The renderer's own choice of resolution: the viewport's size.
class WindowPlaybackPresentTest : public WindowOwnSizeTest {
 protected:
  // The viewport's picture once a frame started after now has shown.
  QImage settledPicture() {
    for (int frames = 0; frames < 2; ++frames) {
      const qint64 last = window->viewport()->frame().cacheKey();
      const QDeadlineTimer deadline(10000);
      while (window->viewport()->frame().cacheKey() == last && !deadline.hasExpired()) runFor(5);
    }
    return window->viewport()->frame().copy();
  }
  QToolButton* playButton() const {
    for (QToolButton* button : window->animationControls()->findChildren<QToolButton*>())
      if (button->defaultAction() == window->animationControls()->playAction()) return button;
    return nullptr;
  }
  // What the screen shows of `widget`.
  static QImage onScreen(const QWidget& widget) {
    const QPoint at = widget.mapToGlobal(QPoint());
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget.width(), widget.height()).toImage();
  }
};

TEST_F(WindowPlaybackPresentTest, EveryPictureOfPlaybackShowsTheBarsTime) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  // A 960 x 540 view, as on a 1920 x 1080 screen.
  window->resize(window->size() + QSize(964, 560) - window->viewport()->size());
  QDeadlineTimer laidOut(5000);
  while (window->viewport()->width() != 964 && !laidOut.hasExpired()) runFor(20);
  // The scene shows at the new size: the first frames of a resized view
  // may still be blank, the sooner the faster the program started.
  const QDeadlineTimer sceneShown(30000);
  while (!manyColours(window->viewport()->frame()) && !sceneShown.hasExpired()) runFor(5);
  ASSERT_TRUE(manyColours(window->viewport()->frame())) << "the viewport shows the scene";
  CameraConfig* first = cameraSlotAt(*app, *renderer, -3.0f, "First");
  CameraConfig* second = cameraSlotAt(*app, *renderer, 4.0f, "Second");
  ASSERT_TRUE(first && second);
  buildShotTransitionShot(*app, first, second, 2.0f);
  Animation& bar = *app->animationTracks().root;
  ASSERT_NEAR(bar.duration(), 2.0, 1e-6);
  // The poses a quarter of a second apart, as scrubbing shows them.
  constexpr int kPoses = 9;
  std::vector<QImage> poses;
  for (int pose = 0; pose < kPoses; ++pose) {
    bar.setTime(pose * 0.25, true);
    poses.push_back(settledPicture());
    ASSERT_TRUE(manyColours(poses.back()));
  }
  const QLabel& readout = *window->statusStrip()->resolutionLabel();
  const QString fullSize = readout.text();
  // The time of the pose nearest a picture.
  const auto poseTime = [&poses](const QImage& picture) {
    const auto nearest = std::min_element(poses.begin(), poses.end(), [&](const QImage& a, const QImage& b) {
      return cellDifference(picture, a) < cellDifference(picture, b);
    });
    return static_cast<double>(nearest - poses.begin()) * 0.25;
  };

  QToolButton* play = playButton();
  ASSERT_TRUE(play);
  const QImage idleButton = onScreen(*play);
  // What the viewport showed and the bar's time then, looked at once
  // playback ended: comparing pictures meanwhile would take the processor
  // from the frames.
  struct Shown {
    double barTime;
    QImage picture;
  };
  std::vector<Shown> shown;
  bool rateShown = false;
  bool smallerShown = false;
  qint64 last = window->viewport()->frame().cacheKey();
  const auto notePicture = [&] {
    const QImage& frame = window->viewport()->frame();
    if (frame.isNull() || frame.cacheKey() == last) return;
    last = frame.cacheKey();
    shown.push_back({bar.time(), frame.copy()});
  };
  clickOn(*play);
  QElapsedTimer wall;
  wall.start();
  while (onScreen(*play) == idleButton && wall.elapsed() < 5000) {
    runFor(2);
    notePicture();
  }
  // At once: before the viewport shows a picture of playback.
  EXPECT_NE(onScreen(*play), idleButton) << "the button does not show its new state";
  EXPECT_TRUE(shown.empty()) << "the button showed its new state after " << shown.size() << " pictures of playback";
  EXPECT_EQ(window->animationControls()->playAction()->text(), QStringLiteral("Pause"));
  while (window->animationControls()->playAction()->text() == QStringLiteral("Pause") && wall.elapsed() < 30000) {
    runFor(2);
    rateShown = rateShown || app->statusText().contains(QStringLiteral("frames per second"));
    smallerShown = smallerShown || readout.text() != fullSize;
    notePicture();
  }
  const double playedSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
  ASSERT_EQ(window->animationControls()->playAction()->text(), QStringLiteral("Play")) << "the timeline ends";
  std::printf("[ playback ] 2 s of timeline played in %.2f s of wall time, %zu pictures shown\n", playedSeconds,
              shown.size());
  EXPECT_GT(playedSeconds, 1.9);
  EXPECT_LT(playedSeconds, 2.5) << "the timeline keeps to its rate by the wall clock";
  EXPECT_TRUE(smallerShown) << "the render resolution stayed " << fullSize.toStdString() << " during playback";

  // Each picture's pose is the nearest of poses 0.25 s apart: one shown
  // at the bar's time is within half of that, and of the time a frame
  // takes on a loaded machine.
  ASSERT_FALSE(shown.empty()) << "no picture of playback";
  EXPECT_LT(shown.front().barTime, 1.75) << "the first picture came at the end";
  for (size_t i = 0; i < shown.size(); ++i) {
    const Shown& picture = shown[i];
    const double pose = poseTime(picture.picture);
    std::printf("[ playback ] bar at %.3f s, pose of %.2f s\n", picture.barTime, pose);
    EXPECT_LE(std::abs(pose - picture.barTime), 0.125 + 0.25)
        << "a picture of " << pose << " s shown with the bar at " << picture.barTime << " s";
    // From the first picture on the view follows the bar step by step: no
    // run of the bar's steps passes without a picture, as long as the one
    // a picture's pose may lag by.
    const double next = i + 1 < shown.size() ? shown[i + 1].barTime : bar.end();
    EXPECT_LE(next - picture.barTime, 0.25) << "no picture for the bar's steps from " << picture.barTime << " s";
  }
  // Fewer pictures than the timeline's frames: the rate it reached shows.
  if (static_cast<double>(shown.size()) < playedSeconds * bar.fps() * 0.9) {
    EXPECT_TRUE(rateShown) << "the playback rate is not shown";
  }
  // Stopped, the view renders at its own resolution again.
  const QDeadlineTimer restored(5000);
  while (readout.text() != fullSize && !restored.hasExpired()) runFor(20);
  EXPECT_EQ(readout.text(), fullSize);
  EXPECT_EQ(poseTime(settledPicture()), 2.0);
}

}  // namespace
