/*
 * Checks the start-up pictures by reading single pixels of the frames drawn without an animation,
 * and checks the splash window's life from the main window's creation until the first other window
 * appears.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSplashScreen>

#include "gui/startup/splash_pictures.h"
#include "main_window_fixture.h"
#include "test_paths.h"

namespace {

class SplashTest : public gui_test::MainWindowTest {};

TEST_F(SplashTest, WithoutAnAnimationTheTopIsBlankAboveTheLogoAndProgress) {
  SplashPictures pictures(host.folder + "/splash.dat", "2.6.1");
  EXPECT_FALSE(pictures.hasAnimation());
  // The ratio of 2 is already included in the 1280 by 720 size, so the pixel positions below are
  // device pixels.
  const QPixmap first = pictures.next(2.0);
  EXPECT_EQ(first.size(), QSize(1280, 720));
  EXPECT_EQ(first.devicePixelRatio(), 2.0);
  const QImage image = first.toImage();
  EXPECT_EQ(qAlpha(image.pixel(640, 200)), 0);  // the blank top
  // The logo band and the progress bar below it are drawn.
  EXPECT_EQ(qAlpha(image.pixel(20, 616)), 255);
  EXPECT_EQ(qAlpha(image.pixel(20, 719)), 255);
  // The progress animation moves on.
  const QImage second = pictures.next(2.0).toImage();
  EXPECT_NE(second.copy(0, 700, 1280, 20), image.copy(0, 700, 1280, 20));
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(second.save(QString(PELLORN_SHOTS_DIR) + "/splash_offscreen.png"));
}

TEST_F(SplashTest, TheSplashClosesWhenTheFirstWindowIsShown) {
  TirselMainWindow& main = makeWindow();
  QPointer<QSplashScreen> splash = main.splashScreen();
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->isVisible());
  QWidget home;
  main.finishInitialization(&home);
  EXPECT_TRUE(splash->isVisible());  // the home window is not shown yet
  home.show();
  EXPECT_FALSE(splash->isVisible());
  // Closing the splash only schedules its deletion. No event loop runs here, so the deferred
  // delete is delivered by hand, after which the QPointer has cleared itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(splash);
}

}  // namespace
