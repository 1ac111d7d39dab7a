/*
 * Decides which render setting keys are accepted, and offers fixed tables of setting keys,
 * settings plug-in types and image filter types. The tables are built once, during static
 * initialisation, and handed out by const reference. acceptRenderSettingKey looks in the tracked
 * table, then in the ignored one, and then applies text rules to keys found in neither.
 */
#include "usdprovider/render_setting_keys.h"

#include "immortal_token.h"

#include "hdKelo/tokens.h"

#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Keys listed here are accepted before any other test, so one that also matches a refused prefix
// still gets through.
HdKeloTokenSet trackedKeys() {
    const auto& t = HdKeloRenderSettingTokens();
    return {t.adjustApertureHeight,
            t.adjustApertureWidth,
            t.adjustPixelAspectRatio,
            t.aspectRatioConformPolicy,
            t.karmaGlobalBackgroundIprfilter,
            t.batchCommandLine,
            t.cropAperture,
            t.dataWindowNDC,
            t.disableMotionBlur,
            t.expandAperture,
            t.keloFps,
            t.keloFrame,
            t.houdiniFps,
            t.houdiniFrame,
            t.instantaneousShutter,
            t.pixelAspectRatio,
            t.renderCameraPath,
            t.renderMode,
            t.stageMetersPerUnit};
}

// Exact keys to refuse. Whole families of keys are refused by prefix in acceptRenderSettingKey and
// need no entry here.
HdKeloTokenSet ignoredKeys() {
    const auto& t = HdKeloRenderSettingTokens();
    const auto& d = HdKeloDelegateTokens();
    return {immortal("houdini:interactive"),
            immortal("houdini:renderer"),
            immortal("houdini:use_render_settings_prim"),
            immortal("houdini:viewport"),
            immortal("includedPurposes"),
            immortal("lighting_mode"),
            immortal("materialBindingPurposes"),
            immortal("resolution"),
            t.shutterClose,
            t.shutterOpen,
            t.viewerMouseClick,
            t.usdFilename,
            t.usdFileTimeStamp,
            t.huskDelegateOptions,
            t.usdSettingsPrim,
            t.delegateRenderProducts,
            t.randomseed,
            d.renderer_ptr,
            d.is_top_level};
}

HdKeloTokenSet settingsPluginTypes() {
    HdKeloTokenSet types;
    for (const char* name :
         {"OutputDeepWriter", "SettingsCamera", "SettingsCameraDof", "SettingsCaustics", "SettingsColorMapping",
          "SettingsColorMappingModo", "SettingsCurrentFrame", "SettingsDecal", "SettingsDefaultDisplacement",
          "SettingsDMCGI", "SettingsDMCSampler", "SettingsEnvironment", "SettingsEXR", "SettingsGI", "SettingsHair",
          "SettingsImageSampler", "SettingsIrradianceMap", "SettingsJPEG", "SettingsLightCache",
          "SettingsLightLinker", "SettingsLightTree", "SettingsMemoryTracker", "SettingsMotionBlur",
          "SettingsOptions", "SettingsOutput", "SettingsPhotonMap", "SettingsPNG", "SettingsPtexBaker",
          "SettingsRaycaster", "SettingsRegionsGenerator", "SettingsRenderChannels", "SettingsRTEngine",
          "SettingsSGI", "SettingsTextureCache", "SettingsTGA", "SettingsTIFF", "SettingsUnitsInfo",
          "SettingsVertexBaker", "SettingsKFB", "SettingsKLST"})
        types.insert(immortal(name));
    return types;
}

// Built in this order when the program or library loads. Static initialisers in other source files
// must not ask for these tables, because they may run before the tables exist.
const HdKeloTokenSet tracked = trackedKeys();
const HdKeloTokenSet ignored = ignoredKeys();
const HdKeloTokenSet pluginTypes = settingsPluginTypes();
// Keyed by number, so 2 gives FilterArea. Numbers below 0 or above 8 have no entry, so a caller
// has to allow for a failed lookup.
const std::unordered_map<std::int32_t, std::string> filterTypes{
    {0, ""},
    {1, "FilterBox"},
    {2, "FilterArea"},
    {3, "FilterTriangle"},
    {4, "FilterLanczos"},
    {5, "FilterSinc"},
    {6, "FilterCatmullRom"},
    {7, "FilterGaussian"},
    {8, "FilterCookVariable"}};

}  // namespace

const HdKeloTokenSet& HdKeloTrackedSettingKeys() { return tracked; }
const HdKeloTokenSet& HdKeloIgnoredSettingKeys() { return ignored; }
const HdKeloTokenSet& HdKeloSettingsPluginTypes() { return pluginTypes; }
const std::unordered_map<std::int32_t, std::string>& HdKeloImageFilterTypes() { return filterTypes; }

bool acceptRenderSettingKey(const TfToken& key) {
    if (tracked.contains(key)) return true;
    if (ignored.contains(key)) return false;
    const std::string_view text = key.GetString();
    for (const std::string_view prefix : {"ri:", "karma:", "primvars:karma:"})
        if (text.starts_with(prefix)) return false;
    // A key that got this far passes unless its text holds folder anywhere, in lower case:
    // myfolder1 is refused, while Folder1 is accepted.
    return text.find("folder") == std::string_view::npos;
}
