/*
 * Ties the post-processing options to the rules that decide when each is available, and converts
 * their values into the records a frame uses. The declaration step fills a registry with the
 * option table and then hangs change callbacks on the descriptors, so it has to run before a
 * PostProcessOptions is built on the same registry. A changed property then runs its callback,
 * which reads sibling options and switches the availability of others. Copying to the settings
 * makes no availability test of its own, so switches travel next to the values they govern.
 */
#include "post_process_options.h"

#include <cstdint>
#include <cstring>

#include "option_rules.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

using namespace option_rules;

// Works out every result from the current values of the siblings, not from which property fired,
// so one function can serve several keys. With apply_filmic on and filmic_type 2, filmic_type and
// filmic_gamma are available and the five hable options are not; with any other type all seven
// are.
void toneMappingRule(Property& changed) {
  const bool filmic = isOn(changed, "apply_filmic");
  setAvailable(changed, {"hilight_burn"}, isOn(changed, "apply_exposure"));
  setAvailable(changed, {"filmic_type", "filmic_gamma"}, filmic);
  setAvailable(changed,
               {"hable_shoulder_strength", "hable_linear_strength", "hable_linear_angle", "hable_toe_strength",
                "hable_white_point"},
               filmic && intOf(changed, "filmic_type") != 2);
}

// For the single-byte switches of PostProcessSettings; the 32-bit switches are filled through flag
// instead.
uint8_t byteFlag(const Property* p) { return p->value().asBool() ? 1 : 0; }

// The block is raw bytes, so the value goes in by memcpy, which needs neither alignment nor a
// typed pointer. The caller keeps offset + 4 within the 144 bytes of the span.
template <class T>
void writeAt(FrameConstantBytes block, std::size_t offset, T value) {
  // Each field is 32 bits wide: a double would spill into the next field and a bool would leave
  // three old bytes behind.
  static_assert(sizeof(T) == 4);
  std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace

// Assigns the callback, so one installed earlier on the same descriptor is replaced, not chained.
void PostProcessOptionsImpl::setFilmicCallback(PropertyDesc& desc) { desc.onChanged = toneMappingRule; }

// The group handle comes first because the test for an earlier declaration looks options up by
// group and key.
void PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(PropertyDescriptionsManager& m) {
  const KUtils::PooledStringRef g = PostProcessOptionsImpl::group(m);
  // Declared before in this registry: its first option exists.
  if (m.findDescription(g, "auto_exposure")) return;
  // Has to precede the rules below: they are hung on descriptors that this call creates.
  declarePostProcessOptionTable(m, g);

  availableWhileOn(m, g, "auto_exposure", {"auto_exposure_clamp"});
  // hilight_burn also appears in toneMappingRule under the same condition, apply_exposure, so the
  // two rules agree whichever runs last. Change the condition in both places.
  availableWhileOn(m, g, "apply_exposure", {"exposure", "hilight_burn", "contrast"});
  // Both keys need the callback, since the hable options depend on the switch and on the type. A
  // key that the table lacks is skipped.
  for (const char* key : {"apply_filmic", "filmic_type"}) {
    if (PropertyDesc* desc = m.findDescription(g, key)) setFilmicCallback(*desc);
  }
  availableWhileOn(m, g, "apply_lut", {"lut_path", "lut_amount", "lut_colorspace"});
  // The option governs itself: it is available while it holds text and unavailable once the text
  // is empty.
  attach(m, g, {"lut_path_error"}, [](Property& changed) { setAvailable(changed, hasText(changed)); });
  availableWhileOn(m, g, "hsl_correction_on", {"hsl_correction_H", "hsl_correction_S", "hsl_correction_L"});
  availableWhileOn(m, g, "color_balance_on",
                   {"color_balance_shadows_r", "color_balance_shadows_g", "color_balance_shadows_b",
                    "color_balance_midtones_r", "color_balance_midtones_g", "color_balance_midtones_b",
                    "color_balance_highlights_r", "color_balance_highlights_g", "color_balance_highlights_b",
                    "color_balance_all_r", "color_balance_all_g", "color_balance_all_b"});
  availableWhileOn(m, g, "white_balance_on",
                   {"white_balance_temperature", "white_balance_tint", "white_balance_color"});
  availableWhileOn(m, g, "chromatic_on", {"chromatic_value"});
  availableWhileOn(m, g, "spatial_filter_on", {"iterations"});
  availableWhileOn(m, g, "bloom_on", {"bloom_intensity", "bloom_threshold", "bloom_iterations"});
  availableWhileOn(m, g, "hdr_on", {"hdr_white_level", "hdr_luminance_clamp"});
}

// Used by the declaration and by the constructor; both depend on the name leading to the same
// group each time.
KUtils::PooledStringRef PostProcessOptionsImpl::group(PropertyDescriptionsManager& manager) {
  return manager.newGroup("PostProcessOptions");
}

// The group handle is an argument of the base constructor, which runs before any member exists;
// this works because group is static.
PostProcessOptions::PostProcessOptions(PropertyDescriptionsManager& manager)
    : DeclaredOptions(manager, PostProcessOptionsImpl::group(manager)) {}

void PostProcessOptions::copyToSettings(PostProcessSettings& s, FrameConstantBytes frameConstants) const {
  s.temporalFilterOn = flag(temporal_filter_on);
  s.spatialFilterOn = flag(spatial_filter_on);
  s.spatialIterations = integer(iterations);
  s.taaOn = flag(temporal_aa_on);
  s.bloomOn = flag(bloom_on);
  s.bloomIntensity = number(bloom_intensity);
  s.bloomThreshold = number(bloom_threshold);
  s.bloomIterations = integer(bloom_iterations);
  s.overscanX = integer(overscan_x);
  s.overscanY = integer(overscan_y);
  s.spatialStrength = number(strength);
  s.motionBlurOn = flag(motion_blur_on);
  s.motionBlurExposureTime = number(motion_blur_exposure_time);
  s.debugTextureId = integer(debug_texture_id);
  s.debugTextureIdB = integer(debug_texture_id_b);
  s.debugTextureCompareLine = number(debug_texture_cmp_line);
  s.denoiserAmount = number(denoiser_duration);
  s.aiFirstSample = integer(ai_first_sample);
  s.autoExposureOn = flag(auto_exposure);
  s.autoExposureTime = number(auto_exposure_time);
  s.autoExposureClamp = number(auto_exposure_clamp);
  // The record has no separate filmic switch, so it is folded into the type: type 2 gives 2 while
  // apply_filmic is on and 0 while it is off.
  s.filmicType = flag(apply_filmic) != 0 ? integer(filmic_type) : 0;
  s.tonemapGamma = number(filmic_gamma);
  s.hableShoulderStrength = number(hable_shoulder_strength);
  s.hableLinearStrength = number(hable_linear_strength);
  s.hableLinearAngle = number(hable_linear_angle);
  s.hableToeStrength = number(hable_toe_strength);
  s.hableWhitePoint = number(hable_white_point);
  s.contrast = number(contrast);
  s.hslOn = byteFlag(hsl_correction_on);
  s.hue = number(hsl_correction_H);
  s.saturation = number(hsl_correction_S);
  s.lightness = number(hsl_correction_L);
  s.colorBalanceOn = byteFlag(color_balance_on);
  // The order is the layout of colorBalance: four ranges of three channels, index = range * 3 +
  // channel. Index 7 is range 2, channel 1, so color_balance_highlights_g.
  const Property* const balance[12] = {
      color_balance_shadows_r,    color_balance_shadows_g,    color_balance_shadows_b,
      color_balance_midtones_r,   color_balance_midtones_g,   color_balance_midtones_b,
      color_balance_highlights_r, color_balance_highlights_g, color_balance_highlights_b,
      color_balance_all_r,        color_balance_all_g,        color_balance_all_b};
  // The bound comes from the record, so the table above must keep as many entries as colorBalance
  // has.
  for (std::size_t i = 0; i < s.colorBalance.size(); ++i) s.colorBalance[i] = number(balance[i]);
  s.whiteBalanceOn = byteFlag(white_balance_on);
  s.whiteBalanceTemperature = number(white_balance_temperature);
  s.whiteBalanceTint = number(white_balance_tint);
  const KUtils::Color& white = white_balance_color->value().asColor();
  s.whiteBalanceColor = {white.r, white.g, white.b};
  s.chromaticOn = byteFlag(chromatic_on);
  s.chromaticValue = number(chromatic_value);
  s.skipDenoising = byteFlag(skip_denoising);
  s.hdrWhiteLevel = number(hdr_white_level);
  s.hdrLuminanceClamp = number(hdr_luminance_clamp);
  s.upscaleSharpness = number(vp_upscale_sharpness);

  // Offsets are bytes into the shared block. Switches are written beside their values, not folded
  // into them: exposure arrives even while apply_exposure is 0. The switch auto_exposure goes both
  // here and into the settings record.
  writeAt(frameConstants, 0, flag(apply_exposure));
  writeAt(frameConstants, 4, number(exposure));
  writeAt(frameConstants, 8, number(hilight_burn));
  writeAt(frameConstants, 12, flag(auto_exposure));
  writeAt(frameConstants, 60, flag(apply_lut));
  writeAt(frameConstants, 64, number(lut_amount));
}

}  // namespace kldx
