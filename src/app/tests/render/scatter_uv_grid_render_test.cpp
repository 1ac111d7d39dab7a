// The user's road for a UV-grid scatter: a scene file whose scatter plug-in
// places red copies on a grey ground by a grid over the ground's planar
// coordinates, rendered headless by the console program. A spacing the
// settings' bounds would refuse is taken at its minimum; a grid cut at the
// limit says how many copies its pattern asked for and how many it placed.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "headless_scene_render.h"

namespace {

class ScatterUvGridRender : public HeadlessSceneRender {
 protected:
  // Copies of a small red box by a grid of `spacing` over a 10 x 10 ground
  // seen from above, at most `limit` of them.
  static QByteArray scene(const QString& spacing, int limit) {
    return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 12.0]}, "fov": 1.2}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.05, 0.05]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-5.0, -5.0, 0.0], [5.0, -5.0, 0.0], [5.0, 5.0, 0.0], [-5.0, 5.0, 0.0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-0.2, -0.2, 0.0], [0.2, -0.2, 0.0], [-0.2, 0.2, 0.0], [0.2, 0.2, 0.0], [-0.2, -0.2, 0.8], [0.2, -0.2, 0.8], [-0.2, 0.2, 0.8], [0.2, 0.2, 0.8]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "Node", "name": "stone", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "red"}, "visible": 0, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30.0]}}},
{"type": "GeomScatter", "name": "stones", "params": {"targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "scatter_type": 1, "seed": 5, "surface_scatter_mode": 1, "surface_map_planar": 1, "surface_map_lock_v": 1, "surface_map_spacing_u": %1, "surface_map_spacing_v": %1, "instance_count_limit": %2}},
{"type": "GeomInstancer", "name": "stonesInstancer", "params": {"instances_generator": {"plugin": "stones"}}},
{"type": "Node", "name": "stonesNode", "params": {"geometry": {"plugin": "stonesInstancer"}}}
]}
)")
        .arg(spacing)
        .arg(limit)
        .toUtf8();
  }
  QByteArray debugLog() const {
    QFile file(settingsFolder() + "/debug_log.txt");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static int redPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += c.red() > c.green() + 40;
      }
    return n;
  }
};

// Each spacing a scene may hold: those below the minimum (zero, negative,
// far too small) all ask for the minimum's grid; a spacing the limit cuts
// asks for its grid; one the limit holds says nothing of a cut.
TEST_F(ScatterUvGridRender, ACutGridLogsTheCopiesItsPatternAskedForAndPlaced) {
  // The ground's planar coordinates span 1 x 1: at the minimum spacing
  // 0.0001 the grid has 10,001 points a side, at 0.01 101. The last row
  // and column wrap past the tile's end, off the ground, so an uncut grid
  // places 100 a side at 0.01; at the minimum 10,000 a side and the 6,389
  // points of the last column that the rounding of the grid's
  // single-precision walk keeps on the ground (as a generation that
  // places every point counts them).
  const struct {
    const char* spacing;
    qint64 asked;  // 0: not cut
  } cases[] = {
      {"0", 10000LL * 10000 + 6389}, {"-3", 10000LL * 10000 + 6389}, {"1e-7", 10000LL * 10000 + 6389},
      {"0.01", 100 * 100},           {"0.1", 0},
  };
  const QRegularExpression cut(
      R"re(Scatter "stonesNode": (\d+) instances asked for, 500 placed: at most 500 are placed \(ceiling 2000000\)\.)re");
  for (const auto& c : cases) {
    QFile::remove(settingsFolder() + "/debug_log.txt");
    const QImage image = rendered(scene(c.spacing, 500), 1, 48);
    ASSERT_FALSE(image.isNull()) << c.spacing;
    EXPECT_GT(redPixels(image), 0) << c.spacing;
    const QString log = QString::fromUtf8(debugLog());
    const QRegularExpressionMatch said = cut.match(log);
    if (c.asked > 0) {
      ASSERT_TRUE(said.hasMatch()) << c.spacing << "\n" << log.toStdString();
      EXPECT_EQ(log.count(cut), 1) << c.spacing;
      EXPECT_EQ(said.captured(1).toLongLong(), c.asked) << c.spacing;
      EXPECT_TRUE(log.contains("Scatter \"stonesNode\": 500 of 500 generated instances placed.")) << c.spacing;
    } else {
      EXPECT_FALSE(log.contains("instances asked for")) << c.spacing << "\n" << log.toStdString();
      EXPECT_TRUE(log.contains("Scatter \"stonesNode\": 100 of 100 generated instances placed.")) << log.toStdString();
    }
  }
}

}  // namespace
