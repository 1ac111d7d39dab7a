/*
 * Fills telemetry messages from the renderer's and post-processing's options, looked up by name,
 * plus the scene and application properties. ReportedOptions turns a missing option into 0, false
 * or an empty text, so a renderer that lacks an option still yields a full report. The fill
 * functions write into the caller's message without clearing it first, so fields they skip keep
 * their earlier values.
 */
#include "app/render/settings/render_settings_report.h"

#include <QFileInfo>

#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "app/shell_text.h"

namespace {

using OptionType = kldx::Variant::Type;

// These two bits follow the fourteen of the switch table in fillRenderElementsReport and are
// handled apart from it, because multi mattes report a count rather than a switch.
constexpr uint32_t kMultiMatteBit = 1u << 14;
constexpr uint32_t kRawRgbaBit = 1u << 15;

}  // namespace

// Goes through the whole-number reading, so a fractional option of 0.5 counts as off, while any
// nonzero integer, negative ones included, counts as on.
bool ReportedOptions::on(const char* key) const { return count(key) != 0; }

// A null option list, an unknown key and a type without a numeric reading all give 0, so the
// result cannot tell a missing option from one set to 0.
int32_t ReportedOptions::count(const char* key) const {
  const kldx::Property* option = options ? options->find(key) : nullptr;
  if (!option) return 0;
  const kldx::Variant& value = option->value();
  switch (value.type()) {
    case OptionType::Bool:
      return value.asBool() ? 1 : 0;
    case OptionType::Int:
      return value.asInt();
    case OptionType::Float:
      // The cast drops the fraction toward zero: 2.9 is reported as 2.
      return static_cast<int32_t>(value.asFloat());
    case OptionType::Double:
      return static_cast<int32_t>(value.asDouble());
    default:
      return 0;
  }
}

float ReportedOptions::number(const char* key) const {
  const kldx::Property* option = options ? options->find(key) : nullptr;
  if (!option) return 0.0f;
  const kldx::Variant& value = option->value();
  switch (value.type()) {
    case OptionType::Float:
      return value.asFloat();
    case OptionType::Double:
      return static_cast<float>(value.asDouble());
    default:
      // Bool and Int options take the route through count, so true gives 1.0. Float and Double are
      // read above instead, because count would drop their fraction.
      return static_cast<float>(count(key));
  }
}

QString ReportedOptions::text(const char* key) const {
  const kldx::Property* option = options ? options->find(key) : nullptr;
  // Only options stored as strings are given; a number is not turned into text.
  if (!option || option->value().type() != OptionType::String) return {};
  return qStringOf(option->value().asString());
}

telemetry::RenderSettings::EnvType environmentKindOf(int32_t useTexture, const QString& imagePath) {
  // A texture without a path does not count as an image: it skips this block and is reported as
  // COLOR by the last line.
  if (useTexture == 1 && !imagePath.isEmpty()) {
    // Lower case makes "Sky.HDR" match, and only the part after the last dot counts, so
    // "sky.v2.exr" is an EXR.
    const QString suffix = QFileInfo(imagePath).suffix().toLower();
    if (suffix == QLatin1String("hdr")) return telemetry::RenderSettings::HDR;
    if (suffix == QLatin1String("exr")) return telemetry::RenderSettings::EXR;
    if (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg") || suffix == QLatin1String("png"))
      return telemetry::RenderSettings::JPEG_PNG;
    // An image with another extension, such as tif, is reported as NONE rather than as a plain
    // color.
    return telemetry::RenderSettings::NONE;
  }
  return useTexture == 2 ? telemetry::RenderSettings::SKY : telemetry::RenderSettings::COLOR;
}

// The scene and application pointers in `state` may be null; the fields taken from them are then
// left alone. Options named here must match the option names of the renderer and post lists
// exactly, since a wrong name reads as 0 without any error.
void fillRenderSettingsReport(telemetry::RenderSettings& settings, const ReportedOptions& renderer,
                              const ReportedOptions& post, const ReportedRenderState& state) {
  const ReportedOptions& r = renderer;
  settings.set_env(environmentKindOf(r.count("env_use_texture"), r.text("env_image_path")));
  settings.set_env_clamped(r.on("env_clamp_tex_to_one"));
  settings.set_env_importance(r.on("env_use_importance_sampling"));
  settings.set_rtxdi_on(r.on("use_rtxdi"));
  // Reads back the field set on the line above, so the order matters. With RTXDI off the mode is
  // not written.
  if (settings.rtxdi_on()) settings.set_rtxdi_resampling_mode(static_cast<uint32_t>(r.count("rtxdi_resampling_mode")));
  settings.set_lights_on(r.on("enable_lights"));
  // There is no switch behind this one: ambient light counts as on when its intensity is above 0.
  settings.set_lights_ambient_on(r.number("ambient_intensity") > 0.0f);
  settings.set_lights_tree(r.on("enable_light_tree"));
  settings.set_lights_tree_samples(static_cast<uint32_t>(r.count("light_tree_num_samples")));
  if (const SceneProps* scene = state.scene) {
    settings.set_dof_on(scene->camDof());
    settings.set_cam_use_focal_length(!scene->camUseFov());
    settings.set_cam_auto_vert_tilt(scene->camVertTiltCorrection());
    // Compared exactly with 0, so the smallest tilt or shift on one axis is enough.
    settings.set_cam_nondefault_tiltshift(scene->camVertTilt() != 0.0 || scene->camHorTilt() != 0.0 ||
                                          scene->camVertShift() != 0.0 || scene->camHorShift() != 0.0);
  }
  settings.set_cam_clipping(state.cameraClipping);
  settings.set_render_gi(r.on("enable_gi"));
  settings.set_render_refl(r.on("enable_refl"));
  settings.set_render_refr(r.on("enable_refr"));
  settings.set_render_coat(r.on("enable_coat"));
  settings.set_render_sgraph(r.on("use_shading_graphs"));
  settings.set_render_secondary_sgraph(r.on("use_shading_graphs_glossy_and_gi"));
  settings.set_render_bump_normal_sgraph(r.on("use_shading_graphs_bump_and_normal_maps"));
  settings.set_render_bump(r.on("enable_bump"));
  settings.set_render_clamp(r.on("clamp_sec_intensity"));
  settings.set_render_opacity(r.on("enable_clip_opacity_maps"));
  settings.set_render_bounces_gi(static_cast<uint32_t>(r.count("num_gi_bounces")));
  settings.set_render_bounces_refl(static_cast<uint32_t>(r.count("num_refl_bounces")));
  settings.set_render_bounces_refr(static_cast<uint32_t>(r.count("num_refr_bounces")));
  settings.set_render_noise_threshold(r.number("noise_threshold"));
  settings.set_render_dynamic_textures(r.on("enable_dynamic_textures"));
  settings.set_render_reflective_caustics(r.on("enable_refl_caustics"));
  settings.set_render_firefly_filter(r.on("firefly_filter"));
  if (state.app) settings.set_render_pause_on_samples_reached(state.app->pauseOnSamplesReached());
  settings.set_fog1_on(r.on("fog_enable"));
  settings.set_fog2_on(r.on("fog_enable_2"));
  settings.set_scatter_fog(r.on("scatter_fog_enable"));
  settings.set_wind_vegetation(r.on("enable_wind_animation"));

  // A reference into `settings` itself, so what is written through it needs no copying back.
  telemetry::RenderSettings::PostSettings& p = *settings.mutable_post();
  p.set_denoiser_duration(post.number("denoiser_duration"));
  // Derived from the duration just stored, which must be set first: a denoiser that took no time
  // is reported as off.
  p.set_denoiser_on(p.denoiser_duration() > 0.0f);
  p.set_denoiser_strength(post.number("strength"));
  p.set_denoiser_iterations(static_cast<uint32_t>(post.count("iterations")));
  p.set_denoiser_spatial(post.on("spatial_filter_on"));
  p.set_denoiser_temporal(post.on("temporal_filter_on"));
  p.set_denoiser_temporal_aa(post.on("temporal_aa_on"));
  // Cast by number without a range test, so the denoiser numbers and the values of DenoiserMode
  // must stay in step.
  p.set_denoiser_mode(static_cast<telemetry::RenderSettings::DenoiserMode>(state.denoiserMode));
  if (const AppProps* app = state.app) {
    p.set_denoiser_switch_samples(static_cast<uint32_t>(app->denoiserSwitchSamples()));
    p.set_denoiser_offline_temporal(app->snapshotTemporal());
    p.set_optix_legacy_mode(app->denoiserOptixLegacy());
  }
  p.set_filmic_tonemap_on(post.on("apply_filmic"));
  p.set_bloom_on(post.on("bloom_on"));
  p.set_lut_on(post.on("apply_lut"));
  p.set_hue_saturation_on(post.on("hsl_correction_on"));
  p.set_color_balance_on(post.on("color_balance_on"));
  p.set_chromatic_aberration_on(post.on("chromatic_on"));
  p.set_white_balance_on(post.on("white_balance_on"));
  p.set_auto_exposure_on(post.on("auto_exposure"));
  p.set_exposure(post.number("exposure"));

  telemetry::RenderSettings::AdvancedSettings& a = *settings.mutable_adv();
  a.set_transp_shadows(r.on("enable_transp_shadows"));
  // Reported as a switch: each nonzero value of the option counts as on, and which one it was is
  // lost.
  a.set_aa_filter(r.on("aa_filter"));
  a.set_total_bounces(static_cast<uint32_t>(r.count("num_total_bounces")));
  a.set_lc_on(r.on("lc_enabled"));
  a.set_lc_filter_primary(r.on("lc_filter_primary_rays"));
  a.set_lc_grid_size(r.number("lc_cell_size"));
  a.set_lc_samples(static_cast<uint32_t>(r.count("lc_sample_limit")));
  a.set_lc_threshold(r.number("lc_retrace_threshold"));
  a.set_area_num_samples(static_cast<uint32_t>(r.count("num_area_light_samples")));
  // Values the schema has no name for leave the fields as they were.
  if (const int32_t sampling = r.count("light_rect_sampling_strategy"); sampling >= 0 && sampling <= 2)
    a.set_area_sampling(static_cast<telemetry::RenderSettings::AdvancedSettings::AreaSampling>(sampling));
  // A missing option reads as 0, which is in range, so value 0 is written; -1 or 3 would write
  // nothing.
  if (const int32_t mis = r.count("mis_mode"); mis >= 0 && mis <= 2)
    a.set_mis_mode(static_cast<telemetry::RenderSettings::AdvancedSettings::MISMode>(mis));
  // Needs the scene like the camera fields above, but belongs to the advanced part, hence the
  // second null test.
  if (state.scene) a.set_dof_polygonal(state.scene->camDofPolygonal());
  a.set_boost_playback_perf(r.on("boost_playback_perf"));

  telemetry::RenderSettings::MtlOverride& m = *settings.mutable_mtl_override();
  // The override's own switch and its parts are reported independently, so the parts can be on
  // while the override is off.
  m.set_mtl_override_on(r.on("enable_material_override"));
  m.set_use_reflection(r.on("mtl_override_use_refl"));
  m.set_use_refraction(r.on("mtl_override_use_refr"));
  m.set_use_bump(r.on("mtl_override_use_bump"));
  m.set_use_opacity(r.on("mtl_override_use_opacity"));
  m.set_use_self_illumination(r.on("mtl_override_use_self_illum"));
  settings.mutable_clouds()->set_on(r.on("env_cloud_enable"));
  settings.mutable_clouds()->set_ground_shadow_on(r.on("env_cloud_shadow_enable"));
  settings.mutable_ao()->set_on(r.on("enable_ao"));
  settings.mutable_ao()->set_double_sided(r.on("ao_double_sided"));
}

// Turns the element bit mask into one switch per element. Switches are only ever set to true, so
// bits that are clear leave earlier values standing, while the multi matte count is written on
// each call.
void fillRenderElementsReport(telemetry::Snapshot::RenderElements& elements, uint32_t elementFlags,
                              uint32_t multiMattes) {
  using Elements = telemetry::Snapshot::RenderElements;
  // The position in this table is the bit number, so the order must follow the element flags: a
  // mask of 5 has bits 0 and 2 and sets bumped normals and velocity. A new entry at the end would
  // take bit 14, which is the multi matte bit.
  constexpr void (Elements::*switches[])(bool) = {
      &Elements::set_bumped_normals, &Elements::set_zdepth,        &Elements::set_velocity,
      &Elements::set_lighting,       &Elements::set_specular,      &Elements::set_gi,
      &Elements::set_reflection,     &Elements::set_refraction,    &Elements::set_self_illumination,
      &Elements::set_atmosphere,     &Elements::set_background,    &Elements::set_diffuse_filter,
      &Elements::set_obj_mask,       &Elements::set_mtl_mask};
  for (uint32_t bit = 0; bit < std::size(switches); ++bit)
    if (elementFlags & (1u << bit)) (elements.*switches[bit])(true);
  if (elementFlags & kRawRgbaBit) elements.set_raw_rgba(true);
  // The count is reported only when the element is asked for: three mattes give 3 with bit 14 set
  // and 0 without it.
  elements.set_multi_mattes_count(elementFlags & kMultiMatteBit ? multiMattes : 0);
}
