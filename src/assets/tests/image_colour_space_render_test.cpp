// Image nodes read their files in the colour space their file's
// "__colorspace__" names: two squares side by side, each coloured by an
// image node, one reading an sRGB-encoded file of grey 188 as
// "srgb_texture", the other a file of grey 128 (the same light, linear) as
// "lin_srgb", look the same; the linear file read as "srgb_texture" is
// darker than read as "lin_srgb".
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdlib>

#include "console_render.h"

namespace {

class ImageColourSpaceRender : public console_test::ConsoleRender {
 protected:
  ImageColourSpaceRender() : ConsoleRender(33130) {}

  struct ImageSide {
    int grey;
    const char* space;
  };

  // The picture of the two squares, left and right.
  QImage render(const ImageSide& left, const ImageSide& right) {
    const auto file = [this](int grey) {
      QImage image(4, 4, QImage::Format_RGB32);
      image.fill(QColor(grey, grey, grey));
      const QString path = home.filePath(QString("grey%1.png").arg(grey));
      EXPECT_TRUE(image.save(path));
      return path;
    };
    const QString scene = home.filePath("spaces.klscene");
    writeText(scene, QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 2}},
{"type": "ND_image_color3", "name": "left_image", "params": {"file": "%1", "file__colorspace__": "%2"}},
{"type": "ND_image_color3", "name": "right_image", "params": {"file": "%3", "file__colorspace__": "%4"}},
{"type": "BRDFKeloMtl", "name": "left_brdf", "params": {"diffuse": {"plugin": "left_image"}}},
{"type": "MtlSingleBRDF", "name": "left_mtl", "params": {"brdf": {"plugin": "left_brdf"}}},
{"type": "BRDFKeloMtl", "name": "right_brdf", "params": {"diffuse": {"plugin": "right_image"}}},
{"type": "MtlSingleBRDF", "name": "right_mtl", "params": {"brdf": {"plugin": "right_brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [1,1,0], [-1,1,0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
  "map_channels": {"list": [{"list": [1, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "left", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "left_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, -1.2,0,0]}}},
{"type": "Node", "name": "right", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "right_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 1.2,0,0]}}}]})")
                                 .arg(file(left.grey), left.space, file(right.grey), right.space)
                                 .toUtf8());
    const QString image = home.filePath("spaces.png");
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    return QImage(image);
  }
};

TEST_F(ImageColourSpaceRender, AnSrgbAndALinearFileOfTheSameLightLookTheSame) {
  // Image nodes are unwrapped with the experimental features on.
  ASSERT_EQ(::setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1), 0);
  struct Unset {
    ~Unset() { ::unsetenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES"); }
  } unset;
  // The squares' middles: about x 18 and 46 of the 64 x 48 picture.
  const auto greys = [](const QImage& image) {
    return std::pair{image.pixelColor(18, 24).green(), image.pixelColor(46, 24).green()};
  };
  const QImage same = render({188, "srgb_texture"}, {128, "lin_srgb"});
  ASSERT_EQ(same.size(), QSize(64, 48));
  keep(home.filePath("spaces.png"), "image_colour_spaces.png");
  const auto [srgb, linear] = greys(same);
  EXPECT_GT(linear, 20) << "the squares are lit";
  EXPECT_NEAR(srgb, linear, 4);

  const QImage named = render({128, "srgb_texture"}, {128, "lin_srgb"});
  ASSERT_EQ(named.size(), QSize(64, 48));
  const auto [decoded, kept] = greys(named);
  EXPECT_GT(kept, decoded + 10) << "the linear file read as sRGB is darker";
}

}  // namespace
