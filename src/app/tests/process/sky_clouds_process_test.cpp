// Headless renders of the sun-and-sky environment looking up into its sky:
// with the sun's clouds on, the sky shows cloud over it; off, or with
// nothing to draw, it is the plain sky. Looking down at the ground, the
// cloud's ground shadows take the sun's light off it.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

#include "headless_scene_render.h"

namespace {

constexpr int kSkySize = 32;

// A y-up scene of a sky whose sun stands `elevation` degrees high towards
// +x, with the sun's cloud parameters `clouds`, under a camera on the
// ground looking straight up.
// With `ground`, a white floor at height 0 under a camera 10 m above it
// looking straight down; with `towardsSun`, the camera on the ground looks
// 25 degrees up towards +x instead.
QByteArray skyScene(const QString& clouds, bool ground = false, double elevation = 45, bool towardsSun = false) {
  // The sun shines along its -z axis, so its z axis points at it.
  const double e = elevation * 3.14159265358979 / 180;
  const QString sun = QStringLiteral("%1, %2, 0, 0, 0, -1, %3, %4, 0, 0, 0, 0")
                          .arg(std::sin(e), 0, 'g', 9)
                          .arg(-std::cos(e), 0, 'g', 9)
                          .arg(std::cos(e), 0, 'g', 9)
                          .arg(std::sin(e), 0, 'g', 9);
  // Its -z axis is where it looks.
  const QString camera = ground       ? QStringLiteral("1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 10, 0")
                         : towardsSun ? QStringLiteral("0, 0, 1, -0.4226183, 0.9063078, 0, -0.9063078, -0.4226183, 0, 0, 1, 0")
                                      : QStringLiteral("1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0");
  const QString floor = ground ? QStringLiteral(R"(
{"type": "BRDFDiffuse", "name": "floor_brdf", "params": {"color": {"color": [0.8, 0.8, 0.8]}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-40, 0, -40], [40, 0, -40], [40, 0, 40], [-40, 0, 40]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}}},)")
                               : QString();
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},%2
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [%3]}, "fov": 0.9}},
{"type": "SunLight", "name": "sun", "params": {"transform": {"transform": [%4]}, "up_vector": {"vector": [0, 1, 0]}%1}},
{"type": "LightDome", "name": "dome", "params": {"intensity": 0.005, "use_dome_tex": 1, "dome_tex": {"plugin": "sky"}}},
{"type": "TexSky", "name": "sky", "params": {"sun": {"plugin": "sun"}}}
]}
)")
      .arg(clouds, floor, camera, sun)
      .toUtf8();
}

// How an image differs from the plain sky's: how much brighter it is on
// average and at most, how much that varies across it, and how much whiter
// (the least channel over the largest) and less blue its brightened pixels
// are.
struct CloudLook {
  double brighter = 0;
  double brightest = 0;
  double spread = 0;
  double whiter = 0;
  double lessBlue = 0;
};

double brightnessOf(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3.0; }
double whitenessOf(QRgb p) {
  return static_cast<double>(std::min({qRed(p), qGreen(p), qBlue(p)})) / std::max({qRed(p), qGreen(p), qBlue(p), 1});
}

CloudLook cloudLookOf(const QImage& image, const QImage& plain) {
  std::vector<double> gains;
  CloudLook look;
  int clouded = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y), q = plain.pixel(x, y);
      const double gain = brightnessOf(p) - brightnessOf(q);
      gains.push_back(gain);
      look.brightest = std::max(look.brightest, gain);
      if (gain < 5) continue;
      ++clouded;
      look.whiter += whitenessOf(p) - whitenessOf(q);
      look.lessBlue += (qBlue(q) - qRed(q)) - (qBlue(p) - qRed(p));
    }
  }
  const auto n = static_cast<double>(gains.size());
  for (double g : gains) look.brighter += g / n;
  for (double g : gains) look.spread += (g - look.brighter) * (g - look.brighter) / n;
  look.spread = std::sqrt(look.spread);
  if (clouded > 0) {
    look.whiter /= clouded;
    look.lessBlue /= clouded;
  }
  return look;
}

class SkyCloudRender : public HeadlessSceneRender {
 protected:
  // Through a configuration without wind: the clouds drift with the wind
  // times the sun's time of day, which a scene's new sun takes from the
  // clock, so with wind the image would change with the hour of the run.
  // `options`: more renderer options, each after a comma; `ground`: the
  // view down at the floor.
  QImage rendered(const QString& clouds, const QString& options = {}, bool ground = false,
                  int size = kSkySize, double sunElevation = 45, bool towardsSun = false) const {
    const QString name = QStringLiteral("sky%1").arg(++skies_);
    QFile scene(home.filePath(name + ".klscene"));
    EXPECT_TRUE(scene.open(QIODevice::WriteOnly));
    scene.write(skyScene(clouds, ground, sunElevation, towardsSun));
    scene.close();
    QFile config(home.filePath(name + ".pellorn"));
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"root_filename": "%1.klscene", "options": {"wind_magnitude": 0%2}})")
                     .arg(name, options)
                     .toUtf8());
    config.close();
    return renderedFile(config.fileName(), 4, size);
  }
  mutable int skies_ = 0;
};

TEST_F(SkyCloudRender, TheSunsCloudsShowOverTheSkyOnlyWhenOnAndDense) {
  const QImage plain = rendered("");
  ASSERT_EQ(plain.size(), QSize(kSkySize, kSkySize));
  const QRgb zenith = plain.pixel(kSkySize / 2, kSkySize / 2);
  EXPECT_GT(qBlue(zenith), qRed(zenith) + 5) << "the plain sky is blue";
  EXPECT_LT(qBlue(zenith), 250) << "and not burnt out";

  struct CloudCase {
    const char* clouds;
    bool drawn;
    const char* options = "";
  };
  const std::vector<CloudCase> cases = {
      {R"(, "clouds_on": false, "clouds_density": 0.8)", false},
      {R"(, "clouds_on": true, "clouds_density": 0, "clouds_cirrus_amount": 0)", false, R"(, "env_cloud_num_contrails": 0)"},
      {R"(, "clouds_on": true, "clouds_density": 0.8, "clouds_cirrus_amount": 0)", true},
      {R"(, "clouds_on": true, "clouds_density": 0.8, "clouds_cirrus_amount": 0, "clouds_offset_x": 700, "clouds_height": 1500, "clouds_thickness": 800)", true},
  };
  std::vector<QImage> drawn;
  for (const CloudCase& c : cases) {
    SCOPED_TRACE(c.clouds);
    const QImage image = rendered(c.clouds, c.options);
    ASSERT_EQ(image.size(), QSize(kSkySize, kSkySize));
    if (!c.drawn) {
      EXPECT_EQ(image, plain) << "nothing drawn: the plain sky, bit for bit";
      continue;
    }
    const CloudLook look = cloudLookOf(image, plain);
    EXPECT_GT(look.brighter, 3) << "cloud brightens the sky";
    EXPECT_GT(look.brightest, 15);
    EXPECT_GT(look.spread, 3) << "unevenly";
    EXPECT_GT(look.whiter, 0.05) << "and is whiter";
    EXPECT_GT(look.lessBlue, 0) << "and less blue";
    drawn.push_back(image);
  }
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_NE(drawn[0], drawn[1]) << "the offset, height and thickness move and shape the layer";
}

double meanBrightnessOf(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += brightnessOf(image.pixel(x, y));
  return sum / (image.width() * image.height());
}

// Under an even, dense layer the floor loses the sun's light to the cloud's
// shadow; with "Ground shadows" off it keeps it.
TEST_F(SkyCloudRender, GroundShadowsTakeTheSunsLightOffTheFloorUnderDenseCloud) {
  const QString dense = R"(, "clouds_on": true, "clouds_density": 1, "clouds_variety": 0, "clouds_cirrus_amount": 0)";
  const QImage shaded = rendered(dense + R"(, "clouds_ground_shadows": true)", {}, true);
  const QImage lit = rendered(dense + R"(, "clouds_ground_shadows": false)", {}, true);
  const QImage clear = rendered(R"(, "clouds_on": false)", {}, true);
  ASSERT_EQ(shaded.size(), QSize(kSkySize, kSkySize));
  const double sunny = meanBrightnessOf(clear), unshaded = meanBrightnessOf(lit), under = meanBrightnessOf(shaded);
  EXPECT_GT(sunny, 60) << "the sun lights the floor";
  EXPECT_GT(unshaded, 0.8 * sunny) << "without ground shadows the cloud leaves the sun's light on the floor";
  EXPECT_LT(under, 0.5 * unshaded) << "the cloud's shadow takes most of it";
  EXPECT_GT(under, 0) << "the sky's light still reaches the floor";
}

// "Improved shading" shades the clouds otherwise (finer light steps, light
// scattered again inside them); "Number of contrails" draws thin trails across a sky
// that otherwise has nothing to draw.
TEST_F(SkyCloudRender, ImprovedShadingShadesTheCloudsAndContrailsCrossTheSky) {
  const QString dense = R"(, "clouds_on": true, "clouds_density": 0.8, "clouds_cirrus_amount": 0)";
  const QString noContrails = R"(, "env_cloud_num_contrails": 0)";
  const QImage improved = rendered(dense, noContrails + R"(, "env_cloud_improved_shading": true)");
  const QImage simple = rendered(dense, noContrails + R"(, "env_cloud_improved_shading": false)");
  ASSERT_EQ(improved.size(), simple.size());
  double change = 0;
  for (int y = 0; y < improved.height(); ++y)
    for (int x = 0; x < improved.width(); ++x)
      change += std::abs(brightnessOf(improved.pixel(x, y)) - brightnessOf(simple.pixel(x, y)));
  EXPECT_GT(change / (improved.width() * improved.height()), 1) << "the clouds are shaded otherwise";

  constexpr int kTrailsSize = 64;
  const QString empty = R"(, "clouds_on": true, "clouds_density": 0, "clouds_cirrus_amount": 0)";
  const QImage plain = rendered(empty, noContrails, false, kTrailsSize);
  const QImage trails = rendered(empty, R"(, "env_cloud_num_contrails": 20)", false, kTrailsSize);
  ASSERT_EQ(trails.size(), QSize(kTrailsSize, kTrailsSize));
  int brightened = 0;
  double brightest = 0;
  for (int y = 0; y < kTrailsSize; ++y) {
    for (int x = 0; x < kTrailsSize; ++x) {
      const double gain = brightnessOf(trails.pixel(x, y)) - brightnessOf(plain.pixel(x, y));
      brightest = std::max(brightest, gain);
      brightened += gain > 5;
    }
  }
  EXPECT_GT(brightest, 15) << "the trails show";
  EXPECT_GT(brightened, kTrailsSize / 2) << "along lines across the view";
  EXPECT_LT(brightened, kTrailsSize * kTrailsSize / 3) << "and leave most of the sky clear";
}

// The sun lights the clouds through the air: looking towards it, the
// clouds that a sun low over the horizon lights (its light crossing much
// more air) are warm, redder than blue, where a high sun lights them white.
TEST_F(SkyCloudRender, ALowSunLightsTheCloudsRedderThanAHighOne) {
  const QString clouds = R"(, "clouds_on": true, "clouds_density": 0.5, "clouds_variety": 1, "clouds_cirrus_amount": 0)";
  const QString noContrails = R"(, "env_cloud_num_contrails": 0)";
  // (red - blue) over the brightness of the brightest tenth of the pixels,
  // the lit clouds.
  const auto warmth = [&](double elevation) {
    const QImage image = rendered(clouds, noContrails, false, kSkySize, elevation, true);
    EXPECT_EQ(image.size(), QSize(kSkySize, kSkySize));
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
    std::sort(pixels.begin(), pixels.end(), [](QRgb a, QRgb b) { return brightnessOf(a) > brightnessOf(b); });
    pixels.resize(pixels.size() / 10);
    double red = 0, blue = 0, bright = 0;
    for (const QRgb p : pixels) {
      red += qRed(p);
      blue += qBlue(p);
      bright += brightnessOf(p);
    }
    EXPECT_GT(bright / static_cast<double>(pixels.size()), 40) << "the clouds are lit at " << elevation;
    return (red - blue) / std::max(bright, 1.0);
  };
  const double high = warmth(60), low = warmth(8);
  EXPECT_GT(low, 0.2) << "the low sun's clouds are warm";
  EXPECT_GT(low, high + 0.2) << "high sun " << high << ", low sun " << low;
}

}  // namespace
