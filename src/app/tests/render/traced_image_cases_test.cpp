// Headless renders of small scenes with known answers: the saved EXR's
// beauty at the first samples, render elements on two devices and summing
// to the raw image where the firefly filter lowers it, per-ray visibility,
// the denoiser switch, output sizes that cannot be made and a light right
// above a surface.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "exr_channels.h"
#include "headless_scene_render.h"

namespace {

constexpr int kTracedSize = 32;

using TracedChannels = std::map<std::string, std::vector<float>>;

double tracedMean(const std::vector<float>& values) {
  double sum = 0;
  for (const float v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// A grey floor at y = 0 under a white dome and a rectangle light, seen
// from the front and above; `extra` adds plug-ins.
QByteArray tracedFloorScene(const QString& extra = {}) {
  QString text = QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 8.0]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.3, 0.4, 0.5, 1]}, "intensity": 1.0}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2, 0, 0, 0, 0, -2, 0, 2, 0, 0, 5, 2]}, "intensity": 10}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFKeloMtl", "name": "mirror_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [0.9, 0.9, 0.9, 1]}, "reflect_glossiness": 1.0}},
{"type": "MtlSingleBRDF", "name": "mirror", "params": {"brdf": {"plugin": "mirror_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-6, 0, -6], [6, 0, -6], [6, 0, 6], [-6, 0, 6]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "GeomStaticMesh", "name": "pane_mesh", "params": {"vertices": {"vectors": [[-0.9, 0, 0], [0.9, 0, 0], [0.9, 2, 0], [-0.9, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "mirror_pane", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "mirror"}, "transform": {"transform": [0.9, 0, 0.44, 0, 1, 0, -0.44, 0, 0.9, -1.2, 0, -1]}}})");
  if (!extra.isEmpty()) text += ",\n" + extra;
  return (text + "\n]}\n").toUtf8();
}

class TracedImage : public HeadlessSceneRender {
 protected:
  QString writeScene(const QByteArray& text) const {
    const QString path = home.filePath(QStringLiteral("traced%1.klscene").arg(++files_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  // A configuration of `scene` without the firefly filter: the runs
  // compared keep every pixel as the samples made it.
  QString withoutFireflyFilter(const QString& scene) const {
    const QString config = home.filePath(QStringLiteral("traced%1.pellorn").arg(++files_));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"firefly_filter": false}, "version": 12})")
                   .arg(scene)
                   .toUtf8());
    return config;
  }
  TracedChannels renderedExr(const QString& scene, int samples) const {
    const QString exr = home.filePath(QStringLiteral("traced%1.exr").arg(++files_));
    QByteArray out;
    EXPECT_EQ(renderInto(scene, exr, samples, {}, &out, kTracedSize, kTracedSize), 0) << out.toStdString();
    int width = 0, height = 0;
    return QFileInfo::exists(exr) ? exrChannels(exr, width, height) : TracedChannels{};
  }
  QImage renderedPng(const QByteArray& scene, int samples, const QStringList& more = {}) const {
    const QString png = home.filePath(QStringLiteral("traced%1.png").arg(++files_));
    QByteArray out;
    EXPECT_EQ(renderInto(writeScene(scene), png, samples, more, &out, kTracedSize, kTracedSize), 0) << out.toStdString();
    return QImage(png);
  }

 private:
  mutable int files_ = 0;
};

// The saved EXR's beauty and alpha are those of the frame just finished:
// at one and two samples they hold the image its Raw RGBA layer holds, not
// the zeros of a buffer no frame wrote.
TEST_F(TracedImage, TheExrBeautyOfTheFirstSamplesIsTheRawImage) {
  const QString scene = withoutFireflyFilter(writeScene(tracedFloorScene()));
  for (const int samples : {1, 2}) {
    SCOPED_TRACE(samples);
    const TracedChannels c = renderedExr(scene, samples);
    for (const char* channel : {"R", "G", "B", "A"}) {
      SCOPED_TRACE(channel);
      ASSERT_TRUE(c.contains(channel));
      ASSERT_TRUE(c.contains(std::string("Raw RGBA.") + channel));
      const double beauty = tracedMean(c.at(channel)), raw = tracedMean(c.at(std::string("Raw RGBA.") + channel));
      ASSERT_GT(raw, 0.01);
      EXPECT_NEAR(beauty, raw, 0.1 * raw);
    }
  }
}

// Two devices' render elements are one device's: each element's mean over
// the image within noise, never the fraction a running mean read from the
// other frame's buffer leaves.
TEST_F(TracedImage, TwoDevicesSaveTheElementsOfOne) {
  const QString scene = withoutFireflyFilter(writeScene(tracedFloorScene()));
  constexpr int kSamples = 8;
  const TracedChannels one = renderedExr(scene, kSamples);
  useTwoAdapters();
  const TracedChannels two = renderedExr(scene, kSamples);
  for (const char* element : {"Lighting", "GI", "Reflection", "Background", "Diffuse Filter", "Raw RGBA"}) {
    for (const char* channel : {".R", ".G", ".B"}) {
      const std::string name = std::string(element) + channel;
      SCOPED_TRACE(name);
      ASSERT_TRUE(one.contains(name));
      ASSERT_TRUE(two.contains(name));
      const double single = tracedMean(one.at(name)), several = tracedMean(two.at(name));
      ASSERT_GT(single, 1e-3);
      EXPECT_NEAR(several, single, 0.03 * single);
    }
  }
}

// The light elements sum to the Raw RGBA layer at every pixel, those the
// firefly filter lowers included: a light's body far brighter than the
// filter's ceiling is lowered in the beauty and in its element alike.
TEST_F(TracedImage, TheElementsSumToTheRawImageWhereTheFireflyFilterLowersIt) {
  const QString ball = QStringLiteral(R"({"type": "LightSphere", "name": "ball", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5, 1, 2]}, "intensity": 20000, "radius": 0.8}})");
  const TracedChannels c = renderedExr(writeScene(tracedFloorScene(ball)), 2);
  const char* const elements[] = {"Self-Illumination", "Background", "Lighting", "GI",
                                  "Reflection",        "Specular",   "Refraction", "Atmosphere"};
  int lowered = 0;
  for (const char* channel : {".R", ".G", ".B"}) {
    SCOPED_TRACE(channel);
    const std::string raw = std::string("Raw RGBA") + channel;
    ASSERT_TRUE(c.contains(raw));
    for (const char* e : elements) ASSERT_TRUE(c.contains(e + std::string(channel))) << e;
    const std::vector<float>& rawValues = c.at(raw);
    for (size_t p = 0; p < rawValues.size(); ++p) {
      double sum = 0;
      for (const char* e : elements) sum += c.at(e + std::string(channel))[p];
      // The body's pixels, lowered to the ceiling of 1000.
      lowered += rawValues[p] > 500 && rawValues[p] < 1500 ? 1 : 0;
      ASSERT_NEAR(sum, rawValues[p], 2e-3 * std::fabs(rawValues[p]) + 1e-2) << "pixel " << p;
    }
  }
  EXPECT_GT(lowered, 0);
}

// What each kind of ray sees follows the visibility the scene gives: a red
// card hidden from the camera by its render stats, or by its node's
// primary visibility, shows the sky behind it as the scene without it does;
// so does an invisible light's body.
TEST_F(TracedImage, EachKindOfRaySeesWhatItsVisibilityAllows) {
  const QString card = QStringLiteral(R"({"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "MtlRenderStats", "name": "stats", "params": {"base_mtl": {"plugin": "red"}, "camera_visibility": %1}},
{"type": "GeomStaticMesh", "name": "card_mesh", "params": {"vertices": {"vectors": [[-1, 0, 0], [1, 0, 0], [1, 2, 0], [-1, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "card", "params": {"geometry": {"plugin": "card_mesh"}, "material": {"plugin": "stats"}, "primary_visibility": %2, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5, 0, 2]}}})");
  const QString ball = QStringLiteral(R"({"type": "LightSphere", "name": "ball", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5, 1, 2]}, "intensity": 30, "radius": 0.8, "invisible": %1}})");
  struct Case {
    const char* what;
    QString plugins;
    bool seen;
  };
  const std::vector<Case> cases{
      {"card seen", card.arg(1).arg(1), true},
      {"card hidden from the camera by its render stats", card.arg(0).arg(1), false},
      {"card off for primary rays", card.arg(1).arg(0), false},
      {"light body seen", ball.arg("false"), true},
      {"invisible light", ball.arg("true"), false},
  };
  // (1.5, 1, 2) seen from (0, 1, 8): right of the centre, on the middle row.
  const int x = kTracedSize / 2 + static_cast<int>(std::lround(1.5 / 6.0 / std::tan(0.45) * kTracedSize / 2));
  const int y = kTracedSize / 2;
  const QImage bare = renderedPng(tracedFloorScene(), 2);
  ASSERT_EQ(bare.size(), QSize(kTracedSize, kTracedSize));
  const QRgb behind = bare.pixel(x, y);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage image = renderedPng(tracedFloorScene(c.plugins), 2);
    ASSERT_EQ(image.size(), QSize(kTracedSize, kTracedSize));
    const QRgb p = image.pixel(x, y);
    const int difference = std::abs(qRed(p) - qRed(behind)) + std::abs(qGreen(p) - qGreen(behind)) +
                           std::abs(qBlue(p) - qBlue(behind));
    if (c.seen) {
      EXPECT_GT(difference, 60) << qRed(p) << ", " << qGreen(p) << ", " << qBlue(p);
    } else {
      EXPECT_LT(difference, 40) << qRed(p) << ", " << qGreen(p) << ", " << qBlue(p);
    }
  }
}

// "-denoiser 0" saves the accumulated image without a denoiser pass: it
// differs from the denoised one of the same samples.
TEST_F(TracedImage, DenoiserZeroSavesTheImageWithoutTheDenoiser) {
  const QByteArray scene = tracedFloorScene();
  const QImage plain = renderedPng(scene, 2, {"-denoiser=0"});
  const QImage denoised = renderedPng(scene, 2, {"-denoiser=1"});
  ASSERT_EQ(plain.size(), QSize(kTracedSize, kTracedSize));
  ASSERT_EQ(denoised.size(), QSize(kTracedSize, kTracedSize));
  EXPECT_NE(plain, denoised);
}

// An output size whose buffers cannot be made ends the run with exit code
// 1 and the message, and writes no file.
TEST_F(TracedImage, AnOutputTooLargeFailsWithoutAFile) {
  const QString scene = writeScene(tracedFloorScene());
  for (const int side : {20000, 100000}) {
    SCOPED_TRACE(side);
    const QString png = home.filePath(QStringLiteral("large%1.png").arg(side));
    QByteArray out;
    EXPECT_EQ(renderInto(scene, png, 1, {}, &out, side, side), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Not enough memory")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(png));
  }
}

// A point light placed 1 cm above the floor (as the place-lights tool puts
// one on a surface at its least distance) lights it without a non-finite
// sample: no channel of the saved EXR is not finite, and no pixel of the
// saved image is black where bloom would spread one.
TEST_F(TracedImage, APointLightRightAboveTheFloorLightsItFinitely) {
  const QString light = QStringLiteral(
      R"({"type": "LightOmni", "name": "close", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.01, 2]}, "intensity": 30}})");
  const QByteArray scene = tracedFloorScene(light);
  const TracedChannels c = renderedExr(writeScene(scene), 4);
  ASSERT_FALSE(c.empty());
  for (const auto& [name, values] : c) {
    for (const float v : values) ASSERT_TRUE(std::isfinite(v)) << name;
  }
  const QImage image = renderedPng(scene, 4);
  ASSERT_EQ(image.size(), QSize(kTracedSize, kTracedSize));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      ASSERT_GT(qRed(p) + qGreen(p) + qBlue(p), 0) << x << ", " << y;
    }
  }
}

}  // namespace
