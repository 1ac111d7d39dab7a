// A configuration file's timeline reaches a headless render: an image
// sequence of its camera track shows the first shot's view on its first
// frame and the second shot's at the transition's end; a still of a
// configuration with saved cameras keeps the scene's own camera.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <string>
#include <utility>

#include "free_ports.h"
#include "pellorn_process.h"

namespace {

// The camera stands at z = 10 between a red wall at z = 0 and a green one at
// z = 20; the scene's own camera faces the red wall.
constexpr char kWallsScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 48, "img_height": 48}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10.0]}, "fov": 0.9}},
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

// The configuration of that scene: the saved cameras "Facing red" and
// "Facing green" (turned about y), and a camera track of a shot of each
// joined by a one-second transition, at ten frames a second.
constexpr char kTimelineConfig[] = R"({
"root_filename": "walls.klscene",
"cameras": [
 {"name": "Facing red", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]},
 {"name": "Facing green", "transform": [-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 10]}
],
"animation_fps": 10,
"animation_tracks": [
 {"track_on": true, "track_items": [{"type": "scene", "duration": 0, "trim_left": 0, "trim_right": 0}]},
 {"track_on": true, "track_items": [
  {"type": "camera", "cam_name": "Facing red", "duration": 0, "trim_left": 0, "trim_right": 0},
  {"type": "transition", "interpolation": "in_out_quad", "duration": 1, "trim_left": 0, "trim_right": 0},
  {"type": "camera", "cam_name": "Facing green", "duration": 0, "trim_left": 0, "trim_right": 0}
 ]},
 {"track_on": true, "track_items": [{"type": "sun", "duration": 0, "trim_left": 0, "trim_right": 0, "sun_keys": []}]}
],
"version": 12
}
)";

struct WallShare {
  double red = 0, green = 0;
};

WallShare wallShare(const QImage& image) {
  qsizetype red = 0, green = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      red += qRed(p) > 2 * qGreen(p) && qRed(p) > 2 * qBlue(p);
      green += qGreen(p) > 2 * qRed(p) && qGreen(p) > 2 * qBlue(p);
    }
  const auto all = static_cast<double>(qsizetype{image.width()} * image.height());
  return {static_cast<double>(red) / all, static_cast<double>(green) / all};
}

// A suite of its own: the process fixture is defined in each test source.
class TimelineRender : public PellornProcess {
 protected:
  // The walls scene and `config` as its configuration "walls.pellorn".
  void writeWalls(const char* config) {
    for (const auto& [name, text] : {std::pair{"walls.klscene", kWallsScene}, std::pair{"walls.pellorn", config}}) {
      QFile file(home.filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(text);
    }
  }
};

TEST_F(TimelineRender, ASequenceOfTheConfigurationsCameraTrackFollowsItsShots) {
  ASSERT_NO_FATAL_FAILURE(writeWalls(kTimelineConfig));
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("walls.pellorn"),
                 "-outputFile", home.filePath("seq.png"), "-outputWidth=48", "-outputHeight=48", "-samples=4",
                 "-frameRange=0,5,10"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  const WallShare first = wallShare(QImage(home.filePath("seq.00000.png")));
  const WallShare middle = wallShare(QImage(home.filePath("seq.00005.png")));
  const WallShare last = wallShare(QImage(home.filePath("seq.00010.png")));
  EXPECT_GT(first.red, 0.9) << out.toStdString();
  EXPECT_LT(first.green, 0.01);
  EXPECT_GT(last.green, 0.9);
  EXPECT_LT(last.red, 0.01);
  // Half-way the camera has turned side-on: neither wall fills the view.
  EXPECT_LT(middle.red, 0.9);
  EXPECT_LT(middle.green, 0.9);
}

// A still of a configuration with saved cameras shows the scene's own
// camera: the cameras' objects come back without taking the view.
TEST_F(TimelineRender, AStillOfAConfigurationWithSavedCamerasKeepsItsView) {
  constexpr char config[] = R"({
"root_filename": "walls.klscene",
"cameras": [
 {"name": "Facing green", "transform": [-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 10]}
],
"version": 12
}
)";
  ASSERT_NO_FATAL_FAILURE(writeWalls(config));
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("walls.pellorn"),
                 "-outputFile", home.filePath("still.png"), "-outputWidth=48", "-outputHeight=48", "-samples=4"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  const WallShare still = wallShare(QImage(home.filePath("still.png")));
  EXPECT_GT(still.red, 0.9) << out.toStdString();
  EXPECT_LT(still.green, 0.01);
}

// A still of a saved camera that keeps no resolution of its own shows that
// camera's view at the size asked for, with no failed resolution change on
// the way.
TEST_F(TimelineRender, AStillOfASavedCameraWithoutAResolutionShowsItsView) {
  ASSERT_NO_FATAL_FAILURE(writeWalls(kTimelineConfig));
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("walls.pellorn"),
                 "-camera=Facing green", "-outputFile", home.filePath("green.png"), "-outputWidth=48",
                 "-outputHeight=32", "-samples=2"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  EXPECT_FALSE(out.contains("render resolution")) << out.toStdString();
  const QImage image(home.filePath("green.png"));
  EXPECT_EQ(image.size(), QSize(48, 32));
  EXPECT_GT(wallShare(image).green, 0.9);
}

// A configuration whose rate and transition no frame can count: both are
// refused by name, and the scene still renders.
TEST_F(TimelineRender, ARateAndADurationNoFrameCountsAreRefusedByName) {
  std::string config = kTimelineConfig;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{R"("animation_fps": 10)", R"("animation_fps": -10)"},
                                 {R"("duration": 1,)", R"("duration": 1e300,)"}}) {
    const size_t at = config.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    config.replace(at, from.size(), to);
  }
  ASSERT_NO_FATAL_FAILURE(writeWalls(config.c_str()));
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("walls.pellorn"),
                 "-outputFile", home.filePath("still.png"), "-outputWidth=48", "-outputHeight=48", "-samples=4"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  // The warnings, in the program's debug log.
  std::string text;
  const QDir settings(settingsFolder());
  for (const QString& name : settings.entryList({"debug_log*.txt"}, QDir::Files)) {
    QFile log(settings.filePath(name));
    if (log.open(QIODevice::ReadOnly)) text += log.readAll().toStdString();
  }
  const std::string file = home.filePath("walls.pellorn").toStdString();
  EXPECT_NE(text.find(file + ": member animation_fps is -10, outside"), std::string::npos) << text;
  EXPECT_NE(text.find(file + ": member animation_tracks[1].track_items[1].duration is 1e+300, outside"),
            std::string::npos)
      << text;
  // The still shows the camera track at the recorded time: with the
  // transition refused, the shots take no time and a wall fills the view.
  const WallShare still = wallShare(QImage(home.filePath("still.png")));
  EXPECT_GT(still.red + still.green, 0.9) << out.toStdString();
}

}  // namespace
