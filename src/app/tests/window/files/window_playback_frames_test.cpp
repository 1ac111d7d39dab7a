// The frames the viewport shows while an archive plays on the window's
// timeline: played forwards, the archive's cube never shows back towards
// where it started (a frame that only begins a new accumulation once showed
// the picture of two frames before), and once the timeline has stopped at
// its end the picture stands at the last sample and stays there.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "window_archive_playback_fixture.h"

namespace {

class WindowPlaybackFramesTest : public WindowArchivePlaybackTest {
 protected:
  // Where the cube stands in each new picture the viewport shows until
  // `done` holds or `ms` pass (-1 where none shows); the pictures' places
  // joined, for a failure's message.
  std::vector<double> columnsShown(const std::function<bool()>& done, int ms, std::string& shown) {
    std::vector<double> columns;
    qint64 last = 0;
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
      runFor(5);
      const QImage& frame = window->viewport()->frame();
      if (frame.isNull() || frame.cacheKey() == last) continue;
      last = frame.cacheKey();
      columns.push_back(sweeping_cube::column(frame));
      shown += std::to_string(columns.back()).substr(0, 5) + " ";
    }
    return columns;
  }
};

TEST_F(WindowPlaybackFramesTest, PlayedForwardsTheCubeNeverShowsBackAndStaysAtTheEndOncePlayStops) {
  // Half a second of samples, 30 a second, played at a twentieth of the speed: ten seconds, so that a
  // loaded machine, whose viewport lags the timeline by seconds, still shows the cube on its way.
  const QString abc = dir.filePath("sweep.abc");
  ASSERT_TRUE(sweeping_cube::write(abc.toStdString(), 16, 30.0));
  chooseFile(abc);
  trigger("File", "Open Scene...");
  ASSERT_TRUE(runUntil([this] { return cubeColumn() > 0.0; })) << "the cube is drawn";
  const double first = cubeColumn();
  ASSERT_LT(first, 0.35);
  AnimationBar& bar = *window->animationControls();
  QToolButton* play = playButton();
  ASSERT_TRUE(play);
  typeInto(*bar.speedBox(), QStringLiteral("0.05"));
  clickOn(*play);
  ASSERT_EQ(bar.playAction()->text(), QStringLiteral("Pause"));

  std::string shown;
  const std::vector<double> playing =
      columnsShown([&bar] { return bar.playAction()->text() == QStringLiteral("Play"); }, 60000, shown);
  ASSERT_EQ(bar.playAction()->text(), QStringLiteral("Play")) << "the timeline stops at its end";
  // However few frames a loaded machine shows on the way, none goes back.
  double furthest = first;
  for (const double x : playing) {
    EXPECT_GE(x, furthest - 0.02) << "a picture of an earlier time: " << shown;
    furthest = std::max(furthest, x);
  }
  EXPECT_GT(furthest, 0.35) << "the cube moved on while the timeline played: " << shown;

  // Stopped, the picture comes to the last sample and stays there.
  shown += "| ";
  QElapsedTimer stopped;
  stopped.start();
  const std::vector<double> after = columnsShown([&stopped] { return stopped.elapsed() > 3000; }, 10000, shown);
  // The first and last places lie either side of the middle alike.
  const double last = 1.0 - first;
  const auto atEnd = std::find_if(after.begin(), after.end(), [last](double x) { return std::abs(x - last) < 0.01; });
  ASSERT_NE(atEnd, after.end()) << "the cube did not reach its last place: " << shown;
  for (auto x = atEnd; x != after.end(); ++x) EXPECT_NEAR(*x, *atEnd, 0.01) << "the picture moved on: " << shown;
}

}  // namespace
