// Headless renders through the scene's scattering fog: a density its graph
// shapes with a noise, and the light of several lights scattered at once.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>

#include "headless_scene_render.h"

namespace {

constexpr int kFogSize = 64;
constexpr int kBlock = 8;

// A camera at (0, 0, 10) looking down -z at a wall of material `wall` at
// z = 0 filling the view, in the scene's fog "fog"; `plugins` adds the
// fog, its textures and the lights.
QByteArray foggedWall(const QString& wall, const QString& plugins) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.9}},
{"type": "BRDFDiffuse", "name": "wall_brdf", "params": {"color": {"color": [%1]}}},
{"type": "MtlSingleBRDF", "name": "wall_mtl", "params": {"brdf": {"plugin": "wall_brdf"}}},
{"type": "GeomStaticMesh", "name": "wall_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "wall", "params": {"geometry": {"plugin": "wall_mesh"}, "material": {"plugin": "wall_mtl"}}},
{"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
%2
]}
)")
      .arg(wall, plugins)
      .toUtf8();
}

// The mean of channel `channel` (0 red, 1 green) over each kBlock square
// of the image, row after row.
std::array<double, (kFogSize / kBlock) * (kFogSize / kBlock)> blockMeans(const QImage& image, int channel) {
  std::array<double, (kFogSize / kBlock) * (kFogSize / kBlock)> means{};
  for (int y = 0; y < kFogSize; ++y) {
    for (int x = 0; x < kFogSize; ++x) {
      const QRgb p = image.pixel(x, y);
      means[static_cast<size_t>((y / kBlock) * (kFogSize / kBlock) + x / kBlock)] +=
          (channel == 0 ? qRed(p) : qGreen(p)) / double(kBlock * kBlock);
    }
  }
  return means;
}

class ScatteringFog : public HeadlessSceneRender {
 protected:
};

// A grey wall lit by a white dome through a fog whose density is a noise
// over world space in cells three units wide, sharpened to black and
// white: the wall shows through in patches. The same fog of the noise's
// mean density everywhere veils it evenly.
TEST_F(ScatteringFog, ANoiseInTheDensityGraphMakesTheFogPatchy) {
  const auto spread = [&](const QString& density) {
    const QString plugins = density + QStringLiteral(R"(,
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0.8, 0.8, 0.8]}, "distance": 2,
  "height": 100, "max_steps": 20, "step_size": 0.5, "affect_gi": 0, "density_tex": {"plugin": "density"}}})");
    const QImage image = rendered(foggedWall("0.6, 0.6, 0.6", plugins), 4, kFogSize);
    EXPECT_EQ(image.size(), QSize(kFogSize, kFogSize));
    const auto means = blockMeans(image, 1);
    const auto [least, most] = std::minmax_element(means.begin(), means.end());
    return *most - *least;
  };
  const double patchy = spread(QStringLiteral(
      R"({"type": "TexNoiseMax", "name": "density", "params": {"size": 3, "low": 0.45, "high": 0.55, "color1": {"acolor": [1, 1, 1, 1]}, "color2": {"acolor": [0, 0, 0, 1]}}})"));
  const double even = spread(
      QStringLiteral(R"({"type": "TexAColor", "name": "density", "params": {"texture": {"acolor": [0.5, 0.5, 0.5, 1]}}})"));
  EXPECT_GT(patchy, 30) << "even fog " << even;
  EXPECT_GT(patchy, 3 * even);
}

// A red lamp on the left and a green one on the right in a fog before a
// black wall: the fog glows red on the left and green on the right, each
// step of its march lit by both.
TEST_F(ScatteringFog, TwoLightsBothLightTheFog) {
  const QString plugins = QStringLiteral(R"(
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [1, 1, 1]}, "distance": 10,
  "height": 100, "max_steps": 10, "step_size": 1, "affect_gi": 0}},
{"type": "LightOmni", "name": "red", "params": {"color": {"color": [1, 0, 0]}, "intensity": 30, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -3, 0, 5]}}},
{"type": "LightOmni", "name": "green", "params": {"color": {"color": [0, 1, 0]}, "intensity": 30, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 5]}}})");
  const QImage image = rendered(foggedWall("0, 0, 0", plugins), 4, kFogSize);
  ASSERT_EQ(image.size(), QSize(kFogSize, kFogSize));
  const auto red = blockMeans(image, 0), green = blockMeans(image, 1);
  // The middle rows' outer blocks, and the blocks at the middle.
  constexpr int kRow = (kFogSize / kBlock) * (kFogSize / kBlock / 2);
  constexpr int kLast = kFogSize / kBlock - 1;
  EXPECT_GT(red[kRow], green[kRow] + 60) << "left";
  EXPECT_GT(green[kRow + kLast], red[kRow + kLast] + 60) << "right";
  EXPECT_GT(red[kRow + kLast], 20) << "the red lamp lights the fog on the right too";
  EXPECT_GT(green[kRow], 20) << "the green lamp lights the fog on the left too";
}

// A glowing fog bounded by a mesh gizmo: a cube three units wide whose
// gizmo places it four units in front of a black wall. The fog glows
// where the camera looks through the cube and nowhere else; the same fog
// without its gizmo glows over the whole view.
TEST_F(ScatteringFog, AMeshGizmoLimitsTheFogToItsInside) {
  const auto fogIn = [&](const QString& gizmos, const QString& gizmoPlugins) {
    const QString plugins = gizmoPlugins + QStringLiteral(R"(
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0, 0, 0]},
  "emission": {"color": [1, 1, 1]}, "distance": 2, "max_steps": 20, "step_size": 0.5, "affect_gi": 0%1}})")
                                .arg(gizmos);
    const QImage image = rendered(foggedWall("0, 0, 0", plugins), 2, kFogSize);
    EXPECT_EQ(image.size(), QSize(kFogSize, kFogSize));
    return blockMeans(image, 1);
  };
  const QString cube = QStringLiteral(R"(
{"type": "GeomStaticMesh", "name": "cube", "params": {"vertices": {"vectors": [[-1.5, -1.5, -1.5], [1.5, -1.5, -1.5],
  [-1.5, 1.5, -1.5], [1.5, 1.5, -1.5], [-1.5, -1.5, 1.5], [1.5, -1.5, 1.5], [-1.5, 1.5, 1.5], [1.5, 1.5, 1.5]]},
  "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "EnvFogMeshGizmo", "name": "cube_gizmo", "params": {"geometry": {"plugin": "cube"},
  "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}}},)");
  const auto bounded = fogIn(QStringLiteral(R"(, "gizmos": {"plugins": ["cube_gizmo"]})"), cube);
  const auto unbounded = fogIn(QString(), QString());
  constexpr int kAcross = kFogSize / kBlock;
  // The four blocks at the middle look through the cube; the corner blocks
  // pass beside it.
  for (const int b : {3 * kAcross + 3, 3 * kAcross + 4, 4 * kAcross + 3, 4 * kAcross + 4}) {
    EXPECT_GT(bounded[static_cast<size_t>(b)], 120) << "block " << b;
  }
  for (const int b : {0, kAcross - 1, kAcross * (kAcross - 1), kAcross * kAcross - 1}) {
    EXPECT_LT(bounded[static_cast<size_t>(b)], 2) << "block " << b;
    EXPECT_GT(unbounded[static_cast<size_t>(b)], 120) << "block " << b;
  }
}

}  // namespace
