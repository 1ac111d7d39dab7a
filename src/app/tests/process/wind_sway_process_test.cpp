// A headless render of a scene with wind at two times of its timeline: the
// node kept for wind animation sways between them, the rest of the image
// stays as it was.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstdlib>

#include "free_ports.h"
#include "pellorn_process.h"

namespace {
namespace wind_sway_process {

// Seen from 20 above, looking down: a green box 4 tall kept for wind
// animation on the left, a flat red tile on the right, the white sky
// around them.
constexpr char kWindScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "green_brdf", "params": {"color": {"color": [0.02, 0.8, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "green", "params": {"brdf": {"plugin": "green_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "box_mesh", "params": {"vertices": {"vectors": [[-5, -1, 0], [-3, -1, 0], [-5, 1, 0], [-3, 1, 0], [-5, -1, 4], [-3, -1, 4], [-5, 1, 4], [-3, 1, 4]]},
  "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
{"type": "Node", "name": "tree", "params": {"geometry": {"plugin": "box_mesh"}, "material": {"plugin": "green"}, "user_attributes": "tirsel_fast_morph_mesh=2"}},
{"type": "GeomStaticMesh", "name": "tile_mesh", "params": {"vertices": {"vectors": [[4, -1, 0], [6, -1, 0], [6, 1, 0], [4, 1, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "tile", "params": {"geometry": {"plugin": "tile_mesh"}, "material": {"plugin": "red"}}}
]}
)";

// Its configuration: the wind on, blowing along x, and a timeline of three
// seconds (one view held through a transition) at ten frames a second.
constexpr char kWindConfig[] = R"({
"root_filename": "wind.klscene",
"options": {"enable_wind_animation": true, "wind_angle": 1.5707964, "wind_magnitude_for_vegetation": 10},
"cameras": [
 {"name": "Above", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]},
 {"name": "Still above", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]}
],
"animation_fps": 10,
"animation_tracks": [
 {"track_on": true, "track_items": [{"type": "scene", "duration": 0, "trim_left": 0, "trim_right": 0}]},
 {"track_on": true, "track_items": [
  {"type": "camera", "cam_name": "Above", "duration": 0, "trim_left": 0, "trim_right": 0},
  {"type": "transition", "interpolation": "linear", "duration": 3, "trim_left": 0, "trim_right": 0},
  {"type": "camera", "cam_name": "Still above", "duration": 0, "trim_left": 0, "trim_right": 0}
 ]},
 {"track_on": true, "track_items": [{"type": "sun", "duration": 0, "trim_left": 0, "trim_right": 0, "sun_keys": []}]}
],
"version": 12
}
)";

constexpr int kSwaySize = 64;

// The largest difference of a channel between the pixels at (x, y).
int difference(const QImage& a, const QImage& b, int x, int y) {
  const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
  return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
}

class WindSwayRender : public PellornProcess {};

TEST_F(WindSwayRender, TheSwayingNodeMovesBetweenTwoTimesAndNothingElseDoes) {
  for (const auto& [name, text] : {std::pair{"wind.klscene", kWindScene}, std::pair{"wind.pellorn", kWindConfig}}) {
    QFile file(home.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("wind.pellorn"),
                 "-outputFile", home.filePath("sway.png"), QStringLiteral("-outputWidth=%1").arg(kSwaySize),
                 QStringLiteral("-outputHeight=%1").arg(kSwaySize), "-samples=8", "-frameRange=0,30"},
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  const QImage first(home.filePath("sway.00000.png"));
  const QImage last(home.filePath("sway.00030.png"));
  ASSERT_EQ(first.size(), QSize(kSwaySize, kSwaySize)) << out.toStdString();
  ASSERT_EQ(last.size(), QSize(kSwaySize, kSwaySize));
  // The box stands left of the centre and sways along x within the left
  // 36 columns, where the sky and the box change places; right of them
  // the tile and the sky stay, but for the samples' noise along the
  // tile's edges.
  int swayed = 0, changedElsewhere = 0;
  double elsewhere = 0.0;
  for (int y = 0; y < kSwaySize; ++y) {
    for (int x = 0; x < kSwaySize; ++x) {
      const int d = difference(first, last, x, y);
      if (x < 36) {
        swayed += d > 100;
      } else {
        changedElsewhere += d > 100;
        elsewhere += d;
      }
    }
  }
  EXPECT_GE(swayed, 8) << out.toStdString();
  EXPECT_EQ(changedElsewhere, 0);
  EXPECT_LT(elsewhere / ((kSwaySize - 36) * kSwaySize), 1.0);
  // Both show the tile and the box.
  for (const QImage* image : {&first, &last}) {
    const QRgb tile = image->pixel(48, kSwaySize / 2);
    EXPECT_GT(qRed(tile), 2 * qGreen(tile));
  }
}

}  // namespace wind_sway_process
}  // namespace
