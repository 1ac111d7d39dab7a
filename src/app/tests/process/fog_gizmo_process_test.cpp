// Headless renders of a scattering fog inside a mesh gizmo: a mesh file
// as its geometry bounds the fog as a static mesh does; the lights it
// lists are the only ones its fog scatters, and its fade-out radius thins
// the fog towards its surface.

#include <gtest/gtest.h>

#include <QImage>

#include <array>

#include "headless_scene_render.h"
#include "proxy_mesh_files.h"

namespace {

constexpr int kGizmoFogSize = 64;
constexpr int kGizmoBlock = 8;
constexpr int kGizmoBlocksAcross = kGizmoFogSize / kGizmoBlock;

// The static mesh "cube", `width` units wide about its origin.
QString staticCube(double width) {
  const double h = width / 2;
  return QStringLiteral(R"({"type": "GeomStaticMesh", "name": "cube", "params": {"vertices": {"vectors": [[-%1, -%1, -%1], [%1, -%1, -%1],
  [-%1, %1, -%1], [%1, %1, -%1], [-%1, -%1, %1], [%1, -%1, %1], [-%1, %1, %1], [%1, %1, %1]]},
  "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},)")
      .arg(h);
}

// A camera at (0, 0, 10) looking down -z at a black wall at z = 0 filling
// the view, in the fog "fog" bounded by the gizmo "cube_gizmo": the
// geometry "cube" that `cube` makes at (0, 0, 4) with the gizmo
// parameters `gizmo`; `plugins` adds the fog and the lights.
QByteArray gizmoFoggedWall(const QString& cube, const QString& gizmo, const QString& plugins) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.9}},
{"type": "BRDFDiffuse", "name": "wall_brdf", "params": {"color": {"color": [0, 0, 0]}}},
{"type": "MtlSingleBRDF", "name": "wall_mtl", "params": {"brdf": {"plugin": "wall_brdf"}}},
{"type": "GeomStaticMesh", "name": "wall_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "wall", "params": {"geometry": {"plugin": "wall_mesh"}, "material": {"plugin": "wall_mtl"}}},
{"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
%1
{"type": "EnvFogMeshGizmo", "name": "cube_gizmo", "params": {"geometry": {"plugin": "cube"},
  "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}%2}},
%3
]}
)")
      .arg(cube, gizmo, plugins)
      .toUtf8();
}

// The mean of channel `channel` (0 red, 1 green, 2 blue) over each kGizmoBlock
// square of the image, row after row.
std::array<double, kGizmoBlocksAcross * kGizmoBlocksAcross> gizmoBlockMeans(const QImage& image, int channel) {
  std::array<double, kGizmoBlocksAcross * kGizmoBlocksAcross> means{};
  for (int y = 0; y < kGizmoFogSize; ++y) {
    for (int x = 0; x < kGizmoFogSize; ++x) {
      const QRgb p = image.pixel(x, y);
      means[static_cast<size_t>((y / kGizmoBlock) * kGizmoBlocksAcross + x / kGizmoBlock)] +=
          (channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p)) / double(kGizmoBlock * kGizmoBlock);
    }
  }
  return means;
}

class FogGizmoRender : public HeadlessSceneRender {
 protected:
};

// A red lamp on the left and a green one on the right, both inside a fog
// gizmo wider than the view, under a blue dome: listing one of them, the
// gizmo's fog glows in that lamp's colour alone, the other lamp and the
// dome's light passing through; listing none, it glows in all three; the
// dome in the list adds its light.
TEST_F(FogGizmoRender, AGizmoScattersOnlyTheLightsItLists) {
  const QString plugins = QStringLiteral(R"(
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [1, 1, 1]}, "distance": 10,
  "height": 100, "max_steps": 10, "step_size": 1, "affect_gi": 0, "gizmos": {"plugins": ["cube_gizmo"]}}},
{"type": "LightOmni", "name": "red", "params": {"color": {"color": [1, 0, 0]}, "intensity": 30, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -3, 0, 5]}}},
{"type": "LightOmni", "name": "green", "params": {"color": {"color": [0, 1, 0]}, "intensity": 30, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 5]}}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0, 0, 1, 1]}, "intensity": 4}})");
  struct LightCase {
    const char* lights;
    bool red, green, sky;
  };
  const LightCase cases[] = {
      {"", true, true, true},
      {R"(, "lights": {"plugins": ["red"]})", true, false, false},
      {R"(, "lights": {"plugins": ["green"]})", false, true, false},
      {R"(, "lights": {"plugins": ["green", "sky"]})", false, true, true},
  };
  // The middle row's outer blocks: next to each lamp.
  constexpr size_t kLeft = kGizmoBlocksAcross * (kGizmoBlocksAcross / 2);
  constexpr size_t kRight = kLeft + kGizmoBlocksAcross - 1;
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.lights);
    const QImage image = rendered(gizmoFoggedWall(staticCube(20), c.lights, plugins), 4, kGizmoFogSize);
    ASSERT_EQ(image.size(), QSize(kGizmoFogSize, kGizmoFogSize));
    const auto red = gizmoBlockMeans(image, 0), green = gizmoBlockMeans(image, 1), blue = gizmoBlockMeans(image, 2);
    if (c.red) {
      EXPECT_GT(red[kLeft], 60);
    } else {
      EXPECT_LT(red[kLeft], 3);
      EXPECT_LT(red[kRight], 3);
    }
    if (c.green) {
      EXPECT_GT(green[kRight], 60);
    } else {
      EXPECT_LT(green[kLeft], 3);
      EXPECT_LT(green[kRight], 3);
    }
    // The dome's light fills the view's middle, away from both lamps.
    constexpr size_t kMiddle = kLeft + kGizmoBlocksAcross / 2;
    if (c.sky) {
      EXPECT_GT(blue[kMiddle], 40);
    } else {
      EXPECT_LT(blue[kMiddle], 3);
    }
  }
}

// A glowing fog in a cube three units wide: with a fade-out radius of half
// its width the glow falls off towards the cube's silhouette, so that the
// blocks near its edge keep less of the middle's glow than without it.
TEST_F(FogGizmoRender, AFadeOutRadiusSoftensTheGizmosEdge) {
  const QString plugins = QStringLiteral(R"(
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0, 0, 0]},
  "emission": {"color": [6, 6, 6]}, "distance": 20, "max_steps": 30, "step_size": 0.2, "affect_gi": 0,
  "gizmos": {"plugins": ["cube_gizmo"]}}})");
  const auto edgeShare = [&](const QString& gizmo) {
    const QImage image = rendered(gizmoFoggedWall(staticCube(3), gizmo, plugins), 2, kGizmoFogSize);
    EXPECT_EQ(image.size(), QSize(kGizmoFogSize, kGizmoFogSize));
    const auto glow = gizmoBlockMeans(image, 1);
    // Block 2 of the middle row sees the cube near its silhouette; blocks 3
    // and 4 through its middle.
    constexpr size_t kRow = kGizmoBlocksAcross * (kGizmoBlocksAcross / 2);
    const double middle = (glow[kRow + 3] + glow[kRow + 4]) / 2;
    EXPECT_GT(middle, 40) << "the cube glows";
    return glow[kRow + 2] / middle;
  };
  const double sharp = edgeShare(QString());
  const double faded = edgeShare(QStringLiteral(R"(, "fade_out_radius": 1.5)"));
  EXPECT_LT(faded, sharp - 0.1) << "sharp " << sharp << ", faded " << faded;
}

// A glowing fog in a gizmo whose geometry is a mesh file of a box three
// units wide: it glows where the camera looks through the box and nowhere
// else, as in a static mesh of the same box; a file that cannot be read
// holds no fog.
TEST_F(FogGizmoRender, AMeshFileAsTheGizmosGeometryHoldsTheFog) {
  const QString plugins = QStringLiteral(R"(
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0, 0, 0]},
  "emission": {"color": [1, 1, 1]}, "distance": 2, "max_steps": 20, "step_size": 0.5, "affect_gi": 0,
  "gizmos": {"plugins": ["cube_gizmo"]}}})");
  const QString box = home.filePath("box.klmesh");
  ASSERT_EQ(proxy_test::writeBoxFile(box.toStdString(), {-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}), "");
  const auto glow = [&](const QString& cube) {
    const QImage image = rendered(gizmoFoggedWall(cube, QString(), plugins), 2, kGizmoFogSize);
    EXPECT_EQ(image.size(), QSize(kGizmoFogSize, kGizmoFogSize));
    return gizmoBlockMeans(image, 1);
  };
  const auto meshFile = [](const QString& file) {
    return QStringLiteral(R"({"type": "GeomMeshFile", "name": "cube", "params": {"file": "%1"}},)").arg(file);
  };
  const auto fromFile = glow(meshFile(box));
  const auto fromMesh = glow(staticCube(3));
  const auto unread = glow(meshFile(home.filePath("missing.klmesh")));
  constexpr size_t kAcross = kGizmoBlocksAcross;
  for (const size_t b : {3 * kAcross + 3, 3 * kAcross + 4, 4 * kAcross + 3, 4 * kAcross + 4}) {
    EXPECT_GT(fromFile[b], 120) << "block " << b;
    EXPECT_NEAR(fromFile[b], fromMesh[b], 12) << "block " << b;
    EXPECT_LT(unread[b], 2) << "block " << b;
  }
  for (const size_t b : {size_t{0}, kAcross - 1, kAcross * (kAcross - 1), kAcross * kAcross - 1}) {
    EXPECT_LT(fromFile[b], 2) << "block " << b;
  }
}

}  // namespace
