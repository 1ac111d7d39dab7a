/*
 * Copies attributes named after the renderer's own parameters onto a light's plugin.
 * exportLightPluginAttributes walks the parameters that the plugin's description lists, builds the
 * attribute names for each and leaves the rest to setParamFromAttribute, which converts the value
 * by the parameter's declared type. An attribute that is missing or can't be converted writes
 * nothing, so the plugin keeps what it had.
 */
#include "hdKelo/lights/light_params.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"

#include "pxr/imaging/hd/sceneDelegate.h"

#include "../../exporter/plugin_text.h"

#include <array>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Parameter type codes of the renderer's descriptors.
enum LightParamCode : int { kLightInt = 0, kLightFloat = 1, kLightDouble = 2, kLightBool = 3, kLightColor = 5,
                            kLightAColor = 6, kLightString = 9 };

constexpr std::array<const char*, 19> kSharedLightParams{
    "affectAtmospherics", "affectDiffuse",    "affectSpecular",   "affectReflections", "enableAffectRefractions",
    "affectRefractions",  "diffuse_contribution", "specular_contribution", "nsamples", "causticMult",
    "causticSubdivs",     "cutoffThreshold",  "lpe_label",        "decay_near_on",     "decay_near_start",
    "decay_near_end",     "decay_far_on",     "decay_far_start",  "decay_far_end"};

}  // namespace

// Returns true only if a value was written, which lets the caller try another attribute name after
// a false. A parameter the plugin doesn't describe is refused before the delegate is asked.
bool setParamFromAttribute(HdSceneDelegate* delegate, const SdfPath& path, const std::string& attribute,
                           HdKeloExporter& exporter, const Kelo::PluginMetaImpl* meta, const Kelo::Plugin& plugin,
                           const std::string& parameter) {
    const Kelo::PropertyMetaImpl* property = meta ? meta->propertyMeta(parameter) : nullptr;
    if (!property) return false;
    const auto read = [&] { return delegate->GetLightParamValue(path, TfToken(attribute)); };
    constexpr std::uint8_t any = HdKelo::kConvertAny;
    switch (property->type()) {
        case kLightInt: {
            int v = 0;
            if (!vtValueToInt(read(), v, 0, any)) return false;
            exporter.setIntStr(plugin, parameter, v);
            return true;
        }
        case kLightFloat:
        case kLightDouble: {
            // Double parameters pass through single precision too: 16777217 arrives as 16777216.
            float v = 0.0f;
            if (!vtValueToFloat(read(), v, 0, any)) return false;
            exporter.setFloatStr(plugin, parameter, v);
            return true;
        }
        case kLightBool: {
            bool v = false;
            if (!vtValueToBool(read(), v, 0, any)) return false;
            exporter.setBoolStr(plugin, parameter, v);
            return true;
        }
        case kLightColor: {
            GfVec3f v;
            if (!vtValueToVec3f(read(), v, 0, any)) return false;
            exporter.setColorStr(plugin, parameter, KUtils::Color{v[0], v[1], v[2]});
            return true;
        }
        case kLightAColor: {
            KUtils::AColor v;
            if (!vtValueToColor(read(), v, 0, any)) return false;
            exporter.setAColorStr(plugin, parameter, v);
            return true;
        }
        case kLightString: {
            std::string v;
            if (!vtValueToString(read(), v, 0, any)) return false;
            exporter.setStringStr(plugin, parameter, v);
            return true;
        }
        default: return false;
    }
}

void exportLightPluginAttributes(HdKeloExporter& exporter, HdSceneDelegate* delegate, const SdfPath& path,
                                 const Kelo::Plugin& plugin) {
    if (!plugin.handle) return;
    const std::string type = HdKelo::pluginTypeText(plugin);
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    // Without a description the list is empty, and the shared parameters below are refused as
    // well.
    for (const std::string& parameter : meta ? meta->propertyNames() : std::vector<std::string>()) {
        const std::string attribute = "kelo:" + type + "_" + parameter;
        // The sun folds this one into its intensity.
        if (attribute == "kelo:SunLight_intensity_multiplier") continue;
        // The underscore form wins; the colon form is tried only if it gave nothing:
        // "kelo:LightSphere_radius", then "kelo:LightSphere:radius".
        if (!setParamFromAttribute(delegate, path, attribute, exporter, meta, plugin, parameter))
            setParamFromAttribute(delegate, path, "kelo:" + type + ":" + parameter, exporter, meta, plugin, parameter);
    }
    // These run last, so "kelo:nsamples" overrides "kelo:LightDome_nsamples" if both are set.
    for (const char* shared : kSharedLightParams)
        setParamFromAttribute(delegate, path, std::string("kelo:") + shared, exporter, meta, plugin, shared);
    exporter.setSceneName(path, plugin, false);
}
