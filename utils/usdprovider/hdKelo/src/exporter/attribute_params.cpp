/*
 * Carries values authored on scene prims over to renderer plug-in properties, and exports a prim's
 * sampled transform. The attribute lookups start from the parameter names in the plug-in's
 * descriptor and build the attribute name from type and parameter, so attributes the descriptor
 * does not know are ignored. A parameter for which nothing is found is not written, which leaves
 * the plug-in's current value in place.
 */
#include "hdKelo/exporter/attribute_params.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/sampled_transform.h"

#include "plugin_text.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Type "Foo" and parameter "size" give "kelo:Foo_size" with '_' and "kelo:Foo:size" with ':'.
TfToken parameterAttribute(const std::string& type, const std::string& parameter, char separator) {
    return TfToken("kelo:" + type + separator + parameter);
}

// A delegate answer holding a one-element array of values stands for that value.
VtValue unwrapSingleValue(VtValue value) {
    // Only one level is unwrapped, and only for exactly one element; an empty or longer array is
    // passed on as it is.
    if (value.IsHolding<VtArray<VtValue>>()) {
        const auto& array = value.UncheckedGet<VtArray<VtValue>>();
        if (array.size() == 1) return array[0];
    }
    return value;
}

// The parameter names of the plug-in's type, in descriptor order.
std::vector<std::string> typeParameters(const Kelo::Plugin& plugin, const Kelo::PluginMetaImpl*& meta) {
    // The descriptor is handed back too, because callers need it again for setPluginValue. Without
    // one the list is empty, so their loops never run with a null descriptor.
    meta = pluginMetaOf(plugin);
    return meta ? meta->propertyNames() : std::vector<std::string>();
}

}  // namespace

void exportSampledTransform(HdSceneDelegate* delegate, const SdfPath& path, HdKeloExporter& exporter,
                            const Kelo::Plugin& plugin, int requested, int flags) {
    // A requested count of 0 stands for the render camera's motion sample count, since the prim is
    // passed as not static.
    HdKeloMatrixSamples samples;
    sampleHdTransform(delegate, path, exporter.motionSampleCount(requested, false), samples);
    // The predicate is negated: the search stops at the first neighbouring pair that differs, and
    // reaching the end means the prim does not move. That also holds for a single sample, hence
    // the separate count test below.
    const bool allClose = std::adjacent_find(samples.values.begin(), samples.values.begin() + samples.count,
                                             [](const GfMatrix4d& a, const GfMatrix4d& b) {
                                                 return !KeloUsd::isCloseMatrix4d(a, b);
                                             }) == samples.values.begin() + samples.count;
    if (samples.count > 1 && allClose) {
        // Copied out before the resize, so the kept matrix does not depend on what Resize does
        // with the storage. A still prim is then exported as one sample at time 0.
        const GfMatrix4d first = samples.values[0];
        samples.Resize(1);
        samples.times[0] = 0.0f;
        samples.values[0] = first;
    }
    exporter.exportTransform(plugin, samples, flags);
}

// Yields null for a missing delegate or an empty path, and also when the render index holds no
// material at the path, so callers must test the result.
HdSprim* getMaterialSprim(HdSceneDelegate* delegate, const SdfPath& path) {
    if (!delegate || path.IsEmpty()) return nullptr;
    return delegate->GetRenderIndex().GetSprim(HdPrimTypeTokens->material, path);
}

bool getPluginParamAttribute(HdSceneDelegate* delegate, const SdfPath& path, const SampledValueMap& values,
                             const std::string& type, const std::string& parameter, VtValue& out) {
    // The order decides which value wins: the '_' name in the synced values, the '_' name from the
    // delegate, then the same two places for the ':' name. `out` is written only when true is
    // returned.
    for (const char separator : {'_', ':'}) {
        const TfToken attribute = parameterAttribute(type, parameter, separator);
        if (const auto entry = values.find(attribute); entry != values.end()) {
            // An entry that is present but empty at time zero does not end the search; the
            // delegate is still asked for the same name.
            if (VtValue value = valueAtTimeZero(entry->second); !value.IsEmpty()) {
                out = std::move(value);
                return true;
            }
        }
        if (VtValue value = unwrapSingleValue(delegate->Get(path, attribute)); !value.IsEmpty()) {
            out = std::move(value);
            return true;
        }
    }
    return false;
}

// `skip` holds bare parameter names such as "size", without the "kelo:" and type prefix; it lets a
// caller keep parameters it sets by other means from being overwritten.
void exportPluginParamsFromAttributes(HdSceneDelegate* delegate, const SdfPath& path, const SampledValueMap& values,
                                      HdKeloExporter& exporter, const Kelo::Plugin& plugin,
                                      const std::set<std::string>& skip) {
    const Kelo::PluginMetaImpl* meta = nullptr;
    const std::string type = HdKelo::pluginTypeText(plugin);
    for (const std::string& parameter : typeParameters(plugin, meta)) {
        if (skip.contains(parameter)) continue;
        if (VtValue value; getPluginParamAttribute(delegate, path, values, type, parameter, value))
            exporter.setPluginValue(plugin, meta, parameter, value, 0);
    }
}

// Asks only the one delegate query that `source` selects, and only for the '_' spelling; any
// source other than light or camera uses the general Get. Unlike getPluginParamAttribute, it
// consults no synced values and does not unwrap one-element arrays.
void HdKeloExporter::exportPluginAttributes(HdSceneDelegate* delegate, const SdfPath& path,
                                            HdKeloAttributeSource source, const Kelo::Plugin& plugin) {
    const Kelo::PluginMetaImpl* meta = nullptr;
    const std::string type = HdKelo::pluginTypeText(plugin);
    for (const std::string& parameter : typeParameters(plugin, meta)) {
        const TfToken attribute = parameterAttribute(type, parameter, '_');
        const VtValue value = source == HdKeloAttributeSource::LightParam  ? delegate->GetLightParamValue(path, attribute)
                              : source == HdKeloAttributeSource::CameraParam ? delegate->GetCameraParamValue(path, attribute)
                                                                             : delegate->Get(path, attribute);
        if (!value.IsEmpty()) setPluginValue(plugin, meta, parameter, value, 0);
    }
}

// Walks the descriptor's parameters rather than the map, so one map can hold settings for several
// plug-in types: "kelo:Foo_size" is passed over when the plug-in is a "Bar".
void HdKeloExporter::applyBakeParams(const Kelo::Plugin& plugin, const HdKeloPrimvarValueMap& settings) {
    const Kelo::PluginMetaImpl* meta = nullptr;
    const std::string type = HdKelo::pluginTypeText(plugin);
    for (const std::string& parameter : typeParameters(plugin, meta))
        if (const auto found = settings.find(parameterAttribute(type, parameter, '_')); found != settings.end())
            setPluginValue(plugin, meta, parameter, found->second, 0);
}
