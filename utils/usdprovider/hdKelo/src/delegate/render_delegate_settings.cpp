/*
 * Takes render settings from Hydra and the host and passes them on to the settings dispatch, for
 * one changed key or for the whole map at construction. SetRenderSetting tries the delegate's own
 * setRenderSetting first and leaves what that refuses to the base class's map. At construction
 * applyInitialSettings writes in layers, the later one winning: the default table, a block of
 * fixed values, then the host's map. Values land in the exporter's settings record or in the
 * renderer's settings plug-ins, which the record's cache looks up.
 */
#include "hdKelo/delegate/render_delegate.h"

#include "delegate_environment.h"

#include "hdKelo/delegate/render_delegate_settings.h"
#include "hdKelo/tokens.h"

#include "pxr/base/gf/vec4f.h"

#include <spdlog/spdlog.h>
#include <usdprovider/render_setting_defaults.h>
#include <usdprovider/render_setting_keys.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Settings Hydra may store but never reads back from this delegate.
bool isHiddenSetting(const TfToken& key) {
    const auto& t = HdKeloRenderSettingTokens();
    static const TfToken staticTopology("staticMaterialNetworkTopology");
    return key == staticTopology || key == t.volumeRaymarchingStepSize ||
           key == t.volumeRaymarchingStepSizeLighting || key == t.domeLightCameraVisibility;
}

// Defaults the delegate does not apply when it is built: they belong to the
// frame buffer, the hosts, baking, deep output and per-object features, or
// wait for a value of the scene.
bool skipsDefaultAtConstruction(const TfToken& key, const VtValue& value) {
    static constexpr std::array<std::string_view, 6> skippedKeys{
        "kelo:kfb:show_kfb", "kelo:kfb:settings_file_name", "kelo:kfb:settings_dir",
        "kelo:dr_hosts",     "kelo:SettingsCameraDof_focal_dist", "kelo:SettingsCameraDof_aperture"};
    static constexpr std::array<std::string_view, 5> skippedParts{
        "BakeView", "OutputDeepWriter", "SettingsDefaultDisplacement", "SettingsMemoryTracker", "SettingsToon"};
    const std::string_view text = key.GetString();
    if (std::ranges::find(skippedKeys, text) != skippedKeys.end()) return true;
    // A part may stand anywhere in the key, so "kelo:SettingsToon_on" is skipped through
    // "SettingsToon".
    for (const std::string_view part : skippedParts)
        if (text.find(part) != std::string_view::npos) return true;
    // Every default that is held as text is left out too, whatever its key.
    return value.IsHolding<std::string>();
}

}  // namespace

VtValue HdKeloRenderDelegate::GetRenderSetting(const TfToken& key) const {
    // An empty value goes back, even if the base class's map holds one.
    if (isHiddenSetting(key)) return {};
    exporter.log(1, "HdKeloRenderDelegate::GetRenderSetting(" + key.GetString() + ")");
    return HdRenderDelegate::GetRenderSetting(key);
}

void HdKeloRenderDelegate::SetRenderSetting(const TfToken& key, const VtValue& value) {
    // Dropped outright: it reaches neither the record nor the base class's map.
    if (key == HdKeloRenderSettingTokens().domeLightCameraVisibility) return;
    // A setting that was taken is not stored in the base class's map as well.
    if (!setRenderSetting(key, value, 0)) HdRenderDelegate::SetRenderSetting(key, value);
}

bool HdKeloRenderDelegate::setRenderSetting(const TfToken& key, const VtValue& value, int flags) {
    // With no renderer every key is refused, so SetRenderSetting leaves it to the base class.
    if (!renderer || !acceptRenderSettingKey(key)) return false;
    // A copy, because an empty value means a reset and is replaced below when the key has a
    // default.
    VtValue applied = value;
    if (!applied.IsEmpty()) {
        if (!(flags & kSettingQuiet))
            exporter.log(2, "HdKeloRenderDelegate::setRenderSetting(" + key.GetString() + ", " +
                                applied.GetTypeName() + ")");
    } else if (findRenderSettingDefault(key, applied)) {
        exporter.log(2, "HdKeloRenderDelegate: Resetting \"" + key.GetString() + "\" to default (" +
                            applied.GetTypeName() + ").");
    }
    if (applyRenderSetting(exporter.renderSettings, key, applied, flags)) {
        exporter.takePendingChanges();
        return true;
    }
    spdlog::debug("Unhandled render setting: {}", key.GetString());
    return false;
}

void HdKeloRenderDelegate::applyInitialSettings(const HdRenderSettingsMap& settings) {
    // This comes first, so that the fixed values and the host's settings below can overwrite any
    // default.
    for (const auto& [key, value] : renderSettingDefaultsTable())
        if (!skipsDefaultAtConstruction(key, value)) setRenderSetting(key, value, kSettingAtConstruction | kSettingQuiet);

    for (const TfToken& primvar : {HdKeloPrimvarTokens().uv, HdKeloPrimvarTokens().st, HdKeloPrimvarTokens().normals})
        exporter.requirePrimvar(primvar);

    HdKeloRenderSettings& record = exporter.renderSettings;
    HdKeloSettingsPluginCache& plugins = record.pluginCache;
    const Kelo::Plugin options = plugins.getSettingsOptions();
    exporter.setInt(options, "probabilistic_lights_on", 2);
    exporter.setInt(options, "probabilistic_vol_on", 1);
    exporter.setInt(options, "probabilistic_vol_samples", 20);
    exporter.setInt(options, "probabilistic_vol_gi_samples", 1);
    // Called only for its effect; the returned plug-in is not needed here.
    plugins.getSettingsEnvironment();
    const Kelo::Plugin raycaster = plugins.getSettingsRaycaster();
    exporter.setInt(raycaster, "maxLevels", 80);
    exporter.setFloat(raycaster, "faceLevelCoef", 1.0f);
    exporter.setInt(raycaster, "dynMemLimit", 0);
    exporter.setInt(plugins.getSettingsOutput(), "img_rawFile", 1);
    const Kelo::Plugin sampler = plugins.getSettingsDMCSampler();
    exporter.setBool(sampler, "time_dependent", true);
    exporter.setBool(sampler, "use_blue_noise_optimization", true);
    const Kelo::Plugin lightCache = plugins.getSettingsLightCache();
    exporter.setBool(lightCache, "premultiplied", true);
    exporter.setBool(lightCache, "use_for_glossy_rays", true);
    // Read after the default loop, because a default for the motion-blur switch may change this
    // camera state.
    const HdKeloMotionBlurParams& motionBlur = exporter.sceneState.renderCameraState.motionBlur;
    const Kelo::Plugin blur = plugins.getSettingsMotionBlur();
    exporter.setBool(blur, "on", motionBlur.active());
    exporter.setFloat(blur, "duration", motionBlur.duration);
    exporter.setFloat(blur, "interval_center", motionBlur.intervalCenter);
    // Written straight through the renderer, without the exporter's lock.
    if (const Kelo::Plugin engine = plugins.getSettingsRTEngine(); engine.handle) {
        renderer->setParamValue(engine.handle, "min_draw_interval", 0);
        renderer->setParamValue(engine.handle, "max_draw_interval", 17);
    }

    // Only a set variable writes here. The clamp turns 7 into 2 and -1 into 0; text that is no
    // number counts as 1.
    if (const std::optional<int> colorSpace = colorSpaceSetting().value())
        exporter.setInt(plugins.getSettingsUnitsInfo(), "rgb_color_space", std::clamp(*colorSpace, 0, 2));

    exporter.setInt(options, "probabilistic_vol_samples", 20);
    const Kelo::Plugin imageSampler = plugins.getSettingsImageSampler();
    exporter.setInt(imageSampler, "min_shade_rate", 6);
    exporter.setInt(imageSampler, "type", 3);
    const Kelo::Plugin gi = plugins.getSettingsGI();
    exporter.setBool(gi, "on", true);
    exporter.setInt(gi, "primary_engine", 2);
    exporter.setInt(gi, "secondary_engine", 3);
    const Kelo::Plugin units = plugins.getSettingsUnitsInfo();
    exporter.setVector(units, "scene_upDir", KUtils::Vector{0.0f, 1.0f, 0.0f});
    exporter.setDouble(units, "photometric_scale", 0.002);
    exporter.setInt(units, "coordinate_system", 0);
    // getRenderView may give null, in which case the flag is not written.
    if (const Kelo::Plugin* view = exporter.getRenderView()) exporter.setBool(*view, "use_scene_offset", true);
    const Kelo::Plugin regions = plugins.getSettingsRegionsGenerator();
    exporter.setInt(regions, "seqtype", 5);
    exporter.setBool(regions, "dynbuckets", true);
    const Kelo::Plugin colorMapping = plugins.getSettingsColorMapping();
    exporter.setInt(colorMapping, "type", 6);
    exporter.setFloat(colorMapping, "gamma", 2.2f);
    exporter.setInt(colorMapping, "adaptation_only", 2);

    if (const auto found = settings.find(HdKeloRenderSettingTokens().dataWindowNDC); found != settings.end()) {
        // Either form of the window is accepted, a plain vector or the first of an array; an empty
        // array changes nothing here.
        if (found->second.IsHolding<GfVec4f>()) {
            record.dataWindow = found->second.UncheckedGet<GfVec4f>();
        } else if (found->second.IsHolding<VtArray<GfVec4f>>() && !found->second.UncheckedGet<VtArray<GfVec4f>>().empty()) {
            record.dataWindow = found->second.UncheckedGet<VtArray<GfVec4f>>()[0];
        }
    }
    // The map has no fixed order, so a host cannot rely on one key being applied before another.
    for (const auto& [key, value] : settings) setRenderSetting(key, value, kSettingAtConstruction);
    // The filter type and size were only recorded so far, so the filter is updated once, after the
    // last key.
    exporter.updateAAFilter();
}
