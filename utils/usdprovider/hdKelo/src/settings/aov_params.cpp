/*
 * Copies the settings of an AOV onto the parameters of the plug-in made for it. The parameter
 * names come from the plug-in's own metadata, so a setting counts only where the plug-in has a
 * parameter to match. applyAovParams works with the keys the render variable builds for itself,
 * then hands over to applyExtraTexParams for a second pass with keys based on the extratex token.
 */
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/settings/render_var.h"

#include "../exporter/plugin_text.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A setting holding an array of values stands for its first element.
VtValue firstAovSettingElement(const VtValue& value) {
    if (value.IsHolding<VtArray<VtValue>>()) {
        const auto& array = value.UncheckedGet<VtArray<VtValue>>();
        // An empty array has no first element and is passed on as it is.
        if (!array.empty()) return array[0];
    }
    return value;
}

// The short key wins when both are present. The result points into the map, so it is valid only as
// long as the settings are.
const VtValue* findAovSetting(const HdAovSettingsMap& settings, const TfToken& shortKey, const TfToken& longKey) {
    if (const auto found = settings.find(shortKey); found != settings.end()) return &found->second;
    if (const auto found = settings.find(longKey); found != settings.end()) return &found->second;
    return nullptr;
}

}  // namespace

void HdKeloExporter::applyAovParams(const Kelo::Plugin& plugin, const HdKeloRenderVar& variable,
                                    const std::set<std::string>& skip) {
    if (const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin)) {
        for (const std::string& parameter : meta->propertyNames()) {
            if (skip.contains(parameter)) continue;
            if (const VtValue* value = findAovSetting(variable.settings, variable.paramKey(parameter),
                                                      variable.paramKeyLong(parameter)))
                setPluginValue(plugin, meta, parameter, firstAovSettingElement(*value), 0);
        }
    }
    // Must stay last: for an extra texture channel, a value under the generic extratex keys is
    // written after one under the variable's own keys.
    applyExtraTexParams(variable, plugin);
}

void HdKeloExporter::applyExtraTexParams(const HdKeloRenderVar& variable, const Kelo::Plugin& plugin) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    if (!meta || HdKelo::pluginTypeText(plugin) != "RenderChannelExtraTex") return;
    const std::string& base = renderVarTokens().extratex.GetString();
    for (const std::string& parameter : meta->propertyNames())
        if (const VtValue* value = findAovSetting(variable.settings, aovParamKey(base, parameter),
                                                  aovParamKeyLong(base, parameter)))
            setPluginValue(plugin, meta, parameter, firstAovSettingElement(*value), 0);
}
