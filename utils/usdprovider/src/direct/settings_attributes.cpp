#include "usdprovider/direct/settings_attributes.h"

#include "usdprovider/direct/conversions.h"

#include <kelo/parameter_list.h>
#include <kutils/plugin_api/plugin_desc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

constexpr const char* kSettingsPluginNames[] = {
    "SettingsCamera",       "SettingsCameraDof",     "SettingsCaustics",         "SettingsColorMapping",
    "SettingsColorMappingModo", "SettingsCurrentFrame", "SettingsDMCGI",          "SettingsDMCSampler",
    "SettingsDecal",        "SettingsDefaultDisplacement", "SettingsEXR",        "SettingsEnvironment",
    "SettingsGI",           "SettingsHair",          "SettingsImageSampler",     "SettingsIrradianceMap",
    "SettingsJPEG",         "SettingsLightCache",    "SettingsLightLinker",      "SettingsLightTree",
    "SettingsMemoryTracker", "SettingsMotionBlur",   "SettingsOptions",          "SettingsOutput",
    "SettingsPNG",          "SettingsPhotonMap",     "SettingsPtexBaker",        "SettingsRTEngine",
    "SettingsRaycaster",    "SettingsRegionsGenerator", "SettingsRenderChannels", "SettingsSGI",
    "SettingsTGA",          "SettingsTIFF",          "SettingsTextureCache",     "SettingsUnitsInfo",
    "SettingsKFB",          "SettingsKLST",          "SettingsVertexBaker"};
// Adding or removing a name above means changing this number too.
static_assert(std::size(kSettingsPluginNames) == 39);

// The type and parameter of a "kelo:<type><one character><parameter>" name;
// false unless both are read.
bool scanSettingsName(const char* name, char (&type)[61], char (&parameter)[61]) {
    // The width 60 leaves room for the terminator in the 61-byte arrays. "kelo:SettingsGI:on"
    // gives "SettingsGI" and "on"; "kelo:SettingsGI" fills only the type, so sscanf returns 1 and
    // the name is refused.
    return std::sscanf(name, "kelo:%60[^:]%*c%60s", type, parameter) == 2;
}

}  // namespace

bool isSettingsPluginName(const char* typeName) {
    return std::any_of(std::begin(kSettingsPluginNames), std::end(kSettingsPluginNames),
                       [typeName](const char* listed) { return std::strcmp(listed, typeName) == 0; });
}

Plugin* DirectSettings::settingsPlugin(const std::string& name, const char* typeName, const std::string& source) {
    // A plug-in found by name keeps the source it was first stored with.
    for (auto it = _settingsPlugins.rbegin(); it != _settingsPlugins.rend(); ++it) {
        const char* const existing = it->first->getPluginName();
        if (existing && name == existing) return it->first;
    }
    Plugin* const made = _exporter.plugMan().createPluginByType(typeName);
    if (!made) return nullptr;
    // The name has to be set, since the search above compares it on later calls.
    made->setPluginName(name.c_str());
    _settingsPlugins.emplace_back(made, source);
    return made;
}

Plugin* DirectSettings::exportSettingsAttributes(const UsdPrim& prim, double) {
    const std::string path = prim.GetPath().GetString();
    // This test stands before the loop because the loop itself adds entries with this path.
    if (std::any_of(_settingsPlugins.begin(), _settingsPlugins.end(),
                    [&path](const auto& entry) { return entry.second == path; }))
        return nullptr;
    for (const UsdAttribute& attribute : prim.GetAttributes()) {
        const std::string& name = attribute.GetName().GetString();
        char type[61] = {};
        char parameter[61] = {};
        if (name.empty() || !scanSettingsName(name.c_str(), type, parameter)) continue;
        if (!_exporter.acceptsPlugin(type) || !isSettingsPluginName(type)) continue;
        // Attributes of one type on one prim yield the same name, so they all fill one plug-in.
        Plugin* const settings = settingsPlugin(pluginNameFromPath(path, (std::string("|") + type).c_str()), type, path);
        KeloPluginInterface* const target = settings ? getKeloPluginInterface(settings) : nullptr;
        const KeloParameterListDesc* const descriptions = settings ? parameterDescriptionsOf(settings) : nullptr;
        const KeloParamDef* const def = descriptions ? descriptions->findParamDef(parameter) : nullptr;
        // An undescribed parameter is skipped, but the plug-in made for it stays in the table.
        if (!def) continue;
        if (KeloPluginParameter* const made = _exporter.makeParameter(attribute, *def)) target->setParameter(made);
    }
    return nullptr;
}
