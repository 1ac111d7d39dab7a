// A checker of red and blue placed through a UVW randomiser over a channel
// generator that spreads the square's uv over -1 to 2: with the randomiser
// mirroring u in every other tile ("wrap_u" 2, on whole numbers), the left
// third of the square (tile -1) shows its checker mirrored, the other
// colour than unwrapped, while the middle third (tile 0) stays as it was.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "console_render.h"

namespace {

class RandomizerWrapRender : public console_test::ConsoleRender {
 protected:
  // The picture of the square with the randomiser's `wrapU`.
  QImage render(int wrapU) {
    const QString scene = home.filePath(QString("wrap%1.klscene").arg(wrapU));
    writeText(scene, QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 30}},
{"type": "UVWGenChannel", "name": "spread", "params": {"uvw_channel": 1,
  "uvw_transform": {"transform": [3,0,0, 0,3,0, 0,0,1, -1,-1,0]}}},
{"type": "UVWGenRandomizer", "name": "wrap", "params": {"input": {"plugin": "spread"}, "mode": 1,
  "variance_u_max": 1, "wrap_u": %1, "wrap_mode": 1}},
{"type": "TexChecker", "name": "checker", "params": {"uvwgen": {"plugin": "wrap"},
  "white_color": {"acolor": [1, 0, 0, 1]}, "black_color": {"acolor": [0, 0, 1, 1]}}},
{"type": "BRDFKeloMtl", "name": "brdf", "params": {"diffuse": {"plugin": "checker"}}},
{"type": "MtlSingleBRDF", "name": "mtl", "params": {"brdf": {"plugin": "brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-2,-2,0], [2,-2,0], [2,2,0], [-2,2,0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
  "map_channels": {"list": [{"list": [1, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "square", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})")
                         .arg(wrapU)
                         .toUtf8());
    const QString image = home.filePath(QString("wrap%1.png").arg(wrapU));
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    return QImage(image);
  }
  static bool red(const QColor& c) { return c.red() > c.blue() + 60 && c.red() > c.green() + 60; }
  static bool blue(const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; }
};

TEST_F(RandomizerWrapRender, MirroredTilesShowTheirCheckerTheOtherWayRound) {
  const QImage plain = render(0);
  const QImage mirrored = render(2);
  ASSERT_EQ(plain.size(), QSize(64, 48));
  ASSERT_EQ(mirrored.size(), QSize(64, 48));
  keep(home.filePath("wrap2.png"), "randomizer_wrap_mirrored.png");
  // The square spans about x 10 to 54 and y 2 to 46 of the 64 x 48
  // picture: (16, 20) lies in its left third, (28, 20) in its middle one,
  // each inside one checker cell.
  const QColor left = plain.pixelColor(16, 20), leftMirrored = mirrored.pixelColor(16, 20);
  EXPECT_TRUE(red(left) || blue(left)) << left.name().toStdString();
  EXPECT_TRUE(red(left) ? blue(leftMirrored) : red(leftMirrored))
      << left.name().toStdString() << " " << leftMirrored.name().toStdString();
  const QColor middle = plain.pixelColor(28, 20), middleMirrored = mirrored.pixelColor(28, 20);
  EXPECT_TRUE(red(middle) || blue(middle)) << middle.name().toStdString();
  EXPECT_EQ(red(middle), red(middleMirrored)) << middleMirrored.name().toStdString();
}

}  // namespace
