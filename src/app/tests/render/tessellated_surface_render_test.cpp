// Headless renders of a displaced square: its tessellation traces many
// small triangles per source triangle, and each of them reads its texture
// coordinates from where it lies on its source triangle, so a checker over
// the square's UVs shows as it does on the plain square.

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdlib>

#include "headless_scene_render.h"

namespace {

constexpr int kTessellatedSize = 32;

// A square of side 4 facing a camera straight above it, UVs from 0 to 1
// across it and a checker of two cells per side on its colour; `geometry`
// is the square's mesh plug-in or the displaced mesh over it.
QByteArray checkerScene(const QString& geometry, const QString& extra) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 6]}, "fov": 0.5}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "TexChecker", "name": "checker", "params": {}},
{"type": "BRDFDiffuse", "name": "checker_brdf", "params": {"color_tex": {"plugin": "checker"}}},
{"type": "MtlSingleBRDF", "name": "checkered", "params": {"brdf": {"plugin": "checker_brdf"}}},
{"type": "GeomStaticMesh", "name": "square", "params": {"vertices": {"vectors": [[-2, -2, 0], [2, -2, 0], [2, 2, 0], [-2, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "TexFloat", "name": "flat", "params": {"input": 0.0}},
%2
{"type": "Node", "name": "node", "params": {"geometry": {"plugin": "%1"}, "material": {"plugin": "checkered"}}}
]}
)")
      .arg(geometry)
      .arg(extra)
      .toUtf8();
}

// The grey level at the middle of each quarter of the image, row by row.
std::array<int, 4> quarters(const QImage& image) {
  std::array<int, 4> grey{};
  for (int k = 0; k < 4; ++k) {
    const int near = kTessellatedSize / 4, far = 3 * kTessellatedSize / 4;
    const QRgb p = image.pixel(k % 2 == 0 ? near : far, k < 2 ? near : far);
    grey[static_cast<size_t>(k)] = qGray(p);
  }
  return grey;
}

class TessellatedSurfaceRender : public HeadlessSceneRender {
 protected:
};

TEST_F(TessellatedSurfaceRender, ADisplacedSquareShowsTheCheckerOfItsUVs) {
  const QImage plain = rendered(checkerScene("square", {}), 2, kTessellatedSize);
  // Displaced by nothing: the square stays flat but is traced as its
  // tessellation.
  const QImage displaced = rendered(
      checkerScene("lifted", R"({"type": "GeomDisplacedMesh", "name": "lifted", "params": {"mesh": {"plugin": "square"},
 "displacement_tex_float": {"plugin": "flat"}, "displacement_amount": 1, "displacement_shift": 0}},)"),
      2, kTessellatedSize);
  ASSERT_FALSE(plain.isNull());
  ASSERT_FALSE(displaced.isNull());
  const std::array<int, 4> expected = quarters(plain);
  // The checker's cells alternate: the diagonal quarters match, the
  // neighbouring ones differ.
  EXPECT_GT(std::abs(expected[0] - expected[1]), 60);
  EXPECT_GT(std::abs(expected[0] - expected[2]), 60);
  const std::array<int, 4> seen = quarters(displaced);
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(seen[k], expected[k], 12) << "quarter " << k;
}

}  // namespace
