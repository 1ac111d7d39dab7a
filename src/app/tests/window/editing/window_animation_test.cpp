// The animation bar of the window on a private X display: it shows under
// the viewport, and its play button plays the camera track, a shot, a
// transition and a shot ending on the second shot's pose.
#include <gtest/gtest.h>

#include <QToolButton>

#include "anim/camera_animation.h"
#include "gui/animation_bar.h"
#include "props/app_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"
#include "window_camera_track.h"

namespace {

class WindowAnimationTest : public WindowAppTest {
 protected:
  CameraConfig* slotAt(float x, const QString& name) {
    CameraConfig* slot = cameraSlotAt(*app, *renderer, x, name);
    EXPECT_TRUE(slot);
    return slot;
  }
};

TEST_F(WindowAnimationTest, ThePlayButtonPlaysShotTransitionShotToTheSecondShotsPose) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  CameraConfig* first = slotAt(-3.0f, "First");
  CameraConfig* second = slotAt(4.0f, "Second");
  ASSERT_TRUE(first && second);
  // Long enough for a slow build's event loop to look in the middle of it.
  buildShotTransitionShot(*app, first, second, 2.0f);
  EXPECT_NEAR(app->animationTracks().root->duration(), 2.0, 1e-6);
  renderer->placeCamera({KUtils::Matrix::identity(), {0.0f, 0.0f, 30.0f}}, 0.0f);

  AnimationBar* bar = window->animationControls();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisible());
  QToolButton* play = nullptr;
  for (QToolButton* button : bar->findChildren<QToolButton*>())
    if (button->defaultAction() == bar->playAction()) play = button;
  ASSERT_TRUE(play);
  ASSERT_TRUE(play->isVisible());
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_animation_bar.png");

  clickOn(*play);
  EXPECT_TRUE(app->isUserInteracting()) << "the animation plays";
  EXPECT_EQ(bar->playAction()->text(), QStringLiteral("Pause"));
  // Half-way the camera is between the two poses.
  const QDeadlineTimer deadline(30000);
  bool between = false;
  while (!deadline.hasExpired() && app->animationTracks().root->time() < 2.0) {
    QCoreApplication::processEvents();
    const float x = renderer->renderCameraPose().transform.offset.x;
    between = between || (x > -2.5f && x < 3.5f);
  }
  runFor(100);
  EXPECT_TRUE(between);
  const KUtils::Vector end = renderer->renderCameraPose().transform.offset;
  EXPECT_NEAR(end.x, 4.0f, 1e-3f);
  EXPECT_NEAR(end.y, 1.0f, 1e-3f);
  EXPECT_NEAR(end.z, 12.0f, 1e-3f);
  // The timeline does not loop: it stops at its end, and Play starts it
  // again from its start; a second press pauses it.
  EXPECT_FALSE(app->isUserInteracting());
  EXPECT_EQ(bar->playAction()->text(), QStringLiteral("Play"));
  clickOn(*play);
  EXPECT_TRUE(app->isUserInteracting());
  EXPECT_LT(app->animationTracks().root->time(), 2.0);
  clickOn(*play);
  EXPECT_FALSE(app->isUserInteracting());
}

}  // namespace
