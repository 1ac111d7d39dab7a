// The conversion of the renderer options into the render core's per-frame
// settings records.

#include <algorithm>
#include <cmath>

#include "option_rules.h"
#include "renderer_options.h"

namespace kldx {

namespace {

using option_rules::flag;
using option_rules::integer;
using option_rules::number;

// Distances below this many scene units would give unbounded densities.
constexpr double kMinDistance = 0.000001;
// ln 0.375: a fog transparency of 0.375 gives the extinction exponent 1.
const double kLnTransparencyUnit = std::log(0.375);


// The scale applies to r, g and b only, and alpha is fixed at 1. Grey 0.5 with scale 2 gives (1,
// 1, 1, 1); nothing is clamped, so brighter results pass through.
Float4 colour(const Property* p, float scale = 1.0f) {
  const KUtils::Color& c = p->value().asColor();
  return {c.r * scale, c.g * scale, c.b * scale, 1.0f};
}

// Density per scene unit of a fog that reaches 90 % of its opacity at
// `rangeKm`: 1 - e^(-ln 10) = 0.9.
float fogDensity(const Property* rangeKm, double metersPerUnit) {
  // Kilometres to metres to scene units: 1 km at 0.01 m per unit is 100000 units, which gives a
  // density of about 0.000023.
  const double range = static_cast<double>(number(rangeKm)) * 1000.0 / metersPerUnit;
  // The floor keeps a range of zero from dividing by zero; the density is then about 2.3 million,
  // very large but finite.
  return static_cast<float>(std::log(10.0) / std::max(range, kMinDistance));
}

// 1 / distance, with the distance in scene units and not below kMinDistance.
float inverseDistance(const Property* meters, double metersPerUnit) {
  // At 0.01 m per unit, 50 m are 5000 units and give 0.0002. A distance of zero or less gives
  // 1000000.
  return static_cast<float>(1.0 / std::max(static_cast<double>(number(meters)) / metersPerUnit, kMinDistance));
}

// Solves 0.375^x = channel for x: 1 gives 0, 0.375 gives 1 and 0.140625 gives 2. The inner floor
// keeps the logarithm finite for a black channel, whose exponent ends near 14.1; the outer one
// turns the negative result of a channel above 1 into 0.
double transparencyExponent(float channel) {
  return std::max(std::log(std::max(static_cast<double>(channel), kMinDistance)) / kLnTransparencyUnit, 0.0);
}

}  // namespace

// Converts the current option values without asking whether an option is available, so a value
// whose controlling switch is off is still copied unless a line below folds the switch in.
// metersPerSceneUnit has to be above zero, because lengths given in metres are divided by it.
void RendererOptions::updateRenderSettings(FrameSettings& f, ImageSettings& image, AmbientOcclusionSettings& ao,
                                           DebugViewSettings& debugView, ReservoirSamplingSettings& r) const {
  const double m = metersPerSceneUnit;
  // 3 m at 0.01 m per unit become 300 units. There is no lower limit as in inverseDistance, since
  // the result is a position or length and not a divisor here: zero and negative heights pass
  // through.
  const auto scene = [m](const Property* meters) { return static_cast<float>(number(meters) / m); };

  // The ambient intensity is multiplied into the colour, whereas the environment and background
  // intensities below travel in fields of their own.
  f.ambientLight = colour(ambient_color, number(ambient_intensity));
  f.lightsOn = flag(enable_lights);
  f.lightTreeOn = flag(enable_light_tree);
  f.reservoirSamplingOn = flag(use_rtxdi);
  f.lightTreeSplitCoefficient = number(light_tree_even_split_coeff);
  f.lightTreeClampThreshold = number(light_tree_clamp_threshold);
  f.lightTreeSamples = integer(light_tree_num_samples);
  f.shadingGraphs = flag(use_shading_graphs);
  f.shadingGraphsGlossyGi = flag(use_shading_graphs_glossy_and_gi);
  f.shadingGraphsBumpNormalMaps = flag(use_shading_graphs_bump_and_normal_maps);
  f.totalBounces = integer(num_total_bounces);
  f.giOn = flag(enable_gi);
  f.giReserved = 0;
  f.giBounces = integer(num_gi_bounces);
  f.reflectionsOn = flag(enable_refl);
  f.coatOn = flag(enable_coat);
  f.reflectionBounces = integer(num_refl_bounces);
  f.minReflectionGlossiness = number(min_refl_glossiness);
  f.refractionsOn = flag(enable_refr);
  f.refractionBounces = integer(num_refr_bounces);
  f.sssOn = flag(enable_sss);
  // The record holds one more than the option: a setting of 1 is passed on as 2, and 0 as 1.
  f.sssBounces = integer(num_sss_bounces) + 1;
  f.decalsOn = flag(enable_decals);
  f.decalsGlossyGi = flag(enable_decals_glossy_and_gi);
  f.roundEdgesOn = flag(enable_round_edges);
  f.bumpOn = flag(enable_bump);
  f.normalMapsOn = flag(enable_normal_maps);
  f.transparentShadows = flag(enable_transp_shadows);
  // A three-way option packed into two bits: 0 gives 0, 1 gives 1 and 2 gives 3, so bit 0 is set
  // for any nonzero value and bit 1 only for 2.
  const int32_t opacity = integer(enable_clip_opacity_maps);
  f.opacityBits = (opacity != 0 ? 1 : 0) + (opacity == 2 ? 2 : 0);
  // Switch and limit share this field, with 0 while clamping is off. The same two options are also
  // passed separately as secondaryClampOn and secondaryClampValue, so a change to either option
  // reaches both forms.
  f.secondaryRayClamp = flag(clamp_sec_intensity) != 0 ? number(max_sec_intensity) : 0.0f;
  f.bumpMultiplier = number(global_bump_mult);
  f.normalMapMultiplier = number(global_normal_map_mult);
  f.rayTerminationOn = flag(enable_rr_termination);
  // The two options can be set independently and may be the wrong way round; sorting them keeps
  // the interval ordered. A minimum of 0.8 with a maximum of 0.2 is passed on as 0.2 to 0.8.
  f.minTerminationProbability = std::min(number(rr_min_term_prob), number(rr_max_term_prob));
  f.maxTerminationProbability = std::max(number(rr_min_term_prob), number(rr_max_term_prob));
  f.reflectiveCausticsMode = integer(enable_refl_caustics);
  f.dlssFullGlassReflections = flag(enable_dlss_full_refl);
  f.areaLightSamples = integer(num_area_light_samples);
  f.rectLightSampling = integer(light_rect_sampling_strategy);
  f.environmentColour = colour(env_color);
  f.environmentIntensity = number(env_intensity);
  f.environmentMode = integer(env_use_texture);
  // This switch and importance sampling can both be on when the values came from code or a file;
  // both are passed on as stored.
  f.environmentClampToOne = flag(env_clamp_tex_to_one);
  f.environmentImportanceSampling = flag(env_use_importance_sampling);
  f.environmentRotation = number(env_tex_rotation);
  f.environmentFlip = flag(env_tex_flip_hor);
  f.backgroundColour = colour(bg_color);
  f.backgroundMode = integer(bg_mode);
  f.backgroundMapping = integer(bg_mapping);
  f.backgroundRotation = number(bg_rotation);
  f.backgroundFlip = flag(bg_tex_flip_hor);
  f.backgroundFit = integer(bg_fit);
  f.backgroundIntensity = number(bg_intensity);
  f.backgroundForRefractionAndMirrors = flag(bg_use_for_refr_and_mirror);
  // Index 0 is the first fog layer and index 1 the one whose options end in _2; the arrays below
  // keep that order.
  f.fogOn = {flag(fog_enable), flag(fog_enable_2)};
  f.fogDensity = {fogDensity(fog_range_km, m), fogDensity(fog_range_km_2, m)};
  f.fogHeight = {scene(fog_height_meters), scene(fog_height_meters_2)};
  f.fogStart = {scene(fog_start_meters), scene(fog_start_meters_2)};
  f.fogOpacity = {number(fog_max_opacity), number(fog_max_opacity_2)};

  f.scatterFogOn = flag(scatter_fog_enable);
  // Kept in a local because it also scales the extinction of each channel below.
  const float density = inverseDistance(scatter_fog_distance_meters, m);
  f.scatterDensity = density;
  f.scatterColour = colour(scatter_fog_color);
  f.scatterEmission = colour(scatter_fog_emission);
  // Each channel becomes an exponent, and exponent times density is its extinction per scene unit.
  // A transparency of 0.375 at 50 m and 0.01 m per unit gives exponent 1 and extinction 0.0002; a
  // channel of 1 gives no extinction.
  const KUtils::Color& transparency = scatter_fog_transparency->value().asColor();
  const float channels[3] = {transparency.r, transparency.g, transparency.b};
  for (int c = 0; c < 3; ++c) {
    const double exponent = transparencyExponent(channels[c]);
    f.scatterTransparencyExponent[c] = static_cast<float>(exponent);
    // The upper limit matters for tiny distances: at distance 0 the density is 1000000, and an
    // exponent of 1 would pass that on instead of 1000.
    f.scatterExtinction[c] = static_cast<float>(std::clamp(exponent * density, 0.0, 1000.0));
  }
  // The loop covers only r, g and b, so the fourth components are set here.
  f.scatterTransparencyExponent[3] = 1.0f;
  f.scatterExtinction[3] = 1.0f;
  f.scatterHeight = scene(scatter_fog_height_meters);
  f.scatterStart = scene(scatter_fog_start_meters);
  f.scatterEnd = scene(scatter_fog_end_meters);
  f.scatterLightBoost = number(scatter_fog_light_boost);
  f.scatterMaxOpacity = number(scatter_fog_max_opacity);
  f.scatterAffectsSecondaryRays = flag(scatter_fog_affect_sec_rays);
  // An option keeps its value while it is unavailable, so scatter_fog_scatter_gi may still be on
  // after secondary rays were switched off. The bitwise and of the two switches gives 1 only when
  // both are 1.
  f.scatterGi = flag(scatter_fog_affect_sec_rays) & flag(scatter_fog_scatter_gi);
  f.scatterOnlyInfiniteLights = flag(scatter_fog_only_inf_direct_lights);
  f.colourTextureMultiplier = number(scatter_fog_color_tex_mult);
  f.emissionTextureMultiplier = number(scatter_fog_emission_tex_mult);
  // Only texture mode 1 turns the built-in smoke on; mode 2 gives 0 like mode 0, although the
  // smoke values below are copied in any mode.
  f.builtInSmoke = integer(scatter_fog_tex_mode) == 1 ? 1 : 0;
  f.smokeSize = scene(scatter_fog_tex_size_meters);
  f.smokeIterations = integer(scatter_fog_tex_num_iterations);
  f.smokeExponent = number(scatter_fog_tex_exponent);
  f.groundFogOn = flag(scatter_fog_tex_enable_ground_fog);
  f.groundFogDensity = inverseDistance(scatter_fog_tex_ground_fog_distance, m);
  f.groundFogHeight = scene(scatter_fog_tex_ground_fog_height);
  f.groundFogTransition = scene(scatter_fog_tex_ground_fog_transition);
  f.raymarchStep = scene(scatter_fog_raymarch_step_size_meters);
  // Lower limits for the march: a cutoff of 0 becomes 0.001, and a step count of 0 or less becomes
  // 1.
  f.raymarchCutoff = std::max(number(scatter_fog_raymarch_cutoff), 0.001f);
  f.raymarchMaxSteps = std::max(integer(scatter_fog_raymarch_max_steps), 1);
  f.secondaryClampOn = flag(clamp_sec_intensity);
  f.secondaryClampValue = number(max_sec_intensity);
  // Used as it stands, without conversion from metres. A depth of 100 gives 0.01; zero or less
  // gives 0 and avoids the division.
  const float depth = number(max_scene_depth);
  f.inverseSceneDepth = depth > 0.0f ? 1.0f / depth : 0.0f;
  // The limits are fixed at 20 m and 0.1 m, converted to scene units and inverted. At 0.01 m per
  // unit they are 2000 and 10 units, so far is 0.0005 and near is 0.1: as reciprocals, far is the
  // smaller one.
  if (flag(xr_depth_reprojection) != 0) {
    f.xrReprojectionFar = static_cast<float>(1.0 / (20.0 / m));
    f.xrReprojectionNear = static_cast<float>(1.0 / (0.1 / m));
  } else {
    // A reciprocal of a positive distance cannot be negative, so -1 is distinct from any real
    // limit and marks reprojection as off.
    f.xrReprojectionFar = -1.0f;
    f.xrReprojectionNear = -1.0f;
  }
  f.lightCacheOn = flag(lc_enabled);
  f.lightCacheReserved = 0;
  f.lightCacheCellSize = number(lc_cell_size);
  f.lightCacheSampleLimit = integer(lc_sample_limit);
  f.lightCacheRetraceThreshold = number(lc_retrace_threshold);
  f.lightCacheFilterPrimary = flag(lc_filter_primary_rays);
  f.aaFilter = flag(aa_filter);
  f.renderElementFlags = integer(_render_element_flags);
  f.numMattes = integer(_num_mattes);
  f.emissionOn = flag(enable_emission);
  f.emissionMultiplier = number(emission_mult);

  image.noiseThreshold = number(noise_threshold);
  image.activePixelsOverlay = flag(active_pixels_overlay);
  image.transparencyOverlay = flag(hilight_transp_pixels);

  ao.occludedColour = colour(ao_occluded_color);
  ao.unoccludedColour = colour(ao_unoccluded_color);
  // No separate occlusion switch is written to this record; a radius of 0 carries the off state.
  // The radius is not converted from metres.
  ao.radius = flag(enable_ao) != 0 ? number(ao_radius) : 0.0f;
  ao.distribution = number(ao_distribution);
  ao.falloff = number(ao_falloff);
  ao.biasX = number(ao_bias_x);
  ao.biasY = number(ao_bias_y);
  ao.biasZ = number(ao_bias_z);
  ao.affectAlpha = flag(ao_affect_alpha);
  ao.invert = flag(ao_invert);
  ao.doubleSided = flag(ao_double_sided);
  ao.numSamples = integer(ao_num_samples);
  ao.glossyGi = flag(ao_enable_glossy_gi);

  // The debug values are copied whatever debug_mode is, so switching the mode needs no other
  // option to change.
  debugView.mode = integer(debug_mode);
  debugView.psfDebug = integer(psf_debug);
  debugView.mcSampleRadius = integer(debug_mc_sample_radius);
  debugView.mcDrawPixelGrid = flag(debug_mc_draw_pixel_grid);
  debugView.mcPixelX = integer(debug_mc_pixel_x);
  debugView.mcPixelY = integer(debug_mc_pixel_y);
  debugView.mcGridSize = integer(debug_mc_grid_size);
  debugView.mcShowOnlyLast = flag(debug_mc_show_only_last);
  debugView.mcNumAaSamples = integer(debug_mc_num_aa_samples);
  debugView.mcLevelSamples = {integer(debug_mc_lev1_samples), integer(debug_mc_lev2_samples),
                              integer(debug_mc_lev3_samples)};
  debugView.envShowDiff = flag(debug_env_show_diff);
  debugView.envDiffMult = number(debug_env_diff_mult);
  debugView.envDrawSamples = flag(debug_env_draw_samples);
  debugView.envNumSamples = integer(debug_env_num_samples);

  // Filled even while use_rtxdi is off; that switch travels separately, as reservoirSamplingOn in
  // the frame settings.
  r.resamplingMode = integer(rtxdi_resampling_mode);
  r.biasCorrectionMode = integer(rtxdi_bias_correction_mode);
  r.numInitialSamples = integer(rtxdi_num_initial_samples);
  r.numSpatialSamples = integer(rtxdi_num_spatial_samples);
  r.numFinalSamples = integer(rtxdi_num_final_samples);
  r.discardInvisibleSamples = flag(rtxdi_discard_invisible_samples);
  r.disocclusionBoost = integer(rtxdi_disocclusion_boost);
  r.maxHistoryLength = integer(rtxdi_max_history_length);
  r.spatialSamplingRadius = integer(rtxdi_spatial_sampling_radius);
  r.depthThreshold = number(rtxdi_depth_threshold);
  r.normalThreshold = number(rtxdi_normal_threshold);
  r.enablePermutationSampling = flag(rtxdi_enable_permutation_sampling);
  r.debugHalfScreen = flag(rtxdi_debug_half_screen);
  r.debugToggle = flag(rtxdi_debug_toggle);
  r.debugToggle2 = flag(rtxdi_debug_toggle2);
  r.debugOptions = integer(rtxdi_debug_options);
  r.localLightImportanceSampling = flag(rtxdi_enable_local_light_importance_sampling);
  r.maxRenderPasses = integer(rtxdi_max_render_passes);
  r.regirOn = flag(rtxdi_regir_on);
  r.regirBuildSamples = integer(rtxdi_regir_build_samples);
}

}  // namespace kldx
