// An Alembic archive opened from the window's File menu plays on the
// window's timeline: the Play button, clicked, moves the archive's cube
// across the viewport as its samples do, stops at the file's last frame, and
// clicked again starts from the first.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include "anim/animation_group.h"
#include "gui/animation_bar.h"
#include "sweeping_cube_archive.h"
#include "window_app_fixture.h"

namespace {

class WindowArchivePlaybackTest : public WindowAppTest {
 protected:
  // Where the cube stands in the viewport's picture (-1 while none shows).
  double cubeColumn() const { return sweeping_cube::column(window->viewport()->frame()); }
  // Runs the program until `done` holds, for at most `ms` milliseconds;
  // whether it came to hold.
  bool runUntil(const std::function<bool()>& done, int ms = 30000) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) runFor(20);
    return done();
  }
  QToolButton* playButton() const {
    AnimationBar* bar = window->animationControls();
    if (!bar) return nullptr;
    for (QToolButton* button : bar->findChildren<QToolButton*>())
      if (button->defaultAction() == bar->playAction()) return button;
    return nullptr;
  }
};

TEST_F(WindowArchivePlaybackTest, PlayMovesAnOpenedArchiveToItsLastFrameAndAgainFromItsFirst) {
  // Half a second of samples, 30 a second.
  const QString abc = dir.filePath("sweep.abc");
  ASSERT_TRUE(sweeping_cube::write(abc.toStdString(), 16, 30.0));
  chooseFile(abc);
  trigger("File", "Open Scene...");
  ASSERT_TRUE(runUntil([this] {
    const double x = cubeColumn();
    return x > 0.0 && x < 0.35;
  })) << "the cube of the first frame, on the left: " << cubeColumn();
  EXPECT_NEAR(app->animationTracks().root->duration(), 0.5, 1e-6) << "the file's frames are the timeline";

  QToolButton* play = playButton();
  ASSERT_TRUE(play);
  AnimationBar& bar = *window->animationControls();
  const QAction* action = bar.playAction();
  // At a tenth of the speed the half second plays over five, long enough
  // for a slow build to show frames on the way.
  typeInto(*bar.speedBox(), QStringLiteral("0.1"));
  ASSERT_NEAR(bar.speedBox()->value(), 0.1, 1e-9);
  clickOn(*play);
  EXPECT_EQ(action->text(), QStringLiteral("Pause"));
  // The cube crosses the picture while the timeline plays, and stands where
  // the last sample puts it once the timeline has stopped at its end.
  double furthest = 0.0;
  ASSERT_TRUE(runUntil([&] {
    const double x = cubeColumn();
    if (x > 0.4 && x < 0.6) furthest = std::max(furthest, x);
    return action->text() == QStringLiteral("Play");
  })) << "the timeline stops at its end";
  EXPECT_GT(furthest, 0.4) << "the cube passed the middle";
  EXPECT_TRUE(runUntil([this] { return cubeColumn() > 0.65; })) << cubeColumn();

  // Play again starts from the first frame: the cube comes back on the left.
  clickOn(*play);
  EXPECT_EQ(action->text(), QStringLiteral("Pause"));
  EXPECT_TRUE(runUntil([this] {
    const double x = cubeColumn();
    return x > 0.0 && x < 0.35;
  })) << cubeColumn();
}

}  // namespace
