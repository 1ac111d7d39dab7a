// The window on a private X display renders through the camera the command
// line names, as a headless run does.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include "free_ports.h"
#include "pellorn_process.h"
#include "private_display.h"
#include "test_paths.h"
#include "two_wall_scene.h"

namespace {

// A suite of its own: the process fixture is defined in each test source.
class CameraWindow : public PellornProcess {};

TEST_F(CameraWindow, ShowsTheViewOfTheCameraTheCommandLineNames) {
  const QString scene = home.filePath("walls.klscene");
  {
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kTwoWallScene);
  }
  PrivateDisplay display;
  const std::string name = display.start("1024x768x24", "-br");
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";
  writeQuickStartSettings();
  QProcessEnvironment env = environment();
  env.insert("DISPLAY", QString::fromStdString(name));
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(pellorn(), freePortOptions() + QStringList{"-sceneFile", scene, "-camera=cam2"});
  ASSERT_TRUE(program.waitForStarted(runLimitMs));

  // Grabbed until the viewport shows the green wall.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString shot = QString(PELLORN_SHOTS_DIR) + "/window_camera_cam2.png";
  WallColourShare share;
  grabUntil(env, shot, program, [&share](const QImage& screen) {
    share = colourShare(screen);
    return share.green >= 0.05;
  });
  EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardOutput().toStdString();
  EXPECT_GE(share.green, 0.05) << "see " << shot.toStdString();
  // Nothing of the scene's own camera's red wall shows.
  EXPECT_LT(share.red, 0.002) << "see " << shot.toStdString();
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(runLimitMs));
}

}  // namespace
