// Headless renders of scenes whose top-level structures are empty or not:
// the kernels skip tracing an empty structure, which must never change
// what a render shows beyond what a decal draws. A blue floor seen from above under a white sky,
// with and without a decal on it, and a decal alone.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "headless_scene_render.h"

namespace {
namespace top_level_content_process {

constexpr int kContentSize = 32;

constexpr char kFloor[] = R"(,
{"type": "GeomStaticMesh", "name": "quad", "params": {"vertices": {"vectors": [[-40, -40, 0], [40, -40, 0], [-40, 40, 0], [40, 40, 0]]}, "faces": {"ints": [0, 2, 1, 1, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "blue"}}})";

constexpr char kDecal[] = R"(,
{"type": "KeloDecal", "name": "sticker", "params": {"material": {"plugin": "red"}, "width": 4, "length": 4, "height": 1, "height_offset": 50,
  "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})";

class TopLevelContent : public HeadlessSceneRender {
 protected:
  QImage rendered(const QByteArray& scene) const { return HeadlessSceneRender::rendered(scene, 2, kContentSize); }
};

bool isSky(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool isFloor(QRgb p) { return qBlue(p) > 2 * qRed(p) + 20 && qBlue(p) > 2 * qGreen(p) + 20; }

// How many pixels of `image` pass `test`.
template <class Test>
int pixelsPassing(const QImage& image, Test test) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
  }
  return n;
}

TEST_F(TopLevelContent, AnEmptySceneStructureRendersTheSkyAndADecalChangesOnlyItsFootprintOnTheFloor) {
  const QImage floor = rendered(redBlueSceneOf(kFloor));
  const QImage decalled = rendered(redBlueSceneOf((std::string(kFloor) + kDecal).c_str()));
  const QImage decalOnly = rendered(redBlueSceneOf(kDecal));
  for (const QImage* image : {&floor, &decalled, &decalOnly}) ASSERT_EQ(image->size(), QSize(kContentSize, kContentSize));
  constexpr int kPixels = kContentSize * kContentSize;
  EXPECT_EQ(pixelsPassing(floor, isFloor), kPixels);
  // The decal's structure beside the scene's leaves the floor outside the
  // decal's footprint (4 of the view's 9.7 across, in its middle) the floor.
  int floorOutside = 0, outside = 0;
  for (int y = 0; y < kContentSize; ++y) {
    for (int x = 0; x < kContentSize; ++x) {
      if (std::abs(2 * x + 1 - kContentSize) <= 15 && std::abs(2 * y + 1 - kContentSize) <= 15) continue;
      ++outside;
      floorOutside += isFloor(decalled.pixel(x, y)) ? 1 : 0;
    }
  }
  EXPECT_EQ(floorOutside, outside);
  EXPECT_FALSE(isFloor(decalled.pixel(kContentSize / 2, kContentSize / 2)));
  // Nothing in the scene's structure: the camera sees the sky.
  EXPECT_EQ(pixelsPassing(decalOnly, isSky), kPixels);
}

}  // namespace top_level_content_process
}  // namespace
