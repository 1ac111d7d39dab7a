// A headless render of dielectrics in a white furnace: spheres of solid
// glass, thin-walled glass and a rough coat over white under a white dome,
// saved as EXR, keep the dome's radiance over their whole discs: glass
// reflects once and passes the rest, a thin wall sees the outside medium
// from both faces, a rough coat gives the diffuse base what it does not
// reflect. (Each sphere that keeps the light is as bright as the dome, so
// the others see in it what they would see in the dome.)

#include <gtest/gtest.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>

#include <cmath>
#include <vector>

#include "pellorn_process.h"

namespace {

constexpr int kFurnaceWidth = 120, kFurnaceHeight = 48;
// The camera, `kFurnaceDistance` above the spheres' plane, looks down with
// this horizontal field of view; the spheres, of radius 1, lie along x.
constexpr double kFurnaceDistance = 6, kFurnaceFov = 1.2, kFurnaceSpacing = 2.4;

// A smooth unit sphere: its positions (also its normals) and faces.
QString furnaceSphereMesh() {
  constexpr int kRings = 48, kSegments = 96;
  QStringList points, faces;
  for (int r = 0; r <= kRings; ++r) {
    const double theta = M_PI * r / kRings;
    for (int s = 0; s <= kSegments; ++s) {
      const double phi = 2 * M_PI * s / kSegments;
      points << QStringLiteral("[%1, %2, %3]")
                    .arg(std::sin(theta) * std::cos(phi), 0, 'f', 6)
                    .arg(std::sin(theta) * std::sin(phi), 0, 'f', 6)
                    .arg(std::cos(theta), 0, 'f', 6);
    }
  }
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const int a = r * (kSegments + 1) + s, b = a + kSegments + 1;
      faces << QStringLiteral("%1, %2, %3, %3, %4, %1").arg(a).arg(b).arg(b + 1).arg(a + 1);
    }
  }
  const QString list = points.join(", "), indices = faces.join(", ");
  return QStringLiteral(
             R"({"vertices": {"vectors": [%1]}, "normals": {"vectors": [%1]}, "faces": {"ints": [%2]}, "faceNormals": {"ints": [%2]}})")
      .arg(list, indices);
}

// The spheres of `brdfs`' parameters, from left to right, under a white dome.
QByteArray furnaceScene(const std::vector<const char*>& brdfs) {
  QString plugins = QStringLiteral(
                        R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "GeomStaticMesh", "name": "sphere_mesh", "params": %3})")
                        .arg(kFurnaceDistance)
                        .arg(kFurnaceFov)
                        .arg(furnaceSphereMesh());
  for (size_t k = 0; k < brdfs.size(); ++k) {
    const double x = (static_cast<double>(k) - (static_cast<double>(brdfs.size()) - 1) / 2) * kFurnaceSpacing;
    plugins += QStringLiteral(R"(,
{"type": "BRDFKeloMtl", "name": "brdf%1", "params": {%2}},
{"type": "MtlSingleBRDF", "name": "mtl%1", "params": {"brdf": {"plugin": "brdf%1"}}},
{"type": "Node", "name": "sphere%1", "params": {"geometry": {"plugin": "sphere_mesh"}, "material": {"plugin": "mtl%1"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %3, 0, 0]}}})")
                   .arg(k)
                   .arg(QString::fromUtf8(brdfs[k]))
                   .arg(x);
  }
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [%1]})").arg(plugins).toUtf8();
}

// The green radiance of the furnace image, row by row.
struct FurnaceImage {
  std::vector<float> green;

  // The mean over sphere `k` of `count`'s disc on the image, from `inner`
  // to `outer` of its radius there.
  double ringMean(size_t k, size_t count, double inner, double outer) const {
    const double x = (static_cast<double>(k) - (static_cast<double>(count) - 1) / 2) * kFurnaceSpacing;
    const double scale = (kFurnaceWidth / 2.0) / std::tan(kFurnaceFov / 2);
    const double centre = kFurnaceWidth / 2.0 + scale * x / kFurnaceDistance;
    const double radius = scale * std::tan(std::asin(1 / std::hypot(kFurnaceDistance, x)));
    double sum = 0;
    int pixels = 0;
    for (size_t i = 0; i < green.size(); ++i) {
      const int px = static_cast<int>(i) % kFurnaceWidth, py = static_cast<int>(i) / kFurnaceWidth;
      const double r = std::hypot(px + 0.5 - centre, py + 0.5 - kFurnaceHeight / 2.0) / radius;
      if (r < inner || r > outer) continue;
      sum += green[i];
      ++pixels;
    }
    EXPECT_GT(pixels, 10);
    return pixels > 0 ? sum / pixels : 0;
  }
};

class GlassFurnace : public PellornProcess {
 protected:
  // The EXR the console saves for `scene`.
  FurnaceImage rendered(const QByteArray& scene, int samples) {
    const QString path = home.filePath(QStringLiteral("furnace.klscene"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scene);
    file.close();
    const QString exr = home.filePath(QStringLiteral("furnace.exr"));
    QByteArray out;
    EXPECT_EQ(run(console(),
                  {"-headless", "-lp=31620", "-lp2=31621", "-cp=31622", "-sceneFile", path, "-outputFile", exr,
                   QStringLiteral("-outputWidth=%1").arg(kFurnaceWidth),
                   QStringLiteral("-outputHeight=%1").arg(kFurnaceHeight), QStringLiteral("-samples=%1").arg(samples)},
                  &out, nullptr, 4 * runLimitMs),
              0)
        << out.toStdString();
    Imf::RgbaInputFile image(exr.toStdString().c_str());
    const Imath::Box2i window = image.dataWindow();
    const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
    EXPECT_EQ(width, kFurnaceWidth);
    EXPECT_EQ(height, kFurnaceHeight);
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    image.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, static_cast<size_t>(width));
    image.readPixels(window.min.y, window.max.y);
    FurnaceImage result;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) result.green.push_back(static_cast<float>(pixels[y][x].g));
    }
    return result;
  }
};

TEST_F(GlassFurnace, SpheresOfEachDielectricKeepTheDomesLight) {
  const std::vector<const char*> names = {"solid glass", "thin-walled glass", "rough coat over white"};
  const std::vector<const char*> brdfs = {
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5)",
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5, "refract_thin_walled": true)",
      R"("diffuse": {"acolor": [1, 1, 1, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "reflect_glossiness": 0.5, "fresnel": true, "fresnel_ior_lock": false, "fresnel_ior": 1.5)"};
  const FurnaceImage image = rendered(furnaceScene(brdfs), 16);
  for (size_t k = 0; k < brdfs.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_NEAR(image.ringMean(k, brdfs.size(), 0.0, 0.6), 1.0, 0.01);
    // The ring at the rim, where grazing light reflects most and a trapped
    // ray loses most.
    EXPECT_NEAR(image.ringMean(k, brdfs.size(), 0.7, 0.88), 1.0, 0.01);
  }
}

}  // namespace
