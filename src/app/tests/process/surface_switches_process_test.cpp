// Headless renders of a floor seen straight down, for the coat layer and the
// render settings' surface switches. Under a white dome of radiance 1 a
// smooth coat of IOR 1.5 reflects F = 0.04 of it and leaves the base the
// rest, tinted by the coat colour: F + (1 - F) x tint x albedo. "Coat" off
// leaves the base alone; "Bump map", "Normal map" and their multipliers
// bend the floor's normal towards or away from a lamp, and each switch off
// (or multiplier 0) gives the flat floor.

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <functional>
#include <vector>

#include "headless_scene_render.h"

namespace {

constexpr int kSize = 16;

// A floor of `brdf`'s parameters (a BRDFKeloMtl) seen from 4 above, under
// `light`.
QByteArray floorScene(const QString& brdf, const QString& light, const QString& textures = {}) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}, "fov": 0.3}},
%1
{"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1}},
%3
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {%2}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}}}]})")
      .arg(light, brdf, textures)
      .toUtf8();
}

const QString kWhiteDome =
    QStringLiteral(R"({"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},)");
// An omni lamp off to the side, which a floor bent towards it sees brighter.
const QString kSideLamp = QStringLiteral(
    R"({"type": "LightOmni", "name": "lamp", "params": {"intensity": 2000, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 20, 20, 20]}}},)");

class SurfaceSwitches : public HeadlessSceneRender {
 protected:
  // The mean of each of red, green and blue over the image's middle 8 x 8
  // pixels, rendered raw with the render options `options`.
  std::vector<double> middle(const QByteArray& scene, const QString& options = {}, int samples = 16) const {
    auto channels = renderedChannels(scene, options, samples, kSize, kSize, {"-denoiser=0"});
    std::vector<double> rgb;
    for (const char* name : {"R", "G", "B"}) {
      const std::vector<float>& c = channels[name];
      if (c.size() != static_cast<size_t>(kSize * kSize)) return {0, 0, 0};
      double sum = 0;
      for (int y = kSize / 4; y < 3 * kSize / 4; ++y) {
        for (int x = kSize / 4; x < 3 * kSize / 4; ++x) sum += c[static_cast<size_t>(y * kSize + x)];
      }
      rgb.push_back(sum / (kSize * kSize / 4));
    }
    return rgb;
  }
};

// The reflectance of unpolarised light meeting a medium of index 1.5 head
// on.
constexpr double kCoatF0 = 0.04;

TEST_F(SurfaceSwitches, ACoatReflectsItsFresnelAndTintsWhatItLeavesTheBase) {
  const QString dark = QStringLiteral(R"("diffuse": {"acolor": [0.05, 0.05, 0.05, 1]})");
  const QString coat =
      QStringLiteral(R"(, "coat_amount": 1, "coat_glossiness": 1, "coat_ior": 1.5, "coat_color": {"acolor": [%1, 1]})");
  const std::vector<double> bare = middle(floorScene(dark, kWhiteDome));
  EXPECT_NEAR(bare[1], 0.05, 0.002);
  const std::vector<double> coated = middle(floorScene(dark + coat.arg("1, 1, 1"), kWhiteDome));
  EXPECT_NEAR(coated[1], kCoatF0 + (1 - kCoatF0) * 0.05, 0.003);
  // "Coat" off: the base as it is.
  const std::vector<double> off = middle(floorScene(dark + coat.arg("1, 1, 1"), kWhiteDome), R"("enable_coat": false)");
  EXPECT_NEAR(off[1], bare[1], 0.001);
  // A blue coat over a white base: the base's light takes its colour.
  const std::vector<double> blue = middle(
      floorScene(QStringLiteral(R"("diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})") + coat.arg("0.2, 0.5, 1"), kWhiteDome));
  const double tints[3] = {0.2, 0.5, 1};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(blue[k], kCoatF0 + (1 - kCoatF0) * tints[k] * 0.8, 0.01) << k;
}

// A switch of the render settings and the image it should give: the
// surface's own (bent as the default settings bend it), the flat floor's,
// or one between the two.
enum class Expect { Default, Flat, Between };
struct SwitchCase {
  const char* options;
  Expect expect;
};

// The floor's green under the side lamp for each case, against the flat
// floor's and the default settings'.
void checkSwitches(const std::vector<double>& flat, const std::vector<double>& bent, const QByteArray& scene,
                   const std::vector<SwitchCase>& cases,
                   const std::function<std::vector<double>(const QByteArray&, const QString&)>& middle) {
  ASSERT_GT(std::fabs(bent[1] - flat[1]), 0.1 * flat[1]);
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.options);
    const double g = middle(scene, QString::fromUtf8(c.options))[1];
    switch (c.expect) {
      case Expect::Default: EXPECT_NEAR(g, bent[1], 0.01 * bent[1]); break;
      case Expect::Flat: EXPECT_NEAR(g, flat[1], 0.01 * flat[1]); break;
      case Expect::Between:
        EXPECT_GT(std::fabs(g - flat[1]), 0.2 * std::fabs(bent[1] - flat[1]));
        EXPECT_LT(std::fabs(g - flat[1]), 0.8 * std::fabs(bent[1] - flat[1]));
        break;
    }
  }
}

// A floor bent by a map: the material's map parameters, the texture they
// read and the switches with what each should give.
struct BentFloor {
  const char* name;
  const char* map;
  const char* texture;
  std::vector<SwitchCase> cases;
};

TEST_F(SurfaceSwitches, BumpAndNormalMapSwitchesAndMultipliersBendTheFloorAsTheySay) {
  const auto render = [this](const QByteArray& scene, const QString& options) { return middle(scene, options, 4); };
  const QString base = QStringLiteral(R"("diffuse": {"acolor": [0.5, 0.5, 0.5, 1]})");
  const std::vector<double> flat = render(floorScene(base, kSideLamp), {});
  const BentFloor floors[] = {
      {"bump", R"(, "bump_type": 0, "bump_amount": 4000, "bump_map": {"plugin": "ramp"})",
       R"({"type": "TexUVW", "name": "ramp", "params": {"uvwgen": {"plugin": "floor_uvw"}}},)",
       {{R"("enable_bump": false)", Expect::Flat},
        {R"("global_bump_mult": 0)", Expect::Flat},
        {R"("global_bump_mult": 0.3)", Expect::Between},
        {R"("enable_normal_maps": false)", Expect::Default}}},
      {"normal map", R"(, "bump_type": 1, "bump_amount": 1, "bump_map": {"plugin": "tilt"})",
       R"({"type": "TexAColor", "name": "tilt", "params": {"texture": {"acolor": [0.85, 0.85, 0.8, 1]}}},)",
       {{R"("enable_normal_maps": false)", Expect::Flat},
        {R"("global_normal_map_mult": 0)", Expect::Flat},
        {R"("global_normal_map_mult": 0.3)", Expect::Between},
        {R"("enable_bump": false)", Expect::Default}}},
  };
  for (const BentFloor& f : floors) {
    SCOPED_TRACE(f.name);
    const QByteArray scene = floorScene(base + f.map, kSideLamp, f.texture);
    checkSwitches(flat, render(scene, {}), scene, f.cases, render);
  }
}

}  // namespace
