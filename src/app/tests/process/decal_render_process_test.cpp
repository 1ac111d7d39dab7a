// Headless renders of a scene file with a decal over a floor: the decal's
// material shows inside its box's footprint and nowhere else, unless the
// renderer options turn decals off or the decal is disabled.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cstdlib>

#include <string>

#include "headless_scene_render.h"

namespace {
namespace decal_render_process {

constexpr int kDecalSize = 32;

// A blue floor facing up seen from 10 above under a white sky; the view is
// about 9.7 wide, so a decal of 4 x 4 at the origin covers 13 pixels of 32.
QByteArray sceneWithDecal(const std::string& decalParams) {
  return redBlueSceneOf((R"(,
{"type": "GeomStaticMesh", "name": "quad", "params": {"vertices": {"vectors": [[-40, -40, 0], [40, -40, 0], [-40, 40, 0], [40, 40, 0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "blue"}}},
{"type": "KeloDecal", "name": "sticker", "params": {"material": {"plugin": "red"}, "width": 4, "length": 4, "height": 1, "height_offset": 50)" +
                         decalParams + "}}")
                            .c_str());
}

constexpr char kUpright[] = R"(, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]})";

bool isRed(QRgb p) { return qRed(p) > 2 * qBlue(p) + 20 && qRed(p) > 2 * qGreen(p) + 20; }
bool isBlue(QRgb p) { return qBlue(p) > 2 * qRed(p) + 20 && qBlue(p) > 2 * qGreen(p) + 20; }

// The image as letters, R red, B blue, . other, for a failure's message.
std::string picture(const QImage& image) {
  std::string s;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      s += isRed(p) ? 'R' : isBlue(p) ? 'B' : '.';
    }
    s += '\n';
  }
  return s;
}

class DecalRender : public HeadlessSceneRender {
 protected:
  // `scene` rendered with 2 samples, under a configuration file whose
  // renderer options are `options` (JSON members) when they are given.
  QImage renderedWith(const QByteArray& scene, const QString& options) {
    if (options.isEmpty()) return rendered(scene, 2, kDecalSize);
    const QString path = home.filePath(QStringLiteral("decal%1.klscene").arg(++files_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scene);
    file.close();
    const QString config = home.filePath(QStringLiteral("decal%1.pellorn").arg(files_));
    QFile configFile(config);
    EXPECT_TRUE(configFile.open(QIODevice::WriteOnly));
    configFile.write(
        QStringLiteral(R"({"root_filename": "%1", "options": {%2}, "version": 12})").arg(path, options).toUtf8());
    configFile.close();
    return renderedFile(config, 2, kDecalSize);
  }

 private:
  int files_ = 0;
};

TEST_F(DecalRender, TheDecalsColourShowsInsideItsFootprintUnlessDecalsAreOffOrItIsDisabled) {
  struct Case {
    const char* what;
    std::string decal;
    QString options;
    bool shows;
  };
  const Case cases[] = {
      {"upright", kUpright, {}, true},
      {"decals off in the renderer options", kUpright, R"("enable_decals": false)", false},
      {"the decal disabled", std::string(kUpright) + R"(, "enabled": 0)", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage image = renderedWith(sceneWithDecal(c.decal), c.options);
    ASSERT_EQ(image.size(), QSize(kDecalSize, kDecalSize));
    int red = 0, wrong = 0;
    for (int y = 0; y < kDecalSize; ++y) {
      for (int x = 0; x < kDecalSize; ++x) {
        const QRgb p = image.pixel(x, y);
        const bool inside = std::abs(2 * x + 1 - kDecalSize) < 11 && std::abs(2 * y + 1 - kDecalSize) < 11;
        const bool outside = std::abs(2 * x + 1 - kDecalSize) > 15 || std::abs(2 * y + 1 - kDecalSize) > 15;
        // Outside the footprint the floor is plain; inside it is red
        // exactly when the decal shows.
        if (outside || (inside && !c.shows)) wrong += isBlue(p) ? 0 : 1;
        if (inside && c.shows) wrong += isRed(p) ? 0 : 1;
        red += isRed(p) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << picture(image);
    // 4 of the view's 9.66 across: about 13 x 13 pixels.
    EXPECT_NEAR(red, c.shows ? 13 * 13 : 0, 40) << picture(image);
  }
}

}  // namespace decal_render_process
}  // namespace
