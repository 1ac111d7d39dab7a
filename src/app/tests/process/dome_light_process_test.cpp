// Headless renders of a diffuse floor under a dome with known answers: the
// dome lights it directly, with GI on or off, through its importance map or
// without, and a one-channel dome image lights it as its RGB copy does.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <map>
#include <string>
#include <vector>

#include "exr_channels.h"
#include "headless_scene_render.h"

namespace {

constexpr int kDomeFloorSize = 32;
constexpr float kDomeFloorAlbedo = 0.5f;

using DomeChannels = std::map<std::string, std::vector<float>>;

double domeMean(const DomeChannels& c, const std::string& name) {
  const auto it = c.find(name);
  if (it == c.end() || it->second.empty()) return -1;
  double sum = 0;
  for (const float v : it->second) sum += v;
  return sum / static_cast<double>(it->second.size());
}

// A floor of albedo 0.5 far wider than the view, seen from 10 above, under
// `dome`, a dome light's plug-ins.
QByteArray domeFloorScene(const QString& dome) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.5}},
%1,
{"type": "BRDFDiffuse", "name": "floor_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-500, -500, 0], [500, -500, 0], [500, 500, 0], [-500, 500, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}
]}
)")
      .arg(dome)
      .toUtf8();
}

// A dome showing the image file at `path`.
QString bitmapDome(const QString& path) {
  return QStringLiteral(R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "dome_bitmap"}}},
{"type": "TexBitmap", "name": "dome_bitmap", "params": {"bitmap": {"plugin": "dome_file"}}},
{"type": "BitmapBuffer", "name": "dome_file", "params": {"file": "%1"}})")
      .arg(path);
}

class DomeLight : public HeadlessSceneRender {
 protected:
  // The EXR of `scene` with the render options `options` (JSON members),
  // the firefly filter off.
  DomeChannels rendered(const QByteArray& scene, const QString& options, int samples = 8) const {
    const QString config = configFileFor(sceneFile(scene), options);
    const QString exr = home.filePath(QStringLiteral("dome%1.exr").arg(++files_));
    QByteArray out;
    EXPECT_EQ(renderInto(config, exr, samples, {}, &out, kDomeFloorSize, kDomeFloorSize), 0) << out.toStdString();
    int width = 0, height = 0;
    return QFileInfo::exists(exr) ? exrChannels(exr, width, height) : DomeChannels{};
  }

  // An 64 x 32 latitude-longitude image: dim, with a bright patch high in
  // the sky; `rgb` writes three channels, the blue one a level up so the
  // loader keeps all three.
  QString domeImage(const char* name, bool rgb) const {
    QImage image(64, 32, rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const int v = y < 8 && x >= 16 && x < 32 ? 250 : 60;
        image.setPixel(x, y, rgb ? qRgb(v, v, v + 1) : qRgb(v, v, v));
      }
    }
    const QString path = home.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }

 private:
  mutable int files_ = 0;
};

// Under a constant dome the floor's radiance is its albedo times the dome's,
// all of it the direct light of the Lighting element, whether GI is on or
// off.
TEST_F(DomeLight, AGreyDomeLightsTheFloorDirectlyWithGIOnOrOff) {
  const float dome[3] = {0.4f, 0.5f, 0.6f};
  const QByteArray scene = domeFloorScene(
      R"({"type": "LightDome", "name": "dome", "params": {"color": {"acolor": [0.4, 0.5, 0.6, 1]}, "intensity": 1.0}})");
  for (const char* gi : {"false", "true"}) {
    SCOPED_TRACE(gi);
    const DomeChannels c = rendered(scene, QStringLiteral(R"("enable_gi": %1)").arg(gi));
    for (int k = 0; k < 3; ++k) {
      const std::string channel(1, "RGB"[k]);
      SCOPED_TRACE(channel);
      const double expected = kDomeFloorAlbedo * dome[k];
      EXPECT_NEAR(domeMean(c, "Raw RGBA." + channel), expected, 0.02 * expected);
      EXPECT_NEAR(domeMean(c, "Lighting." + channel), expected, 0.02 * expected);
      EXPECT_NEAR(domeMean(c, "GI." + channel), 0.0, 0.01 * expected);
    }
  }
}

// A textured dome gives the floor the same light whether its importance map
// guides the samples or not, and all of it is Lighting with GI off.
TEST_F(DomeLight, ATexturedDomeLightsTheFloorAsWithoutItsImportanceMap) {
  const QByteArray scene = domeFloorScene(bitmapDome(domeImage("patch.png", true)));
  const DomeChannels guided = rendered(scene, R"("enable_gi": false, "env_use_importance_sampling": true)", 16);
  const DomeChannels plain = rendered(scene, R"("enable_gi": false, "env_use_importance_sampling": false)", 16);
  for (const char* name : {"Lighting.R", "Lighting.G", "Raw RGBA.B"}) {
    SCOPED_TRACE(name);
    const double mean = domeMean(plain, name);
    ASSERT_GT(mean, 0.02);
    EXPECT_NEAR(domeMean(guided, name), mean, 0.05 * mean);
  }
  EXPECT_NEAR(domeMean(guided, "Raw RGBA.R"), domeMean(guided, "Lighting.R"), 1e-4);
}

// A one-channel dome image is grey: it lights the floor in all three
// channels as its RGB copy does.
TEST_F(DomeLight, AOneChannelDomeImageLightsAsItsRGBCopy) {
  const DomeChannels grey = rendered(domeFloorScene(bitmapDome(domeImage("grey.png", false))), {});
  const DomeChannels rgb = rendered(domeFloorScene(bitmapDome(domeImage("rgb.png", true))), {});
  for (const char* name : {"Raw RGBA.R", "Raw RGBA.G", "Raw RGBA.B", "Lighting.G"}) {
    SCOPED_TRACE(name);
    const double mean = domeMean(rgb, name);
    ASSERT_GT(mean, 0.02);
    EXPECT_NEAR(domeMean(grey, name), mean, 0.05 * mean);
  }
}

}  // namespace
