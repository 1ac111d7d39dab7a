// Headless renders of lights with bodies of their own shapes: a disc's
// round body over its rectangle, a sphere's body and pool of light, the
// sun's disc in the sky and its light on the ground, a mesh light of
// unequal triangles lighting the floor evenly.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>

#include "headless_scene_render.h"

namespace {

constexpr int kShapesSize = 64;

// A grey floor at z = 0 under a camera at `camera` (its transform's twelve
// numbers) and the plug-ins of `lights`, with no environment light.
QByteArray floorScene(const QString& camera, const QString& lights) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [%1]}, "fov": 0.9}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "grey"}}},
%2
]}
)")
      .arg(camera, lights)
      .toUtf8();
}

// Straight down onto the floor from 10 above it.
const QString kLookingDown = QStringLiteral("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10");
// Straight up (+y, the scene's up) from just above the floor.
const QString kLookingUp = QStringLiteral("1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0");

class LightShapes : public HeadlessSceneRender {
 protected:
  QImage rendered(const QByteArray& scene, int samples) const {
    return HeadlessSceneRender::rendered(scene, samples, kShapesSize);
  }
};

// The red of the image at (x, y).
int red(const QImage& image, int x, int y) { return qRed(image.pixel(x, y)); }

// A double-sided disc light 5 above the floor, seen from above: inside its
// circle it shows its light, in its rectangle's corners the floor it lights
// shows through, where the same light as a square shows its body.
TEST_F(LightShapes, ADiscShowsItsCircleAndPassesRaysAtItsRectanglesCorners) {
  const auto lamp = [](bool disc) {
    return QStringLiteral(R"({"type": "LightRectangle", "name": "lamp", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5]}, "intensity": 2, "u_size": 2, "v_size": 2, "doubleSided": true, "is_disc": %1}})")
        .arg(disc ? "true" : "false");
  };
  const QImage disc = rendered(floorScene(kLookingDown, lamp(true)), 8);
  const QImage square = rendered(floorScene(kLookingDown, lamp(false)), 8);
  ASSERT_EQ(disc.size(), QSize(kShapesSize, kShapesSize));
  ASSERT_EQ(square.size(), QSize(kShapesSize, kShapesSize));
  // The lamp spans about 83% of the image across its middle.
  EXPECT_EQ(red(disc, 32, 32), 255);
  EXPECT_EQ(red(square, 32, 32), 255);
  for (const auto& [x, y] : {std::pair{9, 9}, {54, 9}, {9, 54}, {54, 54}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    EXPECT_EQ(red(square, x, y), 255);
    // The floor there, lit by the disc: neither its light nor a black body.
    EXPECT_GT(red(disc, x, y), 40);
    EXPECT_LT(red(disc, x, y), 160);
  }
}

// A sphere light of radius 1 above the floor's right half shows its body
// and lights the floor under it more than the floor far from it.
TEST_F(LightShapes, ASphereShowsItsBodyAndLightsTheFloorBelowIt) {
  const QImage image = rendered(
      floorScene(kLookingDown,
                 R"({"type": "LightSphere", "name": "lamp", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 2]}, "intensity": 2, "radius": 1}})"),
      8);
  ASSERT_EQ(image.size(), QSize(kShapesSize, kShapesSize));
  // (2, 0, 2) seen from (0, 0, 10): 2 / (8 tan 0.45) of the half width right.
  EXPECT_EQ(red(image, 46, 32), 255);
  const int near = red(image, 46, 50), far = red(image, 3, 32);
  EXPECT_GT(far, 0);
  EXPECT_GT(near, 2 * far);
}

// A sun of twenty times the sun's size straight overhead: looking up, its
// disc is in the middle of the sky, gone when it is invisible; looking
// down, it lights the floor either way.
TEST_F(LightShapes, TheSunsDiscShowsInTheSkyAndItsLightOnTheFloor) {
  const auto sun = [](bool invisible) {
    return QStringLiteral(R"({"type": "SunLight", "name": "sun", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0]}, "size_multiplier": 20, "up_vector": {"vector": [0, 1, 0]}, "invisible": %1}})")
        .arg(invisible ? "true" : "false");
  };
  const QImage sky = rendered(floorScene(kLookingUp, sun(false)), 2);
  const QImage hidden = rendered(floorScene(kLookingUp, sun(true)), 2);
  ASSERT_EQ(sky.size(), QSize(kShapesSize, kShapesSize));
  ASSERT_EQ(hidden.size(), QSize(kShapesSize, kShapesSize));
  EXPECT_EQ(red(sky, 32, 32), 255);
  EXPECT_LT(red(sky, 1, 1), red(sky, 32, 32)) << "the disc is not the whole sky";
  EXPECT_LT(red(hidden, 32, 32), 10);
  for (const bool invisible : {false, true}) {
    SCOPED_TRACE(invisible);
    const QImage ground = rendered(floorScene(kLookingDown, sun(invisible)), 2);
    ASSERT_EQ(ground.size(), QSize(kShapesSize, kShapesSize));
    EXPECT_GT(red(ground, 32, 32), 40);
  }
}

// A mesh light 3 above the floor, a 2 x 2 square facing down cut into a
// sliver of area 0.02 and two triangles of about 2, lights the floor below
// it evenly: its samples fall on its triangles by their areas. Picked
// uniformly, a third of them would fall on the sliver and carry almost
// nothing, the others half again as much: a speckled floor at a few
// samples.
TEST_F(LightShapes, AMeshLightOfUnequalTrianglesLightsTheFloorEvenly) {
  const QString light = QStringLiteral(R"({"type": "GeomStaticMesh", "name": "glow_mesh", "params": {"vertices": {"vectors": [[-1, -1, 3], [1, -1, 3], [1, 1, 3], [-1, 1, 3], [-1, -0.98, 3]]}, "faces": {"ints": [0, 4, 1, 4, 2, 1, 4, 3, 2]}}},
{"type": "LightMesh", "name": "glow", "params": {"geometry": {"plugin": "glow_mesh"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "intensity": 4}})");
  // From just below the light, looking down at the floor under it.
  const QImage image = rendered(floorScene(QStringLiteral("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2.5"), light), 4);
  ASSERT_EQ(image.size(), QSize(kShapesSize, kShapesSize));
  double sum = 0, squares = 0;
  int count = 0;
  for (int y = kShapesSize / 4; y < 3 * kShapesSize / 4; ++y) {
    for (int x = kShapesSize / 4; x < 3 * kShapesSize / 4; ++x) {
      const double v = red(image, x, y);
      sum += v;
      squares += v * v;
      ++count;
    }
  }
  const double mean = sum / count, spread = std::sqrt(std::max(0.0, squares / count - mean * mean));
  EXPECT_GT(mean, 30) << "the light reaches the floor";
  EXPECT_LT(mean, 250);
  EXPECT_LT(spread, 0.06 * mean) << "mean " << mean;
}

// A lamp above a disc light, seen from under the disc: the disc's body
// shadows the lamp's light on the floor as a circle, so the floor under its
// rectangle's corners stays lit, where a square body of the same size
// shadows them too.
TEST_F(LightShapes, ADiscLightsBodyCastsARoundShadow) {
  const auto scene = [](bool disc) {
    return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1]}, "fov": 1.9}},
{"type": "BRDFDiffuse", "name": "floor_brdf", "params": {"color": {"color": [0.8, 0.8, 0.8]}}},
{"type": "MtlSingleBRDF", "name": "floor", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-10, -10, 0], [10, -10, 0], [10, 10, 0], [-10, 10, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor_node", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor"}}},
{"type": "LightOmni", "name": "lamp", "params": {"intensity": 50, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3]}}},
{"type": "LightRectangle", "name": "disc", "params": {"intensity": 0.001, "is_disc": %1, "u_size": 0.8, "v_size": 0.8, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1.5]}}}
]}
)")
        .arg(disc ? "true" : "false")
        .toUtf8();
  };
  const QImage disc = rendered(scene(true), 16);
  const QImage square = rendered(scene(false), 16);
  ASSERT_EQ(disc.size(), QSize(kShapesSize, kShapesSize));
  ASSERT_EQ(square.size(), QSize(kShapesSize, kShapesSize));
  EXPECT_LT(red(disc, 32, 32), 10);
  EXPECT_LT(red(square, 32, 32), 10);
  for (const auto& [x, y] : {std::pair{1, 1}, {62, 1}, {1, 62}, {62, 62}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    EXPECT_GT(red(disc, x, y), 100);
    EXPECT_LT(red(square, x, y), 10);
  }
}

}  // namespace
