/*
 * Keeps render settings as cached values, each tied to the token that updates it, and holds the
 * on/off switches that answer to a regular and an interactive key in one table. An incoming
 * setting is offered to updateSwitch or to one of the updateCached functions, whose result tells
 * the caller whether the key was recognised. Switches are read back through switchValue, which
 * uses the enum value as a table index, so the order of the table matters. A small helper for log
 * messages stands at the end.
 */
#include "hdKelo/settings/render_settings.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/tokens.h"

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(HdKeloImageSamplerTokens, HD_KELO_IMAGE_SAMPLER_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloMotionBlurTokens, HD_KELO_MOTION_BLUR_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloProfilerTokens, HD_KELO_PROFILER_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloRTEngineTokens, HD_KELO_RT_ENGINE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloToonSettingsTokens, HD_KELO_TOON_SETTINGS_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloDefaultDisplacementTokens, HD_KELO_DEFAULT_DISPLACEMENT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloBakeViewTokens, HD_KELO_BAKE_VIEW_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloEnvironmentTokens, HD_KELO_ENVIRONMENT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloIprTokens, HD_KELO_IPR_TOKENS)

namespace {

// Only the default and the key are given here; the third member starts out value-initialised and
// is left to later updates.
HdKeloCachedBool renderSettingBool(bool defaultValue, const TfToken& key) { return {defaultValue, key, {}}; }
HdKeloCachedInt renderSettingInt(int defaultValue, const TfToken& key) { return {defaultValue, key, {}}; }
HdKeloCachedString renderSettingString(std::string defaultValue, const TfToken& key) {
    return {std::move(defaultValue), key, {}};
}

}  // namespace

HdKeloRenderSettings::HdKeloRenderSettings(HdKeloExporter& owner)
    : autoHeadlight(renderSettingBool(true, HdKeloIprTokens().soho_autoheadlight)),
      productionModeRequest(renderSettingBool(false, HdKeloSettingKeyTokens().use_production_mode)),
      exportMode(renderSettingInt(0, HdKeloSettingKeyTokens().render_export_mode)),
      exportFilePath(renderSettingString({}, HdKeloSettingKeyTokens().render_export_filepath)),
      bakeViewEnabled(renderSettingBool(false, HdKeloSettingKeyTokens().BakeView_enabled)),
      bakeViewObjects(renderSettingString({}, HdKeloSettingKeyTokens().BakeView_objects)),
      bakeViewUvAttribute(renderSettingString("uv", HdKeloSettingKeyTokens().BakeView_uv_attr)),
      filterPrimvars(renderSettingBool(true, HdKeloSettingKeyTokens().filter_primvars)),
      defaultDisplacementOverride(renderSettingBool(false, HdKeloDefaultDisplacementTokens().override_on)),
      detectGeometryCopies(renderSettingBool(true, HdKeloSettingKeyTokens().detect_geo_copies)),
      ignoreSubdivisionScheme(renderSettingBool(false, HdKeloSettingKeyTokens().geom_ignore_subdivision_scheme)),
      subdivisionSchemeLevel(renderSettingInt(2, HdKeloSettingKeyTokens().geom_subdivision_scheme_subdiv_level)),
      unpackInstancers(renderSettingInt(2, HdKeloSettingKeyTokens().unpack_instancers)),
      pluginCache(owner) {
    initSwitches(owner);
}

// Each entry pairs a cached setting, which carries the regular key, with the key of its
// interactive form. The position counts: switchValue turns a HdKeloRenderSwitch straight into an
// index, so the entries have to follow the order of that enum, and a new switch needs the same
// place in both.
void HdKeloRenderSettings::initSwitches(HdKeloExporter& owner) {
    const auto& keys = HdKeloSettingKeyTokens();
    const auto& ipr = HdKeloIprTokens();
    // Self-illumination has one key for both forms.
    switches = {{
        {renderSettingBool(true, keys.SettingsMotionBlur_on), ipr.SettingsMotionBlur_on},
        {renderSettingBool(true, keys.SettingsCameraDof_on), ipr.SettingsCameraDof_on},
        {renderSettingBool(true, keys.SettingsToon_on), ipr.SettingsToon_on},
        {renderSettingBool(true, keys.SettingsOptions_mtl_doMaps), ipr.SettingsOptions_mtl_doMaps},
        {renderSettingBool(false, keys.SettingsOptions_light_disableSelfIllumination),
         keys.SettingsOptions_light_disableSelfIllumination},
        {renderSettingBool(true, keys.SettingsOptions_geom_export_hair), ipr.SettingsOptions_geom_export_hair},
        {renderSettingBool(true, keys.SettingsOptions_geom_export_particles),
         ipr.SettingsOptions_geom_export_particles},
        {renderSettingBool(true, keys.SettingsOptions_geom_export_proxy), ipr.SettingsOptions_geom_export_proxy},
        {renderSettingBool(true, keys.SettingsOptions_geom_export_proxy_mesh),
         ipr.SettingsOptions_geom_export_proxy_mesh},
        {renderSettingBool(true, keys.SettingsOptions_geom_export_subdivision),
         ipr.SettingsOptions_geom_export_subdivision},
        {renderSettingBool(true, keys.SettingsOptions_geom_displacement),
         ipr.SettingsOptions_geom_export_displacement},
    }};
    // Not owned: the exporter has to outlive the use of this pointer.
    exporter = &owner;
}

// Either key leads to the same entry. A key found in neither column gives switches.size(), which
// callers must test for before they index the table.
std::size_t HdKeloRenderSettings::switchIndex(const TfToken& key) const {
    for (std::size_t i = 0; i < switches.size(); ++i)
        if (key == switches[i].setting.attribute || key == switches[i].interactiveKey) return i;
    return switches.size();
}

// True means that the key belongs to a switch, not that a value was stored. Both SettingsToon_on
// tokens return true, but only the regular one reaches update(). The self-illumination entry has
// the same token in both columns, so its key does reach update().
bool HdKeloRenderSettings::updateSwitch(const TfToken& key, const VtValue& value) {
    const std::size_t i = switchIndex(key);
    if (i == switches.size()) return false;
    // Production mode: the interactive form is recognised and dropped.
    if (key == switches[i].setting.attribute) switches[i].setting.update(value, 0);
    return true;
}

// Precondition: which names an entry of the table, as the index is used unchecked.
bool HdKeloRenderSettings::switchValue(HdKeloRenderSwitch which) const {
    return switches[static_cast<std::size_t>(which)].setting.effective();
}

// The result reports the key match alone, whatever update() makes of the value, so a caller trying
// several settings can stop at the first true.
bool updateCachedIntIfKey(const TfToken& key, HdKeloCachedInt& setting, const VtValue& value) {
    if (key != setting.attribute) return false;
    setting.update(value, 0);
    return true;
}

bool updateCachedBoolIfKey(const TfToken& key, HdKeloCachedBool& setting, const VtValue& value) {
    if (key != setting.attribute) return false;
    setting.update(value, 0);
    return true;
}

// Does nothing without a log sink. Only the first "{}" is filled in: "Loaded {}" with "a.usd"
// becomes "Loaded a.usd", and a format without it is logged unchanged.
void logExporterInfo(const HdKeloExporter& exporter, std::string_view format, const std::string& text) {
    if (!exporter.logSink) return;
    std::string message(format);
    if (const std::size_t at = message.find("{}"); at != std::string::npos) message.replace(at, 2, text);
    // The finished text is passed as an argument and not as the format, so a percent sign in it is
    // not read as a conversion.
    exporter.logSink->messageLevel20000("%s", message.c_str());
}
