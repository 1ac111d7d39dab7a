// Headless renders of small scenes seen straight down, for emissive
// materials and the render settings' Materials and Lighting rows: an
// emissive BRDF of default parameters shows its colour and lights the floor
// beside it, and each row changes the image as its tool tip says.

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <string>
#include <vector>

#include "headless_scene_render.h"
#include "smooth_sphere_mesh.h"
#include "viewed_scene_parts.h"

namespace {

constexpr int kPictureSize = 48;

// The image's channels, each kPictureSize x kPictureSize floats.
struct ViewPicture {
  std::vector<float> r, g, b;

  // The mean of channel `c` (0 red, 1 green, 2 blue) over the
  // (2 half + 1)² pixels about where the camera sees (x, 0, z).
  double at(int c, double x, double z = 0, int half = 2) const {
    const std::vector<float>& v = c == 0 ? r : c == 1 ? g : b;
    if (v.size() != static_cast<size_t>(kPictureSize * kPictureSize)) return -1;
    const double scale = (kPictureSize / 2.0) / std::tan(kViewFov / 2) / (kViewHeight - z);
    const int cx = static_cast<int>(kPictureSize / 2.0 + scale * x), cy = kPictureSize / 2;
    double sum = 0;
    for (int y = cy - half; y <= cy + half; ++y) {
      for (int px = cx - half; px <= cx + half; ++px) sum += v[static_cast<size_t>(y * kPictureSize + px)];
    }
    return sum / ((2 * half + 1) * (2 * half + 1));
  }
};

class MaterialOptions : public HeadlessSceneRender {
 protected:
  ViewPicture picture(const QByteArray& scene, const QString& options, int samples) const {
    auto channels = renderedChannels(scene, options, samples, kPictureSize, kPictureSize, {"-denoiser=0"});
    return {channels["R"], channels["G"], channels["B"]};
  }
};

TEST_F(MaterialOptions, AnEmissiveBRDFOfDefaultParametersShowsItsColourAndLightsTheFloor) {
  // A sphere of radius 1 resting on the floor at x = 2 under a dim dome.
  const QString sphere = QStringLiteral(R"({"type": "BRDFLight", "name": "glow_brdf", "params": {"color": {"acolor": [2, 0.5, 0.25, 1]}}},
{"type": "MtlSingleBRDF", "name": "glow", "params": {"brdf": {"plugin": "glow_brdf"}}},
{"type": "GeomStaticMesh", "name": "sphere_mesh", "params": %1},
{"type": "Node", "name": "sphere", "params": {"geometry": {"plugin": "sphere_mesh"}, "material": {"plugin": "glow"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1]}}})")
                             .arg(smoothSphereMesh());
  const ViewPicture p = picture(viewedScene(whiteDome(0.05) + ",\n" + kGreyGround + ",\n" + sphere), {}, 64);
  // The sphere's top, head on: its emission as it stands.
  const double colour[3] = {2, 0.5, 0.25};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.at(c, 2, 2, 1), colour[c], 0.03 * colour[c]) << c;
  // The floor beside it takes its red light: the dome alone gives 0.025 of
  // each colour.
  const double red = p.at(0, 0.6), blue = p.at(2, 0.6);
  EXPECT_GT(red, 0.1);
  EXPECT_GT(red, 3 * blue);
}

// A row of the render settings set alone and what it should give at one
// point of the picture: the mean of one channel there between `low` and
// `high`, as such or (with `relative`) over the default settings' mean.
struct OptionRowCase {
  const char* options;
  double x;
  int channel;
  bool relative;
  double low, high;
};

struct OptionRowScene {
  const char* name;
  QString plugins;
  int samples;
  std::vector<OptionRowCase> cases;
};

// The scenes of the rows, each with its cases.
std::vector<OptionRowScene> optionRowScenes() {
  // The highlight seen at x = 1.29 sharpens (and brightens at its middle)
  // with a least glossiness.
  const QString glossy = glossyFloorUnderLamp(1.5, 30);
  const QString caustic = causticFloor();
  const QString translucent = translucentFloor();
  // At x = -0.8 the opacity is 0.3.
  const QString opacity = opacityRampOverBlack(0);
  // A floor that only shines, of 0.3, and an emissive square of 0.5.
  const QString emissive =
      squareNamed("floor", 20, 0, "BRDFKeloMtl",
               R"("diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [0.3, 0.3, 0.3, 1]})") +
      ",\n" + squareNamed("glow", 1, 0.5, "BRDFLight", R"("color": {"acolor": [0.5, 0.5, 0.5, 1]})");
  return {
      {"MinReflectionGlossiness",
       glossy,
       16,
       {{R"("min_refl_glossiness": 0.9)", 1.29, 1, true, 2, 1e9}, {R"("min_refl_glossiness": 0.2)", 1.29, 1, true, 0.97, 1.03}}},
      {"ReflectiveCaustics",
       caustic,
       64,
       {{"", -1.5, 1, false, 0.15, 0.6}, {R"("enable_refl_caustics": 0)", -1.5, 1, true, 0, 0.05}}},
      {"SubsurfaceScattering",
       translucent,
       8,
       {{"", 0, 0, false, 0, 0.02}, {R"("enable_sss": false)", 0, 0, false, 0.78, 0.82}}},
      {"Opacity",
       opacity,
       64,
       {{"", -0.8, 1, false, 0, 0.02},
        {"", 1.2, 1, false, 0.75, 0.85},
        {R"("enable_clip_opacity_maps": 2)", -0.8, 1, false, 0.15, 0.35},
        {R"("enable_clip_opacity_maps": 0)", -0.8, 1, false, 0.75, 0.85}}},
      {"Emission",
       emissive,
       4,
       {{"", -3, 1, false, 0.29, 0.31},
        {"", 0, 1, false, 0.49, 0.51},
        {R"("emission_mult": 3)", -3, 1, false, 0.87, 0.93},
        {R"("emission_mult": 3)", 0, 1, false, 1.47, 1.53},
        {R"("enable_emission": false)", -3, 1, false, 0, 1e-6},
        {R"("enable_emission": false)", 0, 1, false, 0, 1e-6}}},
  };
}

class MaterialOptionRows : public MaterialOptions, public testing::WithParamInterface<OptionRowScene> {};

TEST_P(MaterialOptionRows, EachRowChangesThePictureAsItsToolTipSays) {
  const OptionRowScene& s = GetParam();
  const QByteArray scene = viewedScene(s.plugins);
  const ViewPicture defaults = picture(scene, {}, s.samples);
  for (const OptionRowCase& c : s.cases) {
    SCOPED_TRACE(c.options);
    SCOPED_TRACE(c.x);
    const ViewPicture p = *c.options ? picture(scene, QString::fromUtf8(c.options), s.samples) : defaults;
    const double value = p.at(c.channel, c.x, 0) / (c.relative ? defaults.at(c.channel, c.x, 0) : 1.0);
    EXPECT_GE(value, c.low);
    EXPECT_LE(value, c.high);
  }
}

INSTANTIATE_TEST_SUITE_P(MaterialsAndLighting, MaterialOptionRows, testing::ValuesIn(optionRowScenes()),
                         [](const testing::TestParamInfo<OptionRowScene>& info) { return std::string(info.param.name); });

}  // namespace
