// A bitmap file of a gamma ("color_space" 1) is read with its buffer's
// "gamma" as the exponent's inverse, as a material's texture slot reads
// it: a file of grey 128 with "gamma" 0.5 shows the light of a linear
// file of grey 64 (0.5 squared), two squares side by side alike.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "console_render.h"

namespace {

class BitmapGammaRender : public console_test::ConsoleRender {
 protected:
  BitmapGammaRender() : ConsoleRender(33100) {}

  struct GammaSide {
    int grey;
    int colorSpace;
    float gamma;
  };

  // The picture of the two squares, left and right.
  QImage render(const GammaSide& left, const GammaSide& right) {
    const auto file = [this](int grey) {
      QImage image(4, 4, QImage::Format_RGB32);
      image.fill(QColor(grey, grey, grey));
      const QString path = home.filePath(QString("grey%1.png").arg(grey));
      EXPECT_TRUE(image.save(path));
      return path;
    };
    const auto buffer = [&](const char* name, const GammaSide& side) {
      return QString(R"({"type": "BitmapBuffer", "name": "%1", "params": {"file": "%2", "color_space": %3, "gamma": %4}},)")
          .arg(name, file(side.grey))
          .arg(side.colorSpace)
          .arg(side.gamma);
    };
    const QString scene = home.filePath("gammas.klscene");
    writeText(scene, (QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 4}},
)") + buffer("left_file", left) + buffer("right_file", right) + R"(
{"type": "TexBitmap", "name": "left_bitmap", "params": {"bitmap": {"plugin": "left_file"}}},
{"type": "TexBitmap", "name": "right_bitmap", "params": {"bitmap": {"plugin": "right_file"}}},
{"type": "BRDFKeloMtl", "name": "left_brdf", "params": {"diffuse": {"plugin": "left_bitmap"}}},
{"type": "MtlSingleBRDF", "name": "left_mtl", "params": {"brdf": {"plugin": "left_brdf"}}},
{"type": "BRDFKeloMtl", "name": "right_brdf", "params": {"diffuse": {"plugin": "right_bitmap"}}},
{"type": "MtlSingleBRDF", "name": "right_mtl", "params": {"brdf": {"plugin": "right_brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [1,1,0], [-1,1,0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
  "map_channels": {"list": [{"list": [1, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "left", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "left_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, -1.2,0,0]}}},
{"type": "Node", "name": "right", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "right_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 1.2,0,0]}}}]})")
                         .toUtf8());
    const QString image = home.filePath("gammas.png");
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    return QImage(image);
  }
  // The squares' middles: about x 18 and 46 of the 64 x 48 picture.
  static std::pair<int, int> greys(const QImage& image) {
    return {image.pixelColor(18, 24).green(), image.pixelColor(46, 24).green()};
  }
};

TEST_F(BitmapGammaRender, AGammaFileShowsTheLightOfItsLinearTwin) {
  const QImage same = render({128, 1, 0.5f}, {64, 0, 1.0f});
  ASSERT_EQ(same.size(), QSize(64, 48));
  keep(home.filePath("gammas.png"), "bitmap_gammas.png");
  const auto [gamma, linear] = greys(same);
  EXPECT_GT(linear, 20) << "the squares are lit";
  EXPECT_NEAR(gamma, linear, 4);

  // The same gamma on a linear file changes nothing.
  const QImage kept = render({128, 0, 0.5f}, {128, 0, 1.0f});
  ASSERT_EQ(kept.size(), QSize(64, 48));
  const auto [ignored, plain] = greys(kept);
  EXPECT_NEAR(ignored, plain, 4);
  EXPECT_GT(plain, linear + 10);
}

}  // namespace
