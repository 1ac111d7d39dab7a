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

namespace {

// The scene's camera faces a red wall; its second camera, "cam2", stands at
// the same place looking the other way at a green one.
constexpr char kTwoWallScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 160, "img_height": 120}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10.0]}, "fov": 0.9}},
{"type": "RenderView", "name": "away", "params": {"transform": {"transform": [-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 10.0]}, "fov": 0.9, "dont_affect_settings": 1, "scene_name": "cam2"}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "BRDFDiffuse", "name": "green_brdf", "params": {"color": {"color": [0.02, 0.8, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "green", "params": {"brdf": {"plugin": "green_brdf"}}},
{"type": "GeomStaticMesh", "name": "wall_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "red_wall", "params": {"geometry": {"plugin": "wall_mesh"}, "material": {"plugin": "red"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "Node", "name": "green_wall", "params": {"geometry": {"plugin": "wall_mesh"}, "material": {"plugin": "green"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]}}}
]}
)";

struct Share {
  double red = 0, green = 0;  // of the screen's pixels
};

// How much of the screen is clearly red and clearly green: the window's
// panels, text and icons are grey with little of either.
Share colourShare(const QImage& screen) {
  qsizetype red = 0, green = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const QRgb p = screen.pixel(x, y);
      red += qRed(p) >= 2 * qGreen(p) + 40 && qRed(p) >= 2 * qBlue(p) + 40;
      green += qGreen(p) >= 2 * qRed(p) + 40 && qGreen(p) >= 2 * qBlue(p) + 40;
    }
  const auto all = static_cast<double>(qsizetype{screen.width()} * screen.height());
  return {static_cast<double>(red) / all, static_cast<double>(green) / all};
}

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
  Share share;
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
