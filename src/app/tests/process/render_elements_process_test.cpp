// Headless renders of what each render element holds: Self-Illumination
// the emission alone, Background what rays leaving the scene bring, and
// the light elements summing to the beauty, a highlight the firefly filter
// lowers included.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "headless_scene_render.h"
#include "smooth_sphere_mesh.h"

namespace {

using Channels = std::map<std::string, std::vector<float>>;
using RenderElements = HeadlessSceneRender;

constexpr const char* kLightElements[] = {"Self-Illumination", "Background", "Lighting",   "GI",
                                          "Reflection",        "Specular",   "Refraction", "Atmosphere"};
constexpr const char* kRgb[] = {".R", ".G", ".B"};

// The light elements' sum at `pixel`, channel `k`.
double elementSum(const Channels& c, size_t k, size_t pixel) {
  double sum = 0;
  for (const char* e : kLightElements) sum += c.at(e + std::string(kRgb[k]))[pixel];
  return sum;
}

// A grey sphere (left) and a blue emitting one (right) over a bright sky:
// Self-Illumination holds the emitter's radiance and nothing else, none
// along the grey sphere's silhouette where its pixels also see the sky;
// Background holds the sky, its share of those silhouettes included; the
// light elements with Background sum to the beauty.
TEST_F(RenderElements, SelfIlluminationHoldsTheEmissionAndBackgroundTheSky) {
  constexpr int kWidth = 64, kHeight = 32;
  const std::array<float, 3> sky{2.0f, 1.8f, 1.4f}, emission{0.2f, 0.5f, 1.0f};
  const QByteArray scene =
      QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 6]}, "fov": 1.2}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 0.9, 0.7, 1]}, "intensity": 2.0}},
{"type": "GeomStaticMesh", "name": "sphere_mesh", "params": %1},
{"type": "BRDFKeloMtl", "name": "grey_brdf", "params": {"diffuse": {"acolor": [0.5, 0.5, 0.5, 1]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFKeloMtl", "name": "glow_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [0.2, 0.5, 1.0, 1]}}},
{"type": "MtlSingleBRDF", "name": "glow", "params": {"brdf": {"plugin": "glow_brdf"}}},
{"type": "Node", "name": "grey_ball", "params": {"geometry": {"plugin": "sphere_mesh"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -1.6, 0, 0]}}},
{"type": "Node", "name": "glow_ball", "params": {"geometry": {"plugin": "sphere_mesh"}, "material": {"plugin": "glow"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.6, 0, 0]}}}
]})")
          .arg(smoothSphereMesh())
          .toUtf8();
  const Channels c = renderedChannels(scene, {}, 16, kWidth, kHeight);
  ASSERT_TRUE(c.contains("A"));
  ASSERT_TRUE(c.contains("Raw RGBA.R"));
  for (const char* e : kLightElements) ASSERT_TRUE(c.contains(e + std::string(".R"))) << e;
  const std::vector<float>& alpha = c.at("A");
  const auto at = [&](const char* element, size_t k, size_t pixel) { return c.at(element + std::string(kRgb[k]))[pixel]; };
  int greyEdges = 0, emitterInside = 0, skyPixels = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      const auto p = static_cast<size_t>(y * kWidth + x);
      const float a = alpha[p];
      const bool left = x < kWidth / 2;
      for (size_t k = 0; k < 3; ++k) {
        const float raw = c.at(std::string("Raw RGBA") + kRgb[k])[p];
        ASSERT_NEAR(elementSum(c, k, p), raw, 2e-3 + 4e-3 * std::fabs(raw)) << kRgb[k];
        if (left || a == 0.0f) {
          ASSERT_EQ(at("Self-Illumination", k, p), 0.0f) << kRgb[k] << " alpha " << a;
        }
        if (a == 0.0f) {
          ASSERT_NEAR(at("Background", k, p), sky[k], 1e-3f * sky[k]) << kRgb[k];
        }
        if (!left && a == 1.0f) {
          ASSERT_NEAR(at("Self-Illumination", k, p), emission[k], 1e-3f) << kRgb[k];
        }
      }
      if (left && a > 0.02f && a < 0.98f) {
        ++greyEdges;
        EXPECT_GT(at("Background", 1, p), 0.01f * sky[1]) << "alpha " << a;
      }
      emitterInside += !left && a == 1.0f ? 1 : 0;
      skyPixels += a == 0.0f ? 1 : 0;
    }
  }
  EXPECT_GT(greyEdges, 20);
  EXPECT_GT(emitterInside, 50);
  EXPECT_GT(skyPixels, 500);
}

// A tiny, very bright lamp seen in a glossy floor: its highlight's samples
// lie past the half's range of the beauty and its mean far above the
// firefly filter's ceiling, and the light elements still sum to the beauty
// the filter left.
TEST_F(RenderElements, TheElementsOfAHighlightTheFireflyFilterLowersSumToTheBeauty) {
  constexpr int kSize = 32;
  const QByteArray scene = QByteArray(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0.94, 0.34, 0, -0.34, 0.94, 0, 2, 6]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.1, 0.1, 0.15, 1]}, "intensity": 1.0}},
{"type": "LightSphere", "name": "spark", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, -6]}, "intensity": 2000000, "radius": 0.05}},
{"type": "BRDFKeloMtl", "name": "gloss_brdf", "params": {"diffuse": {"acolor": [0.05, 0.05, 0.3, 1]}, "reflect": {"acolor": [0.9, 0.9, 0.9, 1]}, "reflect_glossiness": 0.7}},
{"type": "MtlSingleBRDF", "name": "gloss", "params": {"brdf": {"plugin": "gloss_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-8, 0, -8], [8, 0, -8], [8, 0, 8], [-8, 0, 8]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "gloss"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}
]})");
  const QString exr = home.filePath("highlight.exr");
  QByteArray out;
  ASSERT_EQ(renderInto(sceneFile(scene), exr, 8, {}, &out, kSize, kSize), 0) << out.toStdString();
  int width = 0, height = 0;
  const Channels c = exrChannels(exr, width, height);
  ASSERT_EQ(width, kSize);
  for (const char* e : kLightElements) ASSERT_TRUE(c.contains(e + std::string(".R"))) << e;
  ASSERT_TRUE(c.contains("Raw RGBA.R"));
  int lowered = 0;
  float brightest = 0;
  for (size_t k = 0; k < 3; ++k) {
    const std::vector<float>& raw = c.at(std::string("Raw RGBA") + kRgb[k]);
    for (size_t p = 0; p < raw.size(); ++p) {
      lowered += raw[p] > 300 ? 1 : 0;
      brightest = std::max(brightest, raw[p]);
      ASSERT_NEAR(elementSum(c, k, p), raw[p], 2e-3 + 4e-3 * std::fabs(raw[p])) << "pixel " << p << kRgb[k];
    }
  }
  EXPECT_GT(lowered, 0) << brightest;
}

}  // namespace
