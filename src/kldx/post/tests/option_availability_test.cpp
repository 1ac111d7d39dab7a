// Availability of the options after sequences of value changes, and values
// entered in the user interface.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "options_fixture.h"

namespace kldx::options_test {
namespace {

// One assignment in a case. The key names an option in the renderer list, and the value goes in
// through the fixture's set, not through the user interface path.
struct Step {
  std::string key;
  Variant value;
};

// A sequence of value changes and the availability expected at its end. A key in neither list is
// not checked, so an empty list claims nothing: GiOff does not say which options stay available.
struct AvailabilityCase {
  // Doubles as the test's name suffix, so it has to be unique in the table and made of letters,
  // digits or underscores, as Google Test demands.
  const char* name;
  // Applied in this order, and a key may come twice: ShadingGraphsBackOn turns the same option off
  // and on again.
  std::vector<Step> steps;
  std::vector<std::string> available;
  std::vector<std::string> unavailable;
};

// These need env_use_texture at 2 and env_cloud_enable on. The switch itself is left out because
// mode 2 alone makes it available. The two wind options belong here and not with
// enable_wind_animation: turning that on in the default mode leaves wind_magnitude unavailable.
const std::vector<std::string> kClouds = {
    "env_cloud_shadow_enable", "env_cloud_improved_shading", "env_cloud_density", "env_cloud_variety",
    "env_cloud_cirrus_amount", "env_cloud_num_contrails",    "env_cloud_offset_x", "env_cloud_offset_y",
    "env_cloud_phase_x",       "env_cloud_phase_y",          "env_cloud_start",    "env_cloud_range",
    "wind_angle",              "wind_magnitude"};
// Available as soon as use_rtxdi is on, and still so with rtxdi_resampling_mode at 0. The mode
// belongs in this group: if it vanished at 0, a user could not set it back.
const std::vector<std::string> kRtxdiFirst = {
    "rtxdi_resampling_mode",   "rtxdi_enable_local_light_importance_sampling", "rtxdi_debug_half_screen",
    "rtxdi_debug_toggle",      "rtxdi_debug_toggle2",     "rtxdi_discard_invisible_samples",
    "rtxdi_num_initial_samples", "rtxdi_num_final_samples", "rtxdi_max_render_passes"};
// These also come with use_rtxdi, but drop out when rtxdi_resampling_mode goes to 0.
const std::vector<std::string> kRtxdiResampling = {
    "rtxdi_regir_on",           "rtxdi_regir_build_samples",     "rtxdi_depth_threshold",
    "rtxdi_normal_threshold",   "rtxdi_disocclusion_boost",      "rtxdi_spatial_sampling_radius",
    "rtxdi_max_history_length", "rtxdi_enable_permutation_sampling", "rtxdi_num_spatial_samples",
    "rtxdi_bias_correction_mode"};
// Available with scattering fog on and scatter_fog_tex_mode at 1. The cases expect them gone in
// the default texture mode, in mode 2, and after the fog is switched off with the mode left at 1.
const std::vector<std::string> kSmoke = {"scatter_fog_tex_size_meters", "scatter_fog_tex_num_iterations",
                                         "scatter_fog_tex_exponent"};

// Takes the first list by value, so the shared groups stay unchanged when they are passed in.
// Order and duplicates are kept; a key listed twice is simply checked twice.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Google Test finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type. Without it a failure would print the struct as raw bytes.
void PrintTo(const AvailabilityCase& c, std::ostream* os) { *os << c.name; }

class RendererAvailability : public OptionsTest, public testing::WithParamInterface<AvailabilityCase> {};

// Availability is looked at after the last step and not in between, so a case describes the end
// state. EXPECT instead of ASSERT lets one run report every wrong key.
TEST_P(RendererAvailability, FollowsTheValues) {
  for (const Step& step : GetParam().steps) set(rlist, step.key, step.value);
  for (const std::string& key : GetParam().available) EXPECT_TRUE(available(rlist, key)) << key;
  for (const std::string& key : GetParam().unavailable) EXPECT_FALSE(available(rlist, key)) << key;
}

const Variant on = boolValue(true);
const Variant off = boolValue(false);

// Several cases differ by one step to isolate one condition. CloudsOnlyInModeTwo extends
// ModeTwoWithClouds by going to mode 1: the cloud options become unavailable although no step
// turned env_cloud_enable off. ScatteringFogOffAgain does the same to the smoke options by
// switching off the fog. CoatKeepsReflectionOptions turns off enable_refl and expects no loss,
// since the coat alone still needs those options; NoReflectionNorCoat then removes the coat too.
INSTANTIATE_TEST_SUITE_P(
    Rules, RendererAvailability,
    testing::Values(
        AvailabilityCase{"Defaults",
                         {},
                         {"num_gi_bounces", "num_refl_bounces", "enable_dlss_full_refl", "env_image_path",
                          "env_intensity", "light_rect_sampling_strategy", "rtxdi_debug_options", "bg_mode",
                          "firefly_filter_large", "max_sec_intensity", "lc_cell_size"},
                         join(join({"env_color", "env_cloud_enable", "num_area_light_samples", "mis_mode",
                                    "bg_image_path", "bg_color", "bg_rotation", "bg_fit", "bg_image_path_error",
                                    "env_image_path_error", "scatter_fog_color", "fog_range_km",
                                    "wind_magnitude_for_vegetation", "ao_radius", "mtl_override_color"},
                                   kClouds),
                              join(kRtxdiFirst, kRtxdiResampling))},
        AvailabilityCase{"CoatKeepsReflectionOptions",
                         {{"enable_refl", off}},
                         {"num_refl_bounces", "min_refl_glossiness", "enable_dlss_full_refl"},
                         {}},
        AvailabilityCase{"NoReflectionNorCoat",
                         {{"enable_refl", off}, {"enable_coat", off}},
                         {"num_gi_bounces"},
                         {"num_refl_bounces", "min_refl_glossiness", "enable_dlss_full_refl"}},
        AvailabilityCase{"GiOff", {{"enable_gi", off}}, {}, {"num_gi_bounces", "enable_refl_caustics"}},
        AvailabilityCase{"NormalMapsWithoutShadingGraphs",
                         {{"use_shading_graphs", off}},
                         {"global_normal_map_mult", "global_bump_mult"},
                         {"use_shading_graphs_bump_and_normal_maps", "use_shading_graphs_glossy_and_gi"}},
        AvailabilityCase{"ShadingGraphsBackOn",
                         {{"use_shading_graphs", off}, {"use_shading_graphs", on}},
                         {"use_shading_graphs_bump_and_normal_maps", "use_shading_graphs_glossy_and_gi"},
                         {}},
        AvailabilityCase{"SolidColourEnvironment",
                         {{"env_use_texture", intValue(0)}},
                         {"env_color", "env_intensity"},
                         {"env_image_path", "env_tex_flip_hor", "env_clamp_tex_to_one", "env_tex_rotation",
                          "env_use_importance_sampling", "env_rgb_color_space", "env_cloud_enable"}},
        AvailabilityCase{"ModeTwoWithoutClouds",
                         {{"env_use_texture", intValue(2)}},
                         {"env_cloud_enable", "env_intensity"},
                         join({"env_color", "env_image_path"}, kClouds)},
        AvailabilityCase{"ModeTwoWithClouds",
                         {{"env_use_texture", intValue(2)}, {"env_cloud_enable", on}},
                         kClouds,
                         {}},
        AvailabilityCase{"CloudsOnlyInModeTwo",
                         {{"env_use_texture", intValue(2)}, {"env_cloud_enable", on}, {"env_use_texture", intValue(1)}},
                         {},
                         join({"env_cloud_enable"}, kClouds)},
        AvailabilityCase{"ModeThree",
                         {{"env_use_texture", intValue(3)}},
                         {},
                         {"env_color", "env_image_path", "env_intensity", "env_use_importance_sampling",
                          "env_cloud_enable"}},
        AvailabilityCase{"VegetationWindInAnyMode",
                         {{"enable_wind_animation", on}},
                         {"wind_magnitude_for_vegetation"},
                         {"wind_magnitude"}},
        AvailabilityCase{"EnvironmentErrorText",
                         {{"env_image_path_error", stringValue("Error")}},
                         {"env_image_path_error"},
                         {}},
        AvailabilityCase{"FirstFogOnly",
                         {{"fog_enable", on}},
                         {"fog_range_km", "fog_height_meters", "fog_start_meters", "fog_max_opacity", "fog_color"},
                         {"fog_range_km_2", "fog_color_2"}},
        AvailabilityCase{"ScatteringFogWithoutTexture",
                         {{"scatter_fog_enable", on}},
                         {"scatter_fog_color", "scatter_fog_tex_mode", "scatter_fog_affect_sec_rays",
                          "scatter_fog_only_inf_direct_lights"},
                         join({"scatter_fog_scatter_gi", "scatter_fog_tex_enable_ground_fog",
                               "scatter_fog_raymarch_cutoff", "scatter_fog_tex_ground_fog_distance"},
                              kSmoke)},
        AvailabilityCase{"BuiltInSmoke",
                         {{"scatter_fog_enable", on}, {"scatter_fog_tex_mode", intValue(1)}},
                         join({"scatter_fog_tex_enable_ground_fog", "scatter_fog_raymarch_step_size_meters",
                               "scatter_fog_raymarch_max_steps", "scatter_fog_tex_ground_fog_height"},
                              kSmoke),
                         {"scatter_fog_color_tex_mult", "scatter_fog_emission_tex_mult", "scatter_fog_scatter_gi"}},
        AvailabilityCase{"SmokeWithoutGroundFog",
                         {{"scatter_fog_enable", on}, {"scatter_fog_tex_mode", intValue(1)},
                          {"scatter_fog_tex_enable_ground_fog", off}},
                         {"scatter_fog_tex_enable_ground_fog"},
                         {"scatter_fog_tex_ground_fog_distance", "scatter_fog_tex_ground_fog_height",
                          "scatter_fog_tex_ground_fog_transition"}},
        AvailabilityCase{"SceneTextureFog",
                         {{"scatter_fog_enable", on}, {"scatter_fog_tex_mode", intValue(2)},
                          {"scatter_fog_has_color_tex", on}, {"scatter_fog_affect_sec_rays", on}},
                         {"scatter_fog_color_tex_mult", "scatter_fog_scatter_gi"},
                         join({"scatter_fog_emission_tex_mult"}, kSmoke)},
        AvailabilityCase{"ScatteringFogOffAgain",
                         {{"scatter_fog_enable", on}, {"scatter_fog_tex_mode", intValue(1)},
                          {"scatter_fog_enable", off}},
                         {},
                         join({"scatter_fog_color", "scatter_fog_tex_mode"}, kSmoke)},
        AvailabilityCase{"RtxdiAlways", {{"use_rtxdi", on}}, join(kRtxdiFirst, kRtxdiResampling), {}},
        AvailabilityCase{"RtxdiAlwaysThenOff",
                         {{"use_rtxdi", on}, {"rtxdi_resampling_mode", intValue(0)}},
                         join(kRtxdiFirst, {"rtxdi_debug_options"}),
                         kRtxdiResampling},
        AvailabilityCase{"SelfDisablingLightOptions",
                         {{"mis_mode", intValue(1)}, {"num_area_light_samples", intValue(4)},
                          {"light_rect_sampling_strategy", intValue(2)}},
                         {"light_rect_sampling_strategy"},
                         {"mis_mode", "num_area_light_samples"}},
        AvailabilityCase{"LightsOff",
                         {{"enable_lights", off}, {"enable_light_tree", off}},
                         {},
                         {"global_light_mult", "global_light_mult_color", "light_tree_even_split_coeff",
                          "light_tree_clamp_threshold", "light_tree_num_samples"}},
        AvailabilityCase{"SolidColourBackground",
                         {{"bg_mode", intValue(1)}},
                         {"bg_color", "bg_intensity", "bg_use_for_refr_and_mirror"},
                         {"bg_image_path", "bg_rgb_color_space", "bg_mapping", "bg_tex_flip_hor", "bg_rotation",
                          "bg_fit"}},
        AvailabilityCase{"ImageBackgroundOnScreen",
                         {{"bg_mode", intValue(2)}, {"bg_mapping", intValue(1)}},
                         {"bg_image_path", "bg_mapping", "bg_fit", "bg_color"},
                         {"bg_rotation", "bg_image_path_error"}},
        AvailabilityCase{"ImageBackgroundSpherical",
                         {{"bg_mode", intValue(2)}},
                         {"bg_rotation", "bg_tex_flip_hor"},
                         {"bg_fit"}},
        AvailabilityCase{"BackgroundLoadError",
                         {{"bg_mode", intValue(2)}, {"bg_image_path_error", stringValue("Error loading background image !")}},
                         {"bg_image_path_error"},
                         {}},
        AvailabilityCase{"BackgroundErrorOutsideImageMode",
                         {{"bg_image_path_error", stringValue("Error loading background image !")}},
                         {},
                         {"bg_image_path_error"}},
        AvailabilityCase{"ClayWithoutEdges",
                         {{"enable_material_override", on}},
                         {"mtl_override_color", "mtl_override_enable_edges", "mtl_override_use_refl",
                          "mtl_override_use_refr", "mtl_override_use_bump", "mtl_override_use_opacity",
                          "mtl_override_use_self_illum"},
                         {"mtl_override_edges_color", "mtl_override_edges_radius"}},
        AvailabilityCase{"ClayWithEdges",
                         {{"enable_material_override", on}, {"mtl_override_enable_edges", on}},
                         {"mtl_override_edges_color", "mtl_override_edges_radius"},
                         {}},
        AvailabilityCase{"OcclusionOn",
                         {{"enable_ao", on}},
                         {"ao_occluded_color", "ao_unoccluded_color", "ao_radius", "ao_distribution", "ao_falloff",
                          "ao_bias_x", "ao_bias_y", "ao_bias_z", "ao_affect_alpha", "ao_invert", "ao_double_sided",
                          "ao_num_samples", "ao_enable_glossy_gi"},
                         {}},
        AvailabilityCase{"LightCacheAndFireflyOff",
                         {{"lc_enabled", off}, {"firefly_filter", off}},
                         {},
                         {"lc_filter_primary_rays", "lc_cell_size", "lc_sample_limit", "lc_retrace_threshold",
                          "firefly_filter_large", "firefly_filter_weighted"}}),
    [](const testing::TestParamInfo<AvailabilityCase>& info) { return std::string(info.param.name); });

// The rule that keeps mis_mode unavailable has to hold after a reset as well as after a value
// change: the reset takes the value from 2 back to 0 and must not make the option available.
TEST_F(OptionsTest, MisModeStaysUnavailableAfterAnotherReset) {
  set(rlist, "mis_mode", intValue(2));
  renderer.resetToDefaults();
  EXPECT_FALSE(available(rlist, "mis_mode"));
  EXPECT_EQ(option(rlist, "mis_mode").value().asInt(), 0);
}

// A number entered by a user and the number the option must hold afterwards. Both are doubles so
// that int and float options can share one table.
struct EnteredCase {
  const char* key;
  // In the unit the interface shows, such as percent for env_cloud_density or degrees for
  // wind_angle, while the stored number is a fraction or radians.
  double shown;
  double stored;
};

// Keys repeat in the table, so the entered number is printed beside the key to tell the cases
// apart.
void PrintTo(const EnteredCase& c, std::ostream* os) { *os << c.key << " " << c.shown; }

class EnteredValue : public OptionsTest, public testing::WithParamInterface<EnteredCase> {};

// A value from the user interface is clamped to the hard range in shown
// units, then converted to the stored unit.
TEST_P(EnteredValue, IsClampedThenConverted) {
  const EnteredCase& c = GetParam();
  // A case does not say which list its key belongs to. The renderer list is asked first, so a key
  // present in both would be tested there.
  PropertyList& list = rlist.find(c.key) != nullptr ? rlist : plist;
  Property& p = option(list, c.key);
  p.setValueFromUI(valueFor(p, c.shown));
  if (p.desc().type == Variant::Type::Int) {
    EXPECT_EQ(p.value().asInt(), static_cast<int32_t>(c.stored));
  } else {
    // The tolerance grows with the value, because a float holds about seven digits: it is about
    // 1e-6 for a stored 0.001 and about 1 for 1000000. Int options are compared exactly.
    EXPECT_NEAR(p.value().asFloat(), c.stored, 1e-6 * (1.0 + std::abs(c.stored)));
  }
}

// Entering 150 for env_cloud_density is cut to 100 percent and stored as 1, while 50 passes the
// clamp and is stored as 0.5. A rotation of 90 becomes 90 / 360 = 0.25. Without a conversion the
// clamped number is stored as it is: fog_range_km turns 2000 into 1000 and 0 into 0.001. The cases
// have no names of their own, so Google Test numbers them, and inserting one renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Ranges, EnteredValue,
                         testing::Values(EnteredCase{"max_sec_intensity", 500, 500},
                                         EnteredCase{"max_sec_intensity", 0, 1},
                                         EnteredCase{"fog_range_km", 500, 500},
                                         EnteredCase{"fog_range_km", 2000, 1000},
                                         EnteredCase{"fog_range_km", 0, 0.001},
                                         EnteredCase{"env_cloud_density", 50, 0.5},
                                         EnteredCase{"env_cloud_density", 150, 1},
                                         EnteredCase{"env_tex_rotation", 90, 0.25},
                                         EnteredCase{"wind_angle", 180, 3.14159265},
                                         EnteredCase{"ambient_intensity", 1000000, 1000000},
                                         EnteredCase{"rtxdi_num_spatial_samples", 6, 6},
                                         EnteredCase{"rtxdi_num_spatial_samples", 7, 6},
                                         EnteredCase{"lc_sample_limit", 40000, 32768},
                                         EnteredCase{"ao_distribution", -5, -3},
                                         EnteredCase{"psf_debug", 5, 3},
                                         EnteredCase{"exposure", -30, -20},
                                         EnteredCase{"denoiser_duration", 150, 1},
                                         EnteredCase{"denoiser_duration", 40, 0.4},
                                         EnteredCase{"white_balance_temperature", 12000, 10000},
                                         EnteredCase{"hdr_white_level", 500, 500},
                                         EnteredCase{"hdr_white_level", 50, 50}));

// Both options first get the state opposite to the expected one, so the entry is a real change and
// the clearing of env_clamp_tex_to_one can be seen.
TEST_F(OptionsTest, ImportanceSamplingFromTheUserClearsClampToOne) {
  set(rlist, "env_clamp_tex_to_one", boolValue(true));
  set(rlist, "env_use_importance_sampling", boolValue(false));
  // This has to go through setValueFromUI, since the side effect hangs on that path; the next test
  // shows that set does not trigger it.
  option(rlist, "env_use_importance_sampling").setValueFromUI(boolValue(true));
  EXPECT_TRUE(option(rlist, "env_use_importance_sampling").value().asBool());
  EXPECT_FALSE(option(rlist, "env_clamp_tex_to_one").value().asBool());
}

// The counterpart for values set by code: the coupling must not fire, so both options can be true
// together.
TEST_F(OptionsTest, ImportanceSamplingFromCodeKeepsClampToOne) {
  set(rlist, "env_clamp_tex_to_one", boolValue(true));
  set(rlist, "env_use_importance_sampling", boolValue(true));
  EXPECT_TRUE(option(rlist, "env_clamp_tex_to_one").value().asBool());
  // Turning the option off by hand has no side effect either. The clearing needs the value true as
  // well as the interface path.
  option(rlist, "env_use_importance_sampling").setValueFromUI(boolValue(false));
  EXPECT_TRUE(option(rlist, "env_clamp_tex_to_one").value().asBool());
}

// Values kept on reset (flag value 4) survive it with their modified bit;
// every other option returns to its default, unmarked.
TEST_F(OptionsTest, ResetKeepsOnlyFlaggedOptions) {
  for (PropertyList* list : {&rlist, &plist}) {
    for (int i = 0; i < list->count(); ++i) {
      Property* p = list->at(i);
      // Numbers get 7 and a bool gets the opposite of its default. Colours and strings keep their
      // value, so for them the test rests on the modified bit.
      if (p->desc().type == Variant::Type::Int || p->desc().type == Variant::Type::Float) {
        p->setValue(valueFor(*p, 7));
      } else if (p->desc().type == Variant::Type::Bool) {
        p->setValue(boolValue(!p->defaultValue().asBool()));
      }
      // Set by hand so that the bit is there whatever setValue does with it, also for the types
      // passed over above. The or keeps the property's other flags.
      p->setFlags(p->flags() | Property::Modified);
    }
  }
  renderer.resetToDefaults();
  post.resetToDefaults();
  int kept = 0;
  for (PropertyList* list : {&rlist, &plist}) {
    for (int i = 0; i < list->count(); ++i) {
      const Property* p = list->at(i);
      SCOPED_TRACE(p->desc().key.ptr());
      // Read from the declared flags, not from the property's own flag word, where the modified
      // bit lives. A declared word of 6 counts as well, since 6 = 4 + 2 contains the bit.
      const bool keep = (p->desc().flags & PropertyDesc::KeepOnReset) != 0;
      kept += keep ? 1 : 0;
      // Comparing two bools catches both errors: a kept option that lost its mark and a reset
      // option that still has it.
      EXPECT_EQ((p->flags() & Property::Modified) != 0, keep);
      if (!keep) {
        EXPECT_TRUE(p->value() == p->defaultValue());
      }
    }
  }
  // Renderer: three displacement options, xr_depth_reprojection,
  // load_compact_blases and the 19 debug options; post-processing: the
  // options with flag word 6.
  EXPECT_EQ(kept, 24 + 8);
  // The loop does not compare the values of kept options; this one stands for them and must still
  // hold the 7 given above.
  EXPECT_EQ(option(plist, "hdr_white_level").value().asFloat(), 7.0f);
  // This option and the next were set to 7 as well. Their literal defaults back up the loop, which
  // compares with defaultValue and would not notice a wrong default.
  EXPECT_EQ(option(plist, "vp_upscale_sharpness").value().asFloat(), 0.25f);
  EXPECT_EQ(option(plist, "auto_exposure_time").value().asFloat(), 1.0f);
}

}  // namespace
}  // namespace kldx::options_test
