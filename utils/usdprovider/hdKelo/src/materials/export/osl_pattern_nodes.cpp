#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/plugin_values.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The float list of an OSL value: a float array, or the first of an array
// of them (none when that array is empty); false for any other value.
bool oslFloatList(const VtValue& value, std::vector<float>& out) {
    if (value.IsHolding<VtArray<VtArray<float>>>()) {
        const auto& arrays = value.UncheckedGet<VtArray<VtArray<float>>>();
        if (arrays.empty()) return false;
        out.assign(arrays[0].begin(), arrays[0].end());
        return true;
    }
    if (value.IsHolding<VtArray<float>>()) {
        const auto& array = value.UncheckedGet<VtArray<float>>();
        out.assign(array.begin(), array.end());
        return true;
    }
    return false;
}

// An OSL value as one number: an int, else a float, else a double; 0 when
// it reads as none of them. A float is never read as an int, which would
// drop its fraction.
float oslNumber(const VtValue& value) {
    if (int i = 0; vtValueToInt(value, i, 0, HdKelo::kConvertNoCrossing)) return static_cast<float>(i);
    if (float f = 0.0f; vtValueToFloat(value, f, 0, HdKelo::kConvertAny)) return f;
    if (double d = 0.0; vtValueToDouble(value, d, 0)) return static_cast<float>(d);
    return 0.0f;
}

}  // namespace

HdKeloStringSet exportOslInputParameters(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                         const ShaderNetworkView& view, const HdMaterialNode& node) {
    int count = 0;
    if (!shaderExporter.readCount(node, TfToken("input_parameters_count"), count) || count == 0) return {};
    Kelo::KUtils::ValueRefList parameters;
    parameters.allocate(2 * count);
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        std::string name;
        if (const VtValue* authored = nodeParameter(node, TfToken("input_parameters_name_" + index)))
            vtValueToString(*authored, name, 0, HdKelo::kConvertAny);
        parameters[2 * i].setString(KUtils::CharString(name.c_str()));

        Kelo::Value& entry = parameters[2 * i + 1];
        const TfToken valueName("input_parameters_value_" + index);
        if (const Kelo::PluginOutput connected = shaderExporter.exportInput(view, node, valueName, 0);
            connected.handle) {
            pluginOutputToValue(entry, outputOfPlugin(connected));
            continue;
        }
        const VtValue* value = nodeParameter(node, valueName);
        if (std::vector<float> floats; value && oslFloatList(*value, floats))
            entry.setFloatList(sharedListOf(floats));
        else
            entry.setNumber(value ? oslNumber(*value) : 0.0f);
    }
    shaderExporter.exporter().setValueList(plugin, "input_parameters", parameters);
    return {"input_parameters"};
}

void exportTexPatternID(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin, const HdMaterialNode& node) {
    Kelo::KUtils::StringRefList patterns;
    if (const VtValue* value = nodeParameter(node, TfToken("patterns")); value && value->IsHolding<VtArray<std::string>>())
        copyStringArrayToStringList(value->UncheckedGet<VtArray<std::string>>(), patterns, false);
    shaderExporter.exporter().setStringList(plugin, "patterns", patterns);
    std::string attribute;
    if (const VtValue* value = nodeParameter(node, TfToken("user_attribute"));
        value && vtValueToString(*value, attribute, 0, HdKelo::kConvertAny) && !attribute.empty())
        shaderExporter.settings().userAttributeNames.insert(TfToken(attribute));
}
