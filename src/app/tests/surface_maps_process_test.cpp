// Headless renders of surfaces whose maps shape the traced image: a card cut
// by a checker opacity bitmap, and a floor whose bump heights tilt it
// towards or away from a light.

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdlib>

#include "headless_scene_render.h"

namespace {

constexpr int kSize = 32;

// The scene's plug-ins after its units, a camera straight down from
// (0, 0, `height`) and a diffuse floor material "grey".
QByteArray sceneOf(float height, const QString& plugins) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": 0.5}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
%2
]}
)")
      .arg(static_cast<double>(height))
      .arg(plugins)
      .toUtf8();
}

// A square of side 2 `half` at height `z` facing up, with UVs from 0 to 1
// across it, of material `material`.
QString square(const QString& name, float half, float z, const QString& material) {
  return QStringLiteral(R"({"type": "GeomStaticMesh", "name": "%1_mesh", "params": {"vertices": {"vectors": [[-%2, -%2, %3], [%2, -%2, %3], [%2, %2, %3], [-%2, %2, %3]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "%1", "params": {"geometry": {"plugin": "%1_mesh"}, "material": {"plugin": "%4"}}})")
      .arg(name)
      .arg(static_cast<double>(half))
      .arg(static_cast<double>(z))
      .arg(material);
}

QString lamp(float x, float y, float z, float intensity) {
  return QStringLiteral(R"({"type": "LightOmni", "name": "lamp", "params": {"intensity": %4, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %1, %2, %3]}}})")
      .arg(static_cast<double>(x))
      .arg(static_cast<double>(y))
      .arg(static_cast<double>(z))
      .arg(static_cast<double>(intensity));
}

std::array<int, 3> colourAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

class SurfaceMaps : public HeadlessSceneRender {
 protected:
  SurfaceMaps() : HeadlessSceneRender(31460) {}
};

// A red card whose opacity is a black and white checker bitmap, over a grey
// floor: one diagonal of its squares shows the card, the other the floor.
TEST_F(SurfaceMaps, ACheckerOpacityBitmapCutsTheCardInSquares) {
  QImage checker(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) checker.setPixel(x, y, (x / 4 + y / 4) % 2 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  const QString file = home.filePath("checker.png");
  ASSERT_TRUE(checker.save(file));
  const QString plugins =
      QStringLiteral(R"({"type": "BitmapBuffer", "name": "checker_file", "params": {"color_space": 0, "file": "%1"}},
{"type": "TexBitmap", "name": "checker", "params": {"bitmap": {"plugin": "checker_file"}}},
{"type": "BRDFKeloMtl", "name": "card_brdf", "params": {"diffuse": {"acolor": [1, 0.1, 0.1, 1]}, "opacity": {"plugin": "checker"}}},
{"type": "MtlSingleBRDF", "name": "card", "params": {"brdf": {"plugin": "card_brdf"}}},
)")
          .arg(file) +
      square("floor", 20, 0, "grey") + ",\n" + square("card_node", 1, 2, "card") + ",\n" + lamp(0.1f, 0.1f, 6, 60);
  const QImage image = rendered(sceneOf(10, plugins), 8, kSize);
  ASSERT_EQ(image.size(), QSize(kSize, kSize));
  // The card spans the image's middle half: a pixel inside each square, one
  // diagonal first.
  const std::array<std::array<int, 2>, 4> squares{{{11, 11}, {20, 20}, {11, 20}, {20, 11}}};
  const auto red = [](const std::array<int, 3>& c) { return c[0] > 100 && c[0] > 2 * c[1]; };
  const auto grey = [](const std::array<int, 3>& c) { return c[1] > 40 && std::abs(c[0] - c[1]) < 20; };
  const bool firstOpaque = red(colourAt(image, squares[0][0], squares[0][1]));
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const std::array<int, 3> c = colourAt(image, squares[k][0], squares[k][1]);
    EXPECT_TRUE((k < 2) == firstOpaque ? red(c) : grey(c)) << c[0] << ", " << c[1] << ", " << c[2];
  }
}

// Bump heights rising along the floor's u and v (its +x and +y) tilt it
// towards -x and -y: a light off that way lights it more than the flat
// floor, one off the other way less.
TEST_F(SurfaceMaps, BumpHeightsTiltTheFloorTowardsOrAwayFromALight) {
  const auto centre = [&](bool bumped, float side) {
    const QString bump = bumped ? QStringLiteral(R"(, "bump_type": 0, "bump_amount": 4000, "bump_map": {"plugin": "ramp"})")
                                : QString();
    const QString plugins =
        QStringLiteral(R"({"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1}},
{"type": "TexUVW", "name": "ramp", "params": {"uvwgen": {"plugin": "floor_uvw"}}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0.5, 0.5, 0.5, 1]}%1}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
)")
            .arg(bump) +
        square("floor", 20, 0, "floor_mtl") + ",\n" + lamp(20 * side, 20 * side, 20, 2000);
    const QImage image = rendered(sceneOf(4, plugins), 4, kSize);
    EXPECT_EQ(image.size(), QSize(kSize, kSize));
    return colourAt(image, kSize / 2, kSize / 2)[1];
  };
  for (const float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    const int flat = centre(false, side), bumped = centre(true, side);
    ASSERT_GT(flat, 20);
    ASSERT_LT(flat, 235);
    if (side > 0) {
      EXPECT_LT(bumped, flat - 15);
    } else {
      EXPECT_GT(bumped, flat + 15);
    }
  }
}

}  // namespace
