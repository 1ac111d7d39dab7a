/*
 * Declares the renderer options in a registry, attaches the rules that make options available or
 * unavailable as others change, and tells which changes matter to the frame settings. Declaration
 * runs the table first and the rule groups after it, and must come before a RendererOptions is
 * constructed on that registry. Each rule receives the property that changed and reaches the
 * others as its siblings, so the rules hold no state of their own. They change availability and
 * leave values alone; the one exception is a setter that resolves a conflict between two
 * environment switches.
 */
#include "renderer_options.h"

#include <cstring>

#include "option_rules.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

using namespace option_rules;

// Options with one controlling switch use availableWhileOn. Where several switches decide
// together, one callback is attached to all of them and recomputes the result, so the order of
// changes does not matter.
void attachTracingRules(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g) {
  availableWhileOn(m, g, "enable_gi", {"num_gi_bounces", "enable_refl_caustics"});
  // Reflections and coat share these limits, so either switch is enough: with enable_refl off and
  // enable_coat on they stay available.
  attach(m, g, {"enable_refl", "enable_coat"}, [](Property& changed) {
    setAvailable(changed, {"num_refl_bounces", "min_refl_glossiness", "enable_dlss_full_refl"},
                 isOn(changed, "enable_refl") || isOn(changed, "enable_coat"));
  });
  availableWhileOn(m, g, "enable_refr", {"num_refr_bounces"});
  availableWhileOn(m, g, "enable_sss", {"num_sss_bounces"});
  availableWhileOn(m, g, "enable_decals", {"enable_decals_glossy_and_gi"});
  // One callback for three switches because the last option needs two of them at once. With graphs
  // on and normal maps off, use_shading_graphs_glossy_and_gi is available and
  // use_shading_graphs_bump_and_normal_maps is not. Separate rules per switch would overwrite each
  // other's answer for it.
  attach(m, g, {"use_shading_graphs", "enable_bump", "enable_normal_maps"}, [](Property& changed) {
    const bool graphs = isOn(changed, "use_shading_graphs");
    const bool normalMaps = isOn(changed, "enable_normal_maps");
    setAvailable(changed, {"use_shading_graphs_glossy_and_gi"}, graphs);
    setAvailable(changed, {"global_bump_mult"}, isOn(changed, "enable_bump"));
    setAvailable(changed, {"global_normal_map_mult"}, normalMaps);
    setAvailable(changed, {"use_shading_graphs_bump_and_normal_maps"}, graphs && normalMaps);
  });
  availableWhileOn(m, g, "clamp_sec_intensity", {"max_sec_intensity"});
  availableWhileOn(m, g, "enable_emission", {"emission_mult"});
  availableWhileOn(m, g, "enable_rr_termination", {"rr_min_term_prob", "rr_max_term_prob"});
}

// The options shown only with clouds in environment mode 2.
void setCloudsAvailable(const Property& changed, bool available) {
  // The property passed in only serves to reach its siblings. env_cloud_enable is left out on
  // purpose of the rule: it depends on the mode alone, so clouds can be switched on again after
  // they were turned off.
  setAvailable(changed,
               {"env_cloud_shadow_enable", "env_cloud_improved_shading", "env_cloud_density", "env_cloud_variety",
                "env_cloud_cirrus_amount", "env_cloud_num_contrails", "env_cloud_offset_x", "env_cloud_offset_y",
                "env_cloud_phase_x", "env_cloud_phase_y", "env_cloud_start", "env_cloud_range", "wind_angle",
                "wind_magnitude"},
               available);
}

void attachEnvironmentRules(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g) {
  // Mode 0 offers the plain colour, 1 the image options and 2 the clouds; the intensity belongs to
  // all three and disappears for any other mode. Each option is set on every change, so leaving a
  // mode also withdraws what it had offered.
  attach(m, g, {"env_use_texture"}, [](Property& changed) {
    const int32_t mode = intOf(changed, "env_use_texture");
    setAvailable(changed, {"env_color"}, mode == 0);
    setAvailable(changed, {"env_image_path", "env_tex_flip_hor", "env_clamp_tex_to_one", "env_tex_rotation"},
                 mode == 1);
    setAvailable(changed, {"env_intensity"}, mode >= 0 && mode <= 2);
    setAvailable(changed, {"env_use_importance_sampling", "env_rgb_color_space"}, mode == 1);
    setAvailable(changed, {"env_cloud_enable"}, mode == 2);
    // Leaving mode 2 does not clear env_cloud_enable, so both conditions are tested here and in
    // the callback of that switch. Keep the two tests the same, or the result would depend on
    // which option changed last.
    setCloudsAvailable(changed, mode == 2 && isOn(changed, "env_cloud_enable"));
  });
  attach(m, g, {"env_cloud_enable"}, [](Property& changed) {
    setCloudsAvailable(changed, isOn(changed, "env_cloud_enable") && intOf(changed, "env_use_texture") == 2);
  });
  availableWhileOn(m, g, "enable_wind_animation", {"wind_magnitude_for_vegetation"});
  // The message depends on its own text only, unlike the background message further down, which
  // also needs the image mode.
  attach(m, g, {"env_image_path_error"}, [](Property& changed) { setAvailable(changed, hasText(changed)); });
  availableWhileOn(m, g, "fog_enable",
                   {"fog_range_km", "fog_height_meters", "fog_start_meters", "fog_max_opacity", "fog_color"});
  availableWhileOn(m, g, "fog_enable_2",
                   {"fog_range_km_2", "fog_height_meters_2", "fog_start_meters_2", "fog_max_opacity_2", "fog_color_2"});
  // Every option read in this callback has to be in this key list, otherwise a change to it would
  // leave the others with an outdated availability. Some keys, such as scatter_fog_tex_mode, are
  // also targets, since they depend on the main switch.
  attach(m, g,
         {"scatter_fog_enable", "scatter_fog_affect_sec_rays", "scatter_fog_tex_mode",
          "scatter_fog_tex_enable_ground_fog", "scatter_fog_has_color_tex", "scatter_fog_has_emission_tex"},
         [](Property& changed) {
           // The main switch is part of every condition below because the dependent switches keep
           // their values while the fog is off. With fog on and texture mode 1, the size,
           // iteration and raymarch options are available; in mode 2 the raymarch options remain
           // and the texture multipliers join if their textures are present.
           const bool on = isOn(changed, "scatter_fog_enable");
           const int32_t texMode = intOf(changed, "scatter_fog_tex_mode");
           setAvailable(changed,
                        {"scatter_fog_color", "scatter_fog_distance_meters", "scatter_fog_transparency",
                         "scatter_fog_emission", "scatter_fog_height_meters", "scatter_fog_start_meters",
                         "scatter_fog_end_meters", "scatter_fog_light_boost", "scatter_fog_max_opacity",
                         "scatter_fog_affect_sec_rays", "scatter_fog_only_inf_direct_lights", "scatter_fog_tex_mode"},
                        on);
           setAvailable(changed, {"scatter_fog_scatter_gi"}, on && isOn(changed, "scatter_fog_affect_sec_rays"));
           setAvailable(changed, {"scatter_fog_color_tex_mult"},
                        on && texMode == 2 && isOn(changed, "scatter_fog_has_color_tex"));
           setAvailable(changed, {"scatter_fog_emission_tex_mult"},
                        on && texMode == 2 && isOn(changed, "scatter_fog_has_emission_tex"));
           setAvailable(changed,
                        {"scatter_fog_tex_size_meters", "scatter_fog_tex_num_iterations", "scatter_fog_tex_exponent"},
                        on && texMode == 1);
           setAvailable(changed,
                        {"scatter_fog_tex_enable_ground_fog", "scatter_fog_raymarch_step_size_meters",
                         "scatter_fog_raymarch_cutoff", "scatter_fog_raymarch_max_steps"},
                        on && texMode != 0);
           // The innermost level: fog on, a texture mode other than 0, and ground fog on. With
           // mode 0 these go away even if the ground fog switch still holds true.
           setAvailable(changed,
                        {"scatter_fog_tex_ground_fog_distance", "scatter_fog_tex_ground_fog_height",
                         "scatter_fog_tex_ground_fog_transition"},
                        on && texMode != 0 && isOn(changed, "scatter_fog_tex_enable_ground_fog"));
         });
  // Importance sampling and clamping to 1 do not go together; only a user's
  // choice resolves that, values from code or files are kept as they are.
  if (PropertyDesc* desc = m.findDescription(g, "env_use_importance_sampling")) {
    // The requested value is stored first, then the conflict is settled, so the user's latest
    // choice wins: turning sampling on while clamping is on turns clamping off. Turning sampling
    // off leaves clamping as it is.
    desc->setter = [](Property& property, const Variant& value) {
      property.setValue(value);
      // The type is tested before asBool, so the value is read as a boolean only if it is one.
      if (value.type() == Variant::Type::Bool && value.asBool() && isOn(property, "env_clamp_tex_to_one")) {
        sibling(property, "env_clamp_tex_to_one")->setValue(Variant(false));
      }
    };
  }
}

void attachLightRules(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g) {
  availableWhileOn(m, g, "enable_lights", {"global_light_mult", "global_light_mult_color"});
  availableWhileOn(m, g, "enable_light_tree",
                   {"light_tree_even_split_coeff", "light_tree_clamp_threshold", "light_tree_num_samples"});
  // These rules do not look at other options: a change to one of the first two makes that option
  // itself unavailable, and a change to light_rect_sampling_strategy makes it available.
  attach(m, g, {"num_area_light_samples", "mis_mode"}, [](Property& changed) { setAvailable(changed, false); });
  attach(m, g, {"light_rect_sampling_strategy"}, [](Property& changed) { setAvailable(changed, true); });
  // Two levels. With use_rtxdi on and resampling mode 0 only the first list is available; a mode
  // above 0 adds the second. The mode itself is in the first list, so it can still be raised from
  // 0.
  attach(m, g, {"use_rtxdi", "rtxdi_resampling_mode"}, [](Property& changed) {
    const bool on = isOn(changed, "use_rtxdi");
    const bool resampling = intOf(changed, "rtxdi_resampling_mode") > 0;
    setAvailable(changed,
                 {"rtxdi_resampling_mode", "rtxdi_enable_local_light_importance_sampling", "rtxdi_debug_half_screen",
                  "rtxdi_debug_toggle", "rtxdi_debug_toggle2", "rtxdi_discard_invisible_samples",
                  "rtxdi_num_initial_samples", "rtxdi_num_final_samples", "rtxdi_max_render_passes"},
                 on);
    setAvailable(changed,
                 {"rtxdi_regir_on", "rtxdi_regir_build_samples", "rtxdi_depth_threshold", "rtxdi_normal_threshold",
                  "rtxdi_disocclusion_boost", "rtxdi_spatial_sampling_radius", "rtxdi_max_history_length",
                  "rtxdi_enable_permutation_sampling", "rtxdi_num_spatial_samples", "rtxdi_bias_correction_mode"},
                 on && resampling);
  });
}

void attachOcclusionAndBackgroundRules(PropertyDescriptionsManager& m, const KUtils::PooledStringRef& g) {
  availableWhileOn(m, g, "enable_ao",
                   {"ao_occluded_color", "ao_unoccluded_color", "ao_radius", "ao_distribution", "ao_falloff",
                    "ao_bias_x", "ao_bias_y", "ao_bias_z", "ao_affect_alpha", "ao_invert", "ao_double_sided",
                    "ao_num_samples", "ao_enable_glossy_gi"});
  availableWhileOn(m, g, "lc_enabled",
                   {"lc_filter_primary_rays", "lc_cell_size", "lc_sample_limit", "lc_retrace_threshold"});
  // Shared by the two callbacks below so that they cannot disagree. The message needs background
  // mode 2 and a text that is not empty; a missing sibling counts as no message.
  const auto errorShown = [](const Property& changed) {
    const Property* error = sibling(changed, "bg_image_path_error");
    return intOf(changed, "bg_mode") == 2 && error != nullptr && hasText(*error);
  };
  // The lambda is captured by copy because the callback outlives this function, and a reference to
  // the local would dangle.
  attach(m, g, {"bg_mode", "bg_mapping"}, [errorShown](Property& changed) {
    // Mode 0 leaves none of these available and mode 1 gives colour, intensity and the refraction
    // switch. Mode 2 adds the image options, where mapping 0 offers the rotation and mapping 1 the
    // fit.
    const int32_t mode = intOf(changed, "bg_mode");
    const int32_t mapping = intOf(changed, "bg_mapping");
    setAvailable(changed, {"bg_image_path", "bg_rgb_color_space", "bg_mapping", "bg_tex_flip_hor"}, mode == 2);
    setAvailable(changed, {"bg_image_path_error"}, errorShown(changed));
    setAvailable(changed, {"bg_color", "bg_intensity", "bg_use_for_refr_and_mirror"}, mode != 0);
    setAvailable(changed, {"bg_rotation"}, mode == 2 && mapping == 0);
    setAvailable(changed, {"bg_fit"}, mode == 2 && mapping == 1);
  });
  // The text can change while the mode stays the same, so the message needs a callback of its own
  // besides the one on the mode.
  attach(m, g, {"bg_image_path_error"}, [errorShown](Property& changed) { setAvailable(changed, errorShown(changed)); });
  // The edge colour and radius need both switches, because mtl_override_enable_edges keeps its
  // value while the override is off.
  attach(m, g, {"enable_material_override", "mtl_override_enable_edges"}, [](Property& changed) {
    const bool clay = isOn(changed, "enable_material_override");
    setAvailable(changed,
                 {"mtl_override_color", "mtl_override_enable_edges", "mtl_override_use_refl", "mtl_override_use_refr",
                  "mtl_override_use_bump", "mtl_override_use_opacity", "mtl_override_use_self_illum"},
                 clay);
    setAvailable(changed, {"mtl_override_edges_color", "mtl_override_edges_radius"},
                 clay && isOn(changed, "mtl_override_enable_edges"));
  });
}

}  // namespace

void RendererOptionsImpl::createRendererOptionsPropertyDescs(PropertyDescriptionsManager& manager) {
  const KUtils::PooledStringRef group = RendererOptionsImpl::group(manager);
  // Declared before in this registry: its first option exists.
  if (manager.findDescription(group, "enable_gi")) return;
  // Has to come before the rules, which are attached to the descriptors it creates. The test above
  // keeps a second call from declaring the table again.
  declareRendererOptionTable(manager, group);
  attachTracingRules(manager, group);
  attachEnvironmentRules(manager, group);
  attachLightRules(manager, group);
  attachOcclusionAndBackgroundRules(manager, group);
  availableWhileOn(manager, group, "firefly_filter", {"firefly_filter_large", "firefly_filter_weighted"});
  // The viewport's dynamic textures set the resolution at which the shared
  // texture manager keeps the textures the thumbnails sample too.
  if (PropertyDesc* desc = manager.findDescription(group, "enable_dynamic_textures"))
    desc->flags |= kAffectsMaterialThumbnails;
}

// Declaration and construction both ask for the group by the same name, which is how the
// properties meet their descriptors.
KUtils::PooledStringRef RendererOptionsImpl::group(PropertyDescriptionsManager& manager) {
  return manager.newGroup(kGroupName);
}

// The options must already be declared in this registry, as the base builds its properties from
// that group.
RendererOptions::RendererOptions(PropertyDescriptionsManager& manager)
    : DeclaredOptions(manager, RendererOptionsImpl::group(manager)) {}

// Works by exclusion: an option counts as relevant unless it is listed, so a newly declared one is
// covered without a change here. The listed options are not read by updateRenderSettings. A result
// of true is no proof that a record changes, since env_image_path, for one, is not read there
// either.
bool RendererOptions::changeAffectsFrameSettings(const Property& option) {
  for (const char* key : {"firefly_filter", "firefly_filter_large", "firefly_filter_weighted", "env_image_path_error",
                          "bg_image_path_error"}) {
    // Compares the text and not the pointers, and needs the whole key to match: firefly_filter
    // does not cover firefly_filter_large, which is why both are listed.
    if (std::strcmp(option.desc().key.ptr(), key) == 0) return false;
  }
  return true;
}

}  // namespace kldx
