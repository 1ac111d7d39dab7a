// A headless render of a scene file that includes another: the included
// file's geometry stands where its `KeloScene` plug-in places it, an
// include that takes over no nodes or is disabled places nothing, and the
// included file's material comes with it.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "free_ports.h"
#include "headless_scene_render.h"

namespace {
namespace included_scene_process {

constexpr int kIncludedSize = 32;

// A red 4 x 4 tile about the file's origin, in a file of its own.
constexpr char kTileFile[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "tile_mesh", "params": {"vertices": {"vectors": [[-2, -2, 0], [2, -2, 0], [2, 2, 0], [-2, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "tile", "params": {"geometry": {"plugin": "tile_mesh"}, "material": {"plugin": "red"}}}
]}
)";

// Seen from 10 above under a white sky: the tile file included 3.5 right of
// the centre with its nodes, again 3.5 left with its lights only, and 3.5
// up by a disabled plug-in.
constexpr char kMainFile[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "KeloScene", "name": "right", "params": {"filepath": "tile.klscene", "add_nodes": 1, "add_lights": 0,
  "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3.5, 0, 0]}}},
{"type": "KeloScene", "name": "left", "params": {"filepath": "tile.klscene", "add_nodes": 0, "add_lights": 1,
  "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -3.5, 0, 0]}}},
{"type": "KeloScene", "name": "off", "params": {"filepath": "tile.klscene", "add_nodes": 1, "disable": 1,
  "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3.5, 0]}}}
]}
)";

class IncludedSceneRender : public PellornProcess {};

TEST_F(IncludedSceneRender, TheIncludedFilesTileShowsWhereItsPluginPlacesIt) {
  for (const auto& [name, text] : {std::pair{"tile.klscene", kTileFile}, std::pair{"main.klscene", kMainFile}}) {
    QFile file(home.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("main.klscene"),
                 "-outputFile", home.filePath("included.png"), QStringLiteral("-outputWidth=%1").arg(kIncludedSize),
                 QStringLiteral("-outputHeight=%1").arg(kIncludedSize), "-samples=2"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  const QImage image(home.filePath("included.png"));
  ASSERT_EQ(image.size(), QSize(kIncludedSize, kIncludedSize)) << out.toStdString();
  const auto red = [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) > 2 * qGreen(p) + 20 && qRed(p) > 2 * qBlue(p) + 20;
  };
  const auto sky = [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
  };
  // The view is 2 x 10 tan 0.45 = 9.7 wide: the tile spans x = 1.5 to 5.5,
  // columns 21 to 34 of 32.
  constexpr int kRight = 27, kLeft = kIncludedSize - 1 - kRight;
  EXPECT_TRUE(red(kRight, kIncludedSize / 2)) << out.toStdString();
  EXPECT_TRUE(sky(kIncludedSize / 2, kIncludedSize / 2));
  // The include of lights alone and the disabled one placed no tile.
  EXPECT_TRUE(sky(kLeft, kIncludedSize / 2));
  EXPECT_TRUE(sky(kIncludedSize / 2, kIncludedSize - 1 - kRight));
}

}  // namespace included_scene_process
}  // namespace
