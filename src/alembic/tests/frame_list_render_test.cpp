// A frame list over a scene without output frames of its own whose proxy
// is an animated archive: the console renders each listed frame at the
// archive's frame (the cube crossing the picture), and a list that reaches
// past the archive's end is said once.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <string>
#include <vector>

#include "console_render.h"
#include "sweeping_cube_archive.h"

namespace {

class FrameListRender : public console_test::ConsoleRender {};

TEST_F(FrameListRender, AFrameListRendersAProxyArchiveAtItsFrames) {
  ASSERT_TRUE(sweeping_cube::write(home.filePath("sweep.abc").toStdString(), 11, 24.0));
  const QString scene = home.filePath("sweep.klscene");
  writeText(scene, R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,900]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.05, 0.05, 0.08, 1]}, "intensity": 0.2}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [400,0,0, 0,400,0, 0,0,1, 0,0,1000]}, "intensity": 30}},
{"type": "GeomMeshFile", "name": "proxy", "params": {"file": "sweep.abc"}},
{"type": "Node", "name": "cube", "params": {"geometry": {"plugin": "proxy"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})");
  QByteArray out;
  ASSERT_EQ(render(scene, home.filePath("sweep.png"), out, {"-frameRange=0,5,10,14"}), 0) << out.toStdString();
  std::vector<double> columns;
  for (const int f : {0, 5, 10}) {
    const QImage png(home.filePath(QStringLiteral("sweep.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_EQ(png.size(), QSize(64, 48)) << "frame " << f << "\n" << out.toStdString();
    columns.push_back(sweeping_cube::column(png));
  }
  EXPECT_LT(columns[0], 0.35) << columns[0];
  EXPECT_NEAR(columns[1], 0.5, 0.06);
  EXPECT_GT(columns[2], 0.65) << columns[2];
  EXPECT_EQ(out.count("WARNING: The frame list reaches past the scene's animation (0-10)."), 1) << out.toStdString();
}

}  // namespace
