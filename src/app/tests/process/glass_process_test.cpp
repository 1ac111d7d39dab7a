// Headless renders of dielectrics, saved as EXR. In a white furnace spheres
// of solid glass, thin-walled glass and a rough coat over white keep the
// dome's radiance over their whole discs: glass reflects once and passes
// the rest, a thin wall sees the outside medium from both faces, a rough
// coat gives the diffuse base what it does not reflect. (Each sphere that
// keeps the light is as bright as the dome, so the others see in it what
// they would see in the dome.) Slabs of glass before an emitter pass what
// two interfaces of 1 - F each pass.

#include <gtest/gtest.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "free_ports.h"
#include "smooth_sphere_mesh.h"
#include "pellorn_process.h"

namespace {

constexpr int kFurnaceWidth = 120, kFurnaceHeight = 48;
// The camera, `kFurnaceDistance` above the spheres' plane, looks down with
// this horizontal field of view; the spheres, of radius 1, lie along x.
constexpr double kFurnaceDistance = 6, kFurnaceFov = 1.2, kFurnaceSpacing = 2.4;

// The spheres of `brdfs`' parameters, from left to right, under a white dome.
QByteArray furnaceScene(const std::vector<const char*>& brdfs) {
  QString plugins = QStringLiteral(
                        R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "GeomStaticMesh", "name": "sphere_mesh", "params": %3})")
                        .arg(kFurnaceDistance)
                        .arg(kFurnaceFov)
                        .arg(smoothSphereMesh());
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

// The green radiance of the furnace image, row by row, of `width` x
// `height`.
struct FurnaceImage {
  std::vector<float> green;
  int width = kFurnaceWidth, height = kFurnaceHeight;

  // The mean over sphere `k` of `count`'s disc on the image, from `inner`
  // to `outer` of its radius there.
  double ringMean(size_t k, size_t count, double inner, double outer) const {
    double sum = 0;
    int pixels = 0;
    forRing(k, count, inner, outer, [&](float g) {
      sum += g;
      ++pixels;
    });
    EXPECT_GT(pixels, 10);
    return pixels > 0 ? sum / pixels : 0;
  }
  // How many of those pixels lie below `level`.
  int ringPixelsBelow(size_t k, size_t count, double inner, double outer, float level) const {
    int below = 0;
    forRing(k, count, inner, outer, [&](float g) { below += g < level ? 1 : 0; });
    return below;
  }

 private:
  template <class Visit>
  void forRing(size_t k, size_t count, double inner, double outer, const Visit& visit) const {
    const double x = (static_cast<double>(k) - (static_cast<double>(count) - 1) / 2) * kFurnaceSpacing;
    const double scale = (width / 2.0) / std::tan(kFurnaceFov / 2);
    const double centre = width / 2.0 + scale * x / kFurnaceDistance;
    const double radius = scale * std::tan(std::asin(1 / std::hypot(kFurnaceDistance, x)));
    for (size_t i = 0; i < green.size(); ++i) {
      const int px = static_cast<int>(i) % width, py = static_cast<int>(i) / width;
      const double r = std::hypot(px + 0.5 - centre, py + 0.5 - height / 2.0) / radius;
      if (r >= inner && r <= outer) visit(green[i]);
    }
  }
};

class GlassProcess : public PellornProcess {
 protected:
  // The green of the EXR the console saves for `scene`, row by row.
  std::vector<float> rendered(const QByteArray& scene, int width, int height, int samples) {
    const QString path = home.filePath(QStringLiteral("scene%1.klscene").arg(++runs_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scene);
    file.close();
    const QString exr = home.filePath(QStringLiteral("image%1.exr").arg(runs_));
    QByteArray out;
    EXPECT_EQ(run(console(),
                  freePortOptions() + QStringList{"-headless", "-sceneFile", path, "-outputFile", exr,
                   QStringLiteral("-outputWidth=%1").arg(width), QStringLiteral("-outputHeight=%1").arg(height),
                   QStringLiteral("-samples=%1").arg(samples)},
                  &out, nullptr, 4 * runLimitMs),
              0)
        << out.toStdString();
    Imf::RgbaInputFile image(exr.toStdString().c_str());
    const Imath::Box2i window = image.dataWindow();
    EXPECT_EQ(window.max.x - window.min.x + 1, width);
    EXPECT_EQ(window.max.y - window.min.y + 1, height);
    if (window.max.x - window.min.x + 1 != width || window.max.y - window.min.y + 1 != height) return {};
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    image.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, static_cast<size_t>(width));
    image.readPixels(window.min.y, window.max.y);
    std::vector<float> green;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) green.push_back(static_cast<float>(pixels[y][x].g));
    }
    return green;
  }

 private:
  int runs_ = 0;
};

TEST_F(GlassProcess, SpheresOfEachDielectricKeepTheDomesLightInAWhiteFurnace) {
  const std::vector<const char*> names = {"solid glass", "thin-walled glass", "rough coat over white"};
  const std::vector<const char*> brdfs = {
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5)",
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5, "refract_thin_walled": true)",
      R"("diffuse": {"acolor": [1, 1, 1, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "reflect_glossiness": 0.5, "fresnel": true, "fresnel_ior_lock": false, "fresnel_ior": 1.5)"};
  const FurnaceImage image{rendered(furnaceScene(brdfs), kFurnaceWidth, kFurnaceHeight, 16)};
  for (size_t k = 0; k < brdfs.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_NEAR(image.ringMean(k, brdfs.size(), 0.0, 0.6), 1.0, 0.01);
    // The ring at the rim, where grazing light reflects most and a trapped
    // ray loses most.
    EXPECT_NEAR(image.ringMean(k, brdfs.size(), 0.7, 0.88), 1.0, 0.01);
  }
}

// The outer tenth of a glass sphere's disc in the furnace, where grazing
// rays reflect most inside it: a ray past the last reflection bounce still
// shows what it meets through the thin walls on its way (the dome), so the
// rim keeps the dome's light but for the few paths that run out of bounces
// (before, a thin shell's rim was 4 % dark, most of its pixels more than 2 %
// below the dome).
TEST_F(GlassProcess, TheRimOfAGlassSphereKeepsTheDomesLight) {
  const std::vector<const char*> brdfs = {
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5)",
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5, "refract_thin_walled": true)"};
  constexpr int kWidth = 2 * kFurnaceWidth, kHeight = 2 * kFurnaceHeight;
  const FurnaceImage image{rendered(furnaceScene(brdfs), kWidth, kHeight, 16), kWidth, kHeight};
  ASSERT_EQ(image.green.size(), static_cast<size_t>(kWidth * kHeight));
  for (size_t k = 0; k < brdfs.size(); ++k) {
    SCOPED_TRACE(k == 0 ? "solid" : "thin-walled");
    const int pixels = image.ringPixelsBelow(k, brdfs.size(), 0.9, 1.0, 2.0f);
    ASSERT_GT(pixels, 300);
    EXPECT_GT(image.ringMean(k, brdfs.size(), 0.9, 1.0), 0.99);
    // 2 % and 10 % of the ring's pixels at this size (11 and 48).
    const double dark = k == 0 ? 0.15 : 0.05;
    EXPECT_LT(image.ringPixelsBelow(k, brdfs.size(), 0.9, 1.0, 0.98f), dark * pixels);
  }
}

// At one sample a glass sphere in the furnace is black only where a path
// ran out of reflection bounces (2 by default) inside it: where the smooth
// normals of its facets send a reflection below the facet it leaves, the
// path goes on mirrored about the facet, and Russian roulette does not end
// the paths inside solid glass for the radiance their weight holds in
// while they are there. (Before, 17 and 32 of the ten thousand pixels of
// each disc were black at this size.)
TEST_F(GlassProcess, GlassPathsGoOnWhereTheSmoothNormalSendsThemBelowTheFacet) {
  const std::vector<const char*> brdfs = {
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5, "refract_thin_walled": true)",
      R"("diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5)"};
  constexpr int kWidth = 4 * kFurnaceWidth, kHeight = 4 * kFurnaceHeight;
  const FurnaceImage once{rendered(furnaceScene(brdfs), kWidth, kHeight, 1), kWidth, kHeight};
  ASSERT_EQ(once.green.size(), static_cast<size_t>(kWidth * kHeight));
  for (size_t k = 0; k < brdfs.size(); ++k) {
    SCOPED_TRACE(k == 0 ? "thin-walled" : "solid");
    EXPECT_LE(once.ringPixelsBelow(k, brdfs.size(), 0.0, 0.97, 1e-6f), 8);
  }
}

// A box of half extents `kSlabHalfWidth`, 1 and `kSlabHalfThickness`
// (before the node's transform), its faces turned outwards.
constexpr double kSlabHalfWidth = 3, kSlabHalfThickness = 0.25;

QString slabMesh() {
  QStringList points, faces;
  for (int v = 0; v < 8; ++v) {
    points << QStringLiteral("[%1, %2, %3]")
                  .arg(v & 1 ? kSlabHalfWidth : -kSlabHalfWidth)
                  .arg(v & 2 ? 1 : -1)
                  .arg(v & 4 ? kSlabHalfThickness : -kSlabHalfThickness);
  }
  // Each face as its four corners about the axis it faces along.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    faces << QStringLiteral("%1, %2, %3, %1, %3, %4").arg(q[0]).arg(q[1]).arg(q[2]).arg(q[3]);
  }
  return QStringLiteral(R"({"vertices": {"vectors": [%1]}, "faces": {"ints": [%2]}})")
      .arg(points.join(", "), faces.join(", "));
}

// The reflectance of unpolarised light meeting a medium of index `ior` at
// an incidence cosine `c`, from the outside.
double unpolarisedFresnel(double c, double ior) {
  const double t = std::sqrt(1 - (1 - c * c) / (ior * ior));
  const double s = (c - ior * t) / (c + ior * t), p = (ior * c - t) / (ior * c + t);
  return (s * s + p * p) / 2;
}

TEST_F(GlassProcess, SlabsPassOneMinusFresnelAtEachFace) {
  // Far above, a narrow view straight down onto three slabs tilted by the
  // incidence angles about y. Far below, a small emitter under the middle
  // of each slab's face and one seen past them: what the slabs reflect
  // misses them all.
  constexpr int kWidth = 120, kHeight = 40;
  constexpr double kHeightAbove = 40, kDepthBelow = 30, kFov = 0.55, kSpacing = 7, kIor = 1.5;
  const double angles[] = {0.0, M_PI / 4, 70 * M_PI / 180};
  const auto reach = [&](int k) {
    return kSlabHalfWidth * std::cos(angles[k]) + kSlabHalfThickness * std::sin(angles[k]);
  };
  // Where the camera sees the middle of each slab's face, and the emitter
  // past the first two, on the slabs' plane.
  std::vector<double> marks;
  for (int k = 0; k < 3; ++k) marks.push_back((k - 1) * kSpacing + kSlabHalfThickness * std::sin(angles[k]));
  marks.push_back((-kSpacing + reach(0) - reach(1)) / 2);
  QString plugins = QStringLiteral(
                        R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
{"type": "BRDFKeloMtl", "name": "glass_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": %3}},
{"type": "MtlSingleBRDF", "name": "glass", "params": {"brdf": {"plugin": "glass_brdf"}}},
{"type": "GeomStaticMesh", "name": "slab_mesh", "params": %4})")
                        .arg(kHeightAbove)
                        .arg(kFov)
                        .arg(kIor)
                        .arg(slabMesh());
  for (size_t k = 0; k < marks.size(); ++k) {
    // The camera's ray through a mark reaches the emitters' plane this far
    // out.
    const double x = marks[k] * (kHeightAbove + kDepthBelow) / kHeightAbove;
    plugins += QStringLiteral(R"(,
{"type": "LightRectangle", "name": "emitter%1", "params": {"transform": {"transform": [2, 0, 0, 0, 2, 0, 0, 0, 1, %2, 0, %3]}, "intensity": 1, "doubleSided": true}})")
                   .arg(k)
                   .arg(x)
                   .arg(-kDepthBelow);
  }
  for (int k = 0; k < 3; ++k) {
    const double c = std::cos(angles[k]), s = std::sin(angles[k]);
    plugins += QStringLiteral(R"(,
{"type": "Node", "name": "slab%1", "params": {"geometry": {"plugin": "slab_mesh"}, "material": {"plugin": "glass"}, "transform": {"transform": [%2, 0, %3, 0, 1, 0, %4, 0, %5, %6, 0, 0]}}})")
                   .arg(k)
                   .arg(c)
                   .arg(-s)
                   .arg(s)
                   .arg(c)
                   .arg((k - 1) * kSpacing);
  }
  const std::vector<float> green =
      rendered(QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [%1]})").arg(plugins).toUtf8(), kWidth,
               kHeight, 64);
  ASSERT_EQ(green.size(), static_cast<size_t>(kWidth * kHeight));
  const double scale = (kWidth / 2.0) / std::tan(kFov / 2) / kHeightAbove;  // pixels per unit at the slabs
  const auto around = [&](double x) {
    const int cx = static_cast<int>(kWidth / 2.0 + scale * x), cy = kHeight / 2;
    double sum = 0;
    for (int y = cy - 3; y <= cy + 3; ++y) {
      for (int px = cx - 3; px <= cx + 3; ++px) sum += green[static_cast<size_t>(y * kWidth + px)];
    }
    return sum / 49;
  };
  const double open = around(marks[3]);
  ASSERT_GT(open, 0.1);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(angles[k]);
    // Through both faces, and back and forth inside: (1 - F)² (1 + F² + ...),
    // F at the angle the camera's ray meets the face at (off the axis of
    // the view by its own angle).
    const double x = marks[static_cast<size_t>(k)];
    const double f = unpolarisedFresnel(
        (kHeightAbove * std::cos(angles[k]) - x * std::sin(angles[k])) / std::hypot(x, kHeightAbove), kIor);
    EXPECT_NEAR(around(marks[static_cast<size_t>(k)]) / open, (1 - f) / (1 + f), 0.015);
  }
}

// A frosted pane (refraction glossiness 0.7), thin-walled (one sheet) or
// solid (a slab), in front of a light seen through it and under a lamp
// whose light reaches a floor only through it: the light reads what the
// pane passes of its radiance, and so does the floor of its irradiance.
// Far above, the camera looks straight down; the light seen lies left,
// under its own pane; the lamp lies right, its pane just below it, and the
// floor point measured is seen past that pane but lit through it.
struct FrostedPaneCase {
  const char* name;
  const char* pane;  // "" for none
};

constexpr int kPaneWidth = 120, kPaneHeight = 40;
constexpr double kPaneCameraHeight = 40, kPaneFov = 0.7, kPaneIor = 1.5;
// The light seen (its centre on the floor's plane and its height), the
// lamp's centre and the floor point measured.
constexpr double kSeenX = -8, kSeenZ = 0.5, kSeenPaneZ = 3, kLampX = 8, kLampZ = 10, kFloorX = 3;

QByteArray frostedPaneScene(const char* pane) {
  const QString quad = QStringLiteral(R"({"vertices": {"vectors": [[-3, -1, 0], [3, -1, 0], [3, 1, 0], [-3, 1, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}})");
  QString plugins = QStringLiteral(
                        R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
{"type": "LightRectangle", "name": "seen", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %3, 0, %4]}, "intensity": 5, "u_size": 2, "v_size": 2, "doubleSided": true}},
{"type": "LightRectangle", "name": "lamp", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %5, 0, %6]}, "intensity": 5, "u_size": 3, "v_size": 3}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0.8, 0.8, 0.8, 1]}}},
{"type": "MtlSingleBRDF", "name": "floor", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-2, -8, 0], [18, -8, 0], [18, 8, 0], [-2, 8, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor_node", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})")
                        .arg(kPaneCameraHeight)
                        .arg(kPaneFov)
                        .arg(kSeenX)
                        .arg(kSeenZ)
                        .arg(kLampX)
                        .arg(kLampZ);
  if (*pane) {
    const bool thin = std::string_view(pane) == "thin";
    plugins += QStringLiteral(R"(,
{"type": "BRDFKeloMtl", "name": "pane_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": %1, "refract_glossiness": 0.7, "refract_thin_walled": %2}},
{"type": "MtlSingleBRDF", "name": "pane", "params": {"brdf": {"plugin": "pane_brdf"}}},
{"type": "GeomStaticMesh", "name": "pane_mesh", "params": %3},
{"type": "Node", "name": "pane_seen", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "pane"}, "transform": {"transform": [1, 0, 0, 0, 3, 0, 0, 0, 0.4, %4, 0, %5]}}},
{"type": "Node", "name": "pane_lamp", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "pane"}, "transform": {"transform": [1.5, 0, 0, 0, 4.5, 0, 0, 0, 0.4, %6, 0, %7]}}})")
                   .arg(kPaneIor)
                   .arg(thin ? "true" : "false")
                   // 6 wide both ways over the light seen, 9 under the lamp; the slab 0.2
                   // thick.
                   .arg(thin ? quad : slabMesh())
                   .arg(kSeenX)
                   .arg(kSeenPaneZ)
                   .arg(kLampX)
                   .arg(kLampZ - 1);
  }
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [%1]})").arg(plugins).toUtf8();
}

TEST_F(GlassProcess, FrostedPanesPassTheLightSeenThroughThemAndTheLightTheyLetThrough) {
  const FrostedPaneCase cases[] = {{"no pane", ""}, {"thin-walled pane", "thin"}, {"solid pane", "solid"}};
  // The mean green of the 11 x 11 pixels about where the camera sees the
  // point (x, 0, z).
  const auto around = [](const std::vector<float>& green, double x, double z) {
    const double scale = (kPaneWidth / 2.0) / std::tan(kPaneFov / 2) / (kPaneCameraHeight - z);
    const int cx = static_cast<int>(kPaneWidth / 2.0 + scale * x), cy = kPaneHeight / 2;
    double sum = 0;
    for (int y = cy - 5; y <= cy + 5; ++y) {
      for (int px = cx - 5; px <= cx + 5; ++px) sum += green[static_cast<size_t>(y * kPaneWidth + px)];
    }
    return sum / 121;
  };
  std::vector<std::pair<double, double>> measured;
  for (const FrostedPaneCase& c : cases) {
    const std::vector<float> green = rendered(frostedPaneScene(c.pane), kPaneWidth, kPaneHeight, 128);
    ASSERT_EQ(green.size(), static_cast<size_t>(kPaneWidth * kPaneHeight)) << c.name;
    measured.emplace_back(around(green, kSeenX, kSeenZ), around(green, kFloorX, 0));
  }
  ASSERT_NEAR(measured[0].first, 5, 0.01);
  ASSERT_GT(measured[0].second, 0.05);
  // The incidence cosines at the panes: of the camera's ray to the light,
  // and of the lamp's light to the floor point (from the lamp's middle;
  // its far edge meets the pane at 38 degrees).
  const double seenCosine = kPaneCameraHeight / std::hypot(kSeenX, kPaneCameraHeight);
  const double floorCosine = kLampZ / std::hypot(kLampX - kFloorX, kLampZ);
  // One interface passes 1 - F; a slab's two, with the light going back and
  // forth inside, (1 - F)² (1 + F² + ...) = (1 - F) / (1 + F).
  const auto passed = [&](bool thin, double cosine) {
    const double f = unpolarisedFresnel(cosine, kPaneIor);
    return thin ? 1 - f : (1 - f) / (1 + f);
  };
  for (size_t k = 1; k < measured.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const bool thin = k == 1;
    EXPECT_NEAR(measured[k].first / measured[0].first, passed(thin, seenCosine), 0.015);
    // The floor behind a pane is lit only by its bounces that find the lamp
    // (no shadow ray passes the glass): 128 samples keep its noise to a few
    // per cent, within the tolerance.
    EXPECT_NEAR(measured[k].second / measured[0].second, passed(thin, floorCosine), 0.05);
  }
}

// A frosted pane blurs the light seen through it, thin-walled as well as
// solid: pixels just past the light's own image take some of its light,
// where a clear view shows the black beyond it.
TEST_F(GlassProcess, AFrostedPaneBlursTheLightSeenThroughIt) {
  const double scale = (kPaneWidth / 2.0) / std::tan(kPaneFov / 2) / (kPaneCameraHeight - kSeenZ);
  const double cx = kPaneWidth / 2.0 + scale * kSeenX, cy = kPaneHeight / 2.0;
  // The light is 4 wide: its image reaches 2 `scale` pixels from its centre.
  const auto ringMean = [&](const std::vector<float>& green, double inner, double outer) {
    double sum = 0;
    int pixels = 0;
    for (int y = 0; y < kPaneHeight; ++y) {
      for (int x = 0; x < kPaneWidth; ++x) {
        const double r = std::max(std::fabs(x + 0.5 - cx), std::fabs(y + 0.5 - cy)) / scale;
        if (r < inner || r > outer) continue;
        sum += green[static_cast<size_t>(y * kPaneWidth + x)];
        ++pixels;
      }
    }
    return pixels > 0 ? sum / pixels : 0.0;
  };
  const std::vector<float> clear = rendered(frostedPaneScene(""), kPaneWidth, kPaneHeight, 16);
  const std::vector<float> thin = rendered(frostedPaneScene("thin"), kPaneWidth, kPaneHeight, 16);
  const std::vector<float> solid = rendered(frostedPaneScene("solid"), kPaneWidth, kPaneHeight, 16);
  ASSERT_EQ(clear.size(), static_cast<size_t>(kPaneWidth * kPaneHeight));
  ASSERT_EQ(thin.size(), clear.size());
  ASSERT_EQ(solid.size(), clear.size());
  // Past the light's image, from a sixth to a third of its width beyond:
  // black in the clear view, lit through either pane.
  const double clearRing = ringMean(clear, 2.3, 2.8), solidRing = ringMean(solid, 2.3, 2.8);
  const double thinRing = ringMean(thin, 2.3, 2.8);
  EXPECT_LT(clearRing, 0.004) << "solid " << solidRing << ", thin " << thinRing;
  EXPECT_GT(solidRing, 4 * clearRing);
  EXPECT_GT(thinRing, 4 * clearRing);
}

}  // namespace

// A lamp of radiance 10 reflected in one smooth glass interface seen head
// on (F = 0.04): the reflection is drawn well above its Fresnel weight, so
// the pixels vary little about 0.4 at 64 samples, where drawing it by F
// gave 2 or 3 of the 64 (0.3125 or 0.46875, a spread of 19 % of the mean
// against Cycles' 6.8 %).
TEST_F(GlassProcess, ALampReflectedInOneGlassInterfaceIsQuietAtFewSamples) {
  const QByteArray scene = QByteArrayLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.4}},
{"type": "LightRectangle", "name": "lamp", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 12]}, "intensity": 10, "u_size": 6, "v_size": 6}},
{"type": "BRDFKeloMtl", "name": "glass_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5}},
{"type": "MtlSingleBRDF", "name": "glass_mtl", "params": {"brdf": {"plugin": "glass_brdf"}}},
{"type": "GeomStaticMesh", "name": "glass_mesh", "params": {"vertices": {"vectors": [[-10, -10, 0], [10, -10, 0], [10, 10, 0], [-10, 10, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "glass", "params": {"geometry": {"plugin": "glass_mesh"}, "material": {"plugin": "glass_mtl"}}}]})");
  const std::vector<float> green = rendered(scene, 32, 18, 64);
  ASSERT_EQ(green.size(), static_cast<size_t>(32 * 18));
  double sum = 0, squares = 0;
  for (const float g : green) {
    sum += g;
    squares += static_cast<double>(g) * g;
  }
  const double mean = sum / green.size(), spread = std::sqrt(std::max(squares / green.size() - mean * mean, 0.0));
  EXPECT_NEAR(mean, 0.4, 0.01);
  EXPECT_LT(spread / mean, 0.08);
}
