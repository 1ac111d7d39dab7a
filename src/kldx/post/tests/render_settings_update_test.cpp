// The conversion of renderer options into the render core's frame settings.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "options_fixture.h"

namespace kldx::options_test {
namespace {

// Runs rows of option values through the renderer's `updateRenderSettings` and checks one
// resulting number per row, so each row pins a single conversion rule. A row sets the scene scale
// and its options on the fixture, the conversion fills these five structures in one call, and the
// row's lambda picks out the value to compare. Two plain tests cover what a table of numbers
// can't: which preset members survive the conversion, and which options count as affecting the
// frame settings at all.
struct Records {
  FrameSettings frame;
  ImageSettings image;
  AmbientOcclusionSettings ao;
  DebugViewSettings debugView;
  ReservoirSamplingSettings reservoir;
};

// One table row, filled by position in the brace lists below, so reordering or inserting a field
// changes the meaning of all the rows.
struct ConversionCase {
  // Also becomes the suffix of the test name, so it must be unique within the table and use only
  // characters GoogleTest accepts there, such as letters and digits.
  const char* name;
  // Options in metres or kilometres are divided by this to get scene units: a fog height of 500 m
  // at 0.01 becomes 500 / 0.01 = 50000.
  float metersPerSceneUnit;
  // Options absent here keep the value the fixture starts with, and some rows rely on that. With
  // an empty list `opacityBits` must be 1, and `secondaryClampValue` must be 200 though its row
  // only switches the clamp off.
  std::vector<std::pair<std::string, Variant>> values;
  // Receives all the structures, so a row can read whichever it needs or fold two members into one
  // number. AmbientLight does so: 0.5 * 4 = 2 for the first component plus 10 * 1 for the fourth
  // gives 12.
  std::function<double(const Records&)> member;
  double expected;
  // Largest accepted absolute difference, inclusive; 0 demands an exact match. Values that a float
  // can't hold exactly need some slack: 0.05f widened to double is off by about 7.5e-10, which
  // just fits the 1e-9 of NoiseThreshold.
  double tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `ConversionCase`. Without it a failing row would be printed as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a new fixture object for each row; `renderer`, `rlist` and `set` come from the
// base fixture.
class Conversion : public OptionsTest, public testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, GivesTheMember) {
  const ConversionCase& c = GetParam();
  // Must be in place before the conversion, because distances and densities are computed from it.
  renderer.metersPerSceneUnit = c.metersPerSceneUnit;
  for (const auto& [key, value] : c.values) set(rlist, key, value);
  Records r;
  renderer.updateRenderSettings(r.frame, r.image, r.ao, r.debugView, r.reservoir);
  // Integer members are widened to double by the lambda's return type, so one comparison serves
  // flags, counts and floats alike.
  EXPECT_NEAR(c.member(r), c.expected, c.tolerance);
}

// Fog density is this divided by the range in scene units, which makes exp(-density * range) equal
// 0.1 at the full range. For 10 km at 0.01 m per unit the range is 1000000 units, and at 1 m per
// unit it is 10000. A range of 0 is expected to act as 0.000001.
const double kLn10 = std::log(10.0);
// Exponent expected for a fully opaque channel, about 14.09. Transparency t is stored as log(t) /
// log(0.375), so 0.375 gives 1 and a clear channel of 1 gives 0. Since log(0) is infinite, 0 is
// expected to be treated as 0.000001. Extinction is the exponent divided by the distance: 1 / 10 =
// 0.1 for grey 0.375 at 10 m, with 1000 as the cap when the distance is 0.
const double kZeroExponent = std::log(0.000001) / std::log(0.375);

// Equal channels let a row read any colour index and expect the same result; ClearChannel passes
// differing channels instead, to show they are converted separately.
Variant grey(float v) { return colourValue(v, v, v); }

// Besides plain copies, the rows fix limits and mappings. Termination probabilities given in the
// wrong order, 0.9 and 0.05, come out sorted; a negative scene depth gives an inverse of 0, while
// 4 gives 0.25; opacity modes 0 and 2 become bits 0 and 3; 9 subsurface bounces become 10. Ground
// fog density is the reciprocal of the distance in scene units: 0.1 / 0.01 = 10 units, hence 0.1.
// Features that are off must give their neutral value, such as an occlusion radius of 0 even when
// a radius of 10 is set.
INSTANTIATE_TEST_SUITE_P(
    FrameSettings, Conversion,
    testing::Values(
        ConversionCase{"FogInCentimetreScene", 0.01f, {{"fog_range_km", floatValue(10)}},
                       [](const Records& r) { return r.frame.fogDensity[0]; }, kLn10 / 1000000.0, 1e-12},
        ConversionCase{"FogInMetreScene", 1.0f, {{"fog_range_km_2", floatValue(10)}},
                       [](const Records& r) { return r.frame.fogDensity[1]; }, kLn10 / 10000.0, 1e-9},
        // A range of 0 (from a file or code) would divide by zero.
        ConversionCase{"FogRangeZeroStaysFinite", 1.0f, {{"fog_range_km", floatValue(0)}},
                       [](const Records& r) { return r.frame.fogDensity[0]; }, kLn10 / 0.000001, 1.0},
        ConversionCase{"FogHeightInSceneUnits", 0.01f, {{"fog_height_meters", floatValue(500)}},
                       [](const Records& r) { return r.frame.fogHeight[0]; }, 50000, 1e-2},
        ConversionCase{"TransparencyUnitExponent", 1.0f,
                       {{"scatter_fog_transparency", grey(0.375f)}, {"scatter_fog_distance_meters", floatValue(10)}},
                       [](const Records& r) { return r.frame.scatterTransparencyExponent[1]; }, 1.0, 1e-6},
        ConversionCase{"TransparencyUnitExtinction", 1.0f,
                       {{"scatter_fog_transparency", grey(0.375f)}, {"scatter_fog_distance_meters", floatValue(10)}},
                       [](const Records& r) { return r.frame.scatterExtinction[2]; }, 0.1, 1e-6},
        ConversionCase{"ClearChannel", 1.0f, {{"scatter_fog_transparency", colourValue(1, 0.375f, 0.375f)}},
                       [](const Records& r) { return r.frame.scatterExtinction[0] + r.frame.scatterTransparencyExponent[0]; },
                       0.0, 1e-9},
        ConversionCase{"OpaqueChannelExponent", 1.0f, {{"scatter_fog_transparency", grey(0)}},
                       [](const Records& r) { return r.frame.scatterTransparencyExponent[0]; }, kZeroExponent, 1e-4},
        ConversionCase{"OpaqueChannelExtinction", 1.0f,
                       {{"scatter_fog_transparency", grey(0)}, {"scatter_fog_distance_meters", floatValue(10)}},
                       [](const Records& r) { return r.frame.scatterExtinction[0]; }, kZeroExponent * 0.1, 1e-4},
        ConversionCase{"ExtinctionCap", 1.0f,
                       {{"scatter_fog_transparency", grey(0)}, {"scatter_fog_distance_meters", floatValue(0)}},
                       [](const Records& r) { return r.frame.scatterExtinction[1]; }, 1000, 0},
        ConversionCase{"ExtinctionAlpha", 1.0f, {},
                       [](const Records& r) { return r.frame.scatterExtinction[3]; }, 1, 0},
        ConversionCase{"GroundFogDensity", 0.01f, {{"scatter_fog_tex_ground_fog_distance", floatValue(0.1f)}},
                       [](const Records& r) { return r.frame.groundFogDensity; }, 0.1, 1e-6},
        ConversionCase{"TerminationMinimum", 1.0f,
                       {{"rr_min_term_prob", floatValue(0.9f)}, {"rr_max_term_prob", floatValue(0.05f)}},
                       [](const Records& r) { return r.frame.minTerminationProbability; }, 0.05, 1e-7},
        ConversionCase{"TerminationMaximum", 1.0f,
                       {{"rr_min_term_prob", floatValue(0.9f)}, {"rr_max_term_prob", floatValue(0.05f)}},
                       [](const Records& r) { return r.frame.maxTerminationProbability; }, 0.9, 1e-7},
        ConversionCase{"RaymarchCutoffFloor", 1.0f, {{"scatter_fog_raymarch_cutoff", floatValue(0.0005f)}},
                       [](const Records& r) { return r.frame.raymarchCutoff; }, 0.001, 1e-9},
        ConversionCase{"RaymarchStepsFloor", 1.0f, {{"scatter_fog_raymarch_max_steps", intValue(0)}},
                       [](const Records& r) { return r.frame.raymarchMaxSteps; }, 1, 0},
        ConversionCase{"NoSceneDepth", 1.0f, {{"max_scene_depth", floatValue(-2)}},
                       [](const Records& r) { return r.frame.inverseSceneDepth; }, 0, 0},
        ConversionCase{"SceneDepth", 1.0f, {{"max_scene_depth", floatValue(4)}},
                       [](const Records& r) { return r.frame.inverseSceneDepth; }, 0.25, 0},
        ConversionCase{"OcclusionOffZeroRadius", 1.0f, {{"ao_radius", floatValue(10)}},
                       [](const Records& r) { return r.ao.radius; }, 0, 0},
        ConversionCase{"OcclusionOnRadius", 1.0f, {{"ao_radius", floatValue(10)}, {"enable_ao", boolValue(true)}},
                       [](const Records& r) { return r.ao.radius; }, 10, 0},
        ConversionCase{"SubSurfaceBounces", 1.0f, {{"num_sss_bounces", intValue(9)}},
                       [](const Records& r) { return r.frame.sssBounces; }, 10, 0},
        ConversionCase{"OpacityOff", 1.0f, {{"enable_clip_opacity_maps", intValue(0)}},
                       [](const Records& r) { return r.frame.opacityBits; }, 0, 0},
        ConversionCase{"OpacityClip", 1.0f, {},
                       [](const Records& r) { return r.frame.opacityBits; }, 1, 0},
        ConversionCase{"OpacityStochastic", 1.0f, {{"enable_clip_opacity_maps", intValue(2)}},
                       [](const Records& r) { return r.frame.opacityBits; }, 3, 0},
        ConversionCase{"SecondaryClampOff", 1.0f, {{"clamp_sec_intensity", boolValue(false)}},
                       [](const Records& r) { return r.frame.secondaryRayClamp; }, 0, 0},
        ConversionCase{"SecondaryClampRawCopy", 1.0f, {{"clamp_sec_intensity", boolValue(false)}},
                       [](const Records& r) { return r.frame.secondaryClampValue; }, 200, 0},
        ConversionCase{"AmbientLight", 1.0f,
                       {{"ambient_color", colourValue(0.5f, 1, 1)}, {"ambient_intensity", floatValue(4)}},
                       [](const Records& r) { return r.frame.ambientLight[0] + 10 * r.frame.ambientLight[3]; }, 12, 0},
        ConversionCase{"XrReprojectionOff", 1.0f, {},
                       [](const Records& r) { return r.frame.xrReprojectionNear; }, -1, 0},
        ConversionCase{"XrReprojectionFar", 0.01f, {{"xr_depth_reprojection", boolValue(true)}},
                       [](const Records& r) { return r.frame.xrReprojectionFar; }, 1.0 / 2000.0, 1e-9},
        ConversionCase{"XrReprojectionNear", 0.01f, {{"xr_depth_reprojection", boolValue(true)}},
                       [](const Records& r) { return r.frame.xrReprojectionNear; }, 0.1, 1e-7},
        ConversionCase{"ScatterGiNeedsSecondaryRays", 1.0f, {{"scatter_fog_scatter_gi", boolValue(true)}},
                       [](const Records& r) { return r.frame.scatterGi; }, 0, 0},
        ConversionCase{"BuiltInSmoke", 1.0f, {{"scatter_fog_tex_mode", intValue(1)}},
                       [](const Records& r) { return r.frame.builtInSmoke; }, 1, 0},
        ConversionCase{"EnvironmentRotationStored", 1.0f, {{"env_tex_rotation", floatValue(0.25f)}},
                       [](const Records& r) { return r.frame.environmentRotation; }, 0.25, 0},
        ConversionCase{"NoiseThreshold", 1.0f, {{"noise_threshold", floatValue(0.05f)}},
                       [](const Records& r) { return r.image.noiseThreshold; }, 0.05, 1e-9},
        ConversionCase{"DebugEnvSamples", 1.0f, {{"debug_env_num_samples", intValue(64)}},
                       [](const Records& r) { return r.debugView.envNumSamples; }, 64, 0},
        ConversionCase{"ReservoirRegirSamples", 1.0f, {{"rtxdi_regir_build_samples", intValue(3)}},
                       [](const Records& r) { return r.reservoir.regirBuildSamples; }, 3, 0},
        ConversionCase{"LightCacheFiltersPrimaryRays", 1.0f, {{"lc_filter_primary_rays", boolValue(true)}},
                       [](const Records& r) { return r.frame.lightCacheFilterPrimary; }, 1, 0},
        ConversionCase{"LightCacheLeavesPrimaryRaysByDefault", 1.0f, {},
                       [](const Records& r) { return r.frame.lightCacheFilterPrimary; }, 0, 0}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// Members the core fills itself keep their values.
TEST_F(OptionsTest, ConversionLeavesTheCoresMembers) {
  Records r;
  // The presets are non-zero, so a conversion that cleared or reset a whole structure would show
  // up in the checks.
  r.debugView.core = {5, 6};
  r.reservoir.coreAfterDiscard = 7;
  r.frame.giReserved = 9;
  renderer.updateRenderSettings(r.frame, r.image, r.ao, r.debugView, r.reservoir);
  EXPECT_EQ(r.debugView.core[1], 6);
  EXPECT_EQ(r.reservoir.coreAfterDiscard, 7);
  // In contrast to the two members above, this one is written by the conversion: the preset 9 has
  // to be replaced by 0.
  EXPECT_EQ(r.frame.giReserved, 0);
}

// Checks the classification of single options only; no conversion runs here.
TEST_F(OptionsTest, FireflyAndErrorTextsDoNotCallForFrameSettings) {
  for (const char* key : {"firefly_filter", "firefly_filter_large", "firefly_filter_weighted", "env_image_path_error",
                          "bg_image_path_error"}) {
    // The key is streamed into the message because the loop shares one check, and EXPECT lets the
    // remaining keys run after a failure.
    EXPECT_FALSE(RendererOptions::changeAffectsFrameSettings(option(rlist, key))) << key;
  }
  // `bg_image_path` must count although `bg_image_path_error` above must not, so matching keys by
  // that prefix alone can't satisfy both loops.
  for (const char* key : {"enable_gi", "bg_image_path", "fog_range_km", "debug_mode"}) {
    EXPECT_TRUE(RendererOptions::changeAffectsFrameSettings(option(rlist, key))) << key;
  }
}

}  // namespace
}  // namespace kldx::options_test
