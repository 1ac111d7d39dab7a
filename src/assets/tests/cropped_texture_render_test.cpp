// A scene file whose diffuse colour is a texture (a bitmap, a checker of
// two reds) through a channel generator that
// spreads the square's uv over -1 to 2 and crops the texture: the texture
// shows on the square's middle third only, and its no-uvw colour around
// it; uncropped, the texture repeats over all of it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <string>

#include "console_render.h"

namespace {

class CroppedTextureRender : public console_test::ConsoleRender {
 protected:
  // The picture of the square with its generator's crop flags `crop`, its
  // texture the parameters `texture` of the plug-in type `type`.
  QImage render(int crop, const QString& type, const QString& texture) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString file = home.filePath("red.png");
    EXPECT_TRUE(red.save(file));
    const QString scene = home.filePath(QString("cropped%1%2.klscene").arg(type).arg(crop));
    writeText(scene, QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 30}},
{"type": "BitmapBuffer", "name": "red_file", "params": {"color_space": 0, "file": "%1"}},
{"type": "UVWGenChannel", "name": "spread", "params": {"uvw_channel": 1, "crop_u": %2, "crop_v": %2,
  "uvw_transform": {"transform": [3,0,0, 0,3,0, 0,0,1, -1,-1,0]}}},
{"type": "%3", "name": "decal", "params": {%4"uvwgen": {"plugin": "spread"}, "nouvw_color": {"acolor": [0, 0, 1, 1]}}},
{"type": "BRDFKeloMtl", "name": "decal_brdf", "params": {"diffuse": {"plugin": "decal"}}},
{"type": "MtlSingleBRDF", "name": "decal_mtl", "params": {"brdf": {"plugin": "decal_brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-2,-2,0], [2,-2,0], [2,2,0], [-2,2,0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
  "map_channels": {"list": [{"list": [1, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "square", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "decal_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})")
                         .arg(file)
                         .arg(crop)
                         .arg(type, texture)
                         .toUtf8());
    const QString image = home.filePath(QString("cropped%1%2.png").arg(type).arg(crop));
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    return QImage(image);
  }
  static bool red(const QColor& c) { return c.red() > c.blue() + 60 && c.red() > c.green() + 60; }
  static bool blue(const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; }
};

TEST_F(CroppedTextureRender, ACroppedTextureShowsOnItsSquareOnly) {
  // The square spans about x 10 to 54 and y 2 to 46 of the 64 x 48
  // picture; its middle third about x 25 to 39 and y 17 to 31.
  struct Region {
    const char* what;
    int x, y;
    bool onTheTexturesSquare;
  };
  const Region regions[] = {{"middle", 32, 24, true},   {"left", 16, 24, false}, {"right", 48, 24, false},
                            {"top", 32, 8, false},      {"bottom", 32, 40, false}};
  struct Texture {
    const char* type;
    const char* params;
  };
  const Texture textures[] = {
      {"TexBitmap", R"("bitmap": {"plugin": "red_file"}, )"},
      {"TexChecker", R"("white_color": {"acolor": [1, 0, 0, 1]}, "black_color": {"acolor": [0.8, 0, 0, 1]}, )"},
  };
  for (const Texture& t : textures) {
    SCOPED_TRACE(t.type);
    const QImage cropped = render(1, t.type, t.params);
    ASSERT_EQ(cropped.size(), QSize(64, 48));
    keep(home.filePath(QString("cropped%1%2.png").arg(t.type).arg(1)),
         (std::string("cropped_") + t.type + ".png").c_str());
    const QImage tiled = render(0, t.type, t.params);
    ASSERT_EQ(tiled.size(), QSize(64, 48));
    for (const Region& r : regions) {
      SCOPED_TRACE(r.what);
      const QColor seen = cropped.pixelColor(r.x, r.y);
      EXPECT_TRUE(r.onTheTexturesSquare ? red(seen) : blue(seen)) << seen.name().toStdString();
      // Uncropped, the texture repeats everywhere on the square.
      EXPECT_TRUE(red(tiled.pixelColor(r.x, r.y))) << tiled.pixelColor(r.x, r.y).name().toStdString();
    }
  }
}

}  // namespace
