#pragma once
// Two lit squares side by side, each coloured by a texture of its own, and
// the grey files those textures read: the scene texture tests compare the
// two squares' middles in a 64 x 48 picture.

#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <utility>

#include <gtest/gtest.h>

namespace console_test {

// A 4 x 4 PNG of one grey in `home`.
inline QString greyFile(const QTemporaryDir& home, int grey) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(QColor(grey, grey, grey));
  const QString path = home.filePath(QString("grey%1.png").arg(grey));
  EXPECT_TRUE(image.save(path));
  return path;
}

// The scene: `textures` are plug-in entries (each ending in a comma) that
// define the plug-ins named `left` and `right`, which colour the squares.
inline QString greySquaresScene(const QString& textures, const char* left, const char* right,
                                float lightIntensity) {
  return QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": %4}},
%1
{"type": "BRDFKeloMtl", "name": "left_brdf", "params": {"diffuse": {"plugin": "%2"}}},
{"type": "MtlSingleBRDF", "name": "left_mtl", "params": {"brdf": {"plugin": "left_brdf"}}},
{"type": "BRDFKeloMtl", "name": "right_brdf", "params": {"diffuse": {"plugin": "%3"}}},
{"type": "MtlSingleBRDF", "name": "right_mtl", "params": {"brdf": {"plugin": "right_brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [1,1,0], [-1,1,0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
  "map_channels": {"list": [{"list": [1, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "left", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "left_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, -1.2,0,0]}}},
{"type": "Node", "name": "right", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "right_mtl"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 1.2,0,0]}}}]})")
      .arg(textures, left, right)
      .arg(lightIntensity);
}

// The green of the squares' middles, about x 18 and 46 of the picture.
inline std::pair<int, int> squareGreys(const QImage& image) {
  return {image.pixelColor(18, 24).green(), image.pixelColor(46, 24).green()};
}

}  // namespace console_test
