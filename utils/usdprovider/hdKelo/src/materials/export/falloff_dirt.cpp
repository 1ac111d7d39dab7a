/*
 * Writes falloff and dirt texture nodes, whose inputs may need helper plugins. The falloff takes
 * its blend from a connected input or from a ramp that remaps the blend of a second falloff built
 * from the same node. The dirt texture combines an authored radius with a textured one and queues
 * its node lists as sync events. Both exporters return the names of parameters they deal with
 * themselves, so that the generic copy does not write over them.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/sync_events.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The falloff parameters its blend writer owns.
const HdKeloStringSet& falloffBlendParams() {
    static const HdKeloStringSet names{"use_blend_input", "blend_input", "curve"};
    return names;
}

// The node's bool; `out` unchanged and false returned when it is absent or
// does not read as one.
bool readFalloffBool(const HdMaterialNode& node, const char* name, bool& out) {
    const VtValue* value = nodeParameter(node, TfToken(name));
    return value && vtValueToBool(*value, out, 0, HdKelo::kConvertAny);
}

bool readDirtFloat(const HdMaterialNode& node, const char* name, float& out) {
    const VtValue* value = nodeParameter(node, TfToken(name));
    return value && vtValueToFloat(*value, out, 0, HdKelo::kConvertAny);
}

}  // namespace

HdKeloStringSet exportTexFalloff(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                 const ShaderNetworkView& view, const HdMaterialNode& node) {
    // Only a readable, authored false ends the export here; an absent or unreadable switch counts
    // as on. Returning the blend names keeps those parameters out of the generic copy as well.
    if (bool useCurve = true; nodeParameter(node, TfToken("use_blend_curve")) &&
                              readFalloffBool(node, "use_blend_curve", useCurve) && !useCurve)
        return falloffBlendParams();
    bool useInput = false;
    // An authored false returns an empty set and so leaves the parameters to the generic copy. An
    // absent switch goes on, because a connection or a ramp may still supply the blend.
    if (readFalloffBool(node, "use_blend_input", useInput) && !useInput) return {};

    HdKeloExporter& exporter = shaderExporter.exporter();
    // A connected blend wins over the ramp, whose values are then not read.
    if (const Kelo::PluginOutput blend = shaderExporter.exportInput(view, node, TfToken("blend_input"), 0);
        blend.handle) {
        exporter.setBool(plugin, "use_blend_input", useInput);
        exporter.setPluginOutput(plugin, "blend_input", blend);
        return falloffBlendParams();
    }

    std::vector<float> values;
    std::vector<float> positions;
    readNodeFloats(node, TfToken("values"), values);
    readNodeFloats(node, TfToken("positions"), positions);
    // A ramp needs both lists. Interpolations may be missing and are then passed on as an empty
    // list.
    if (values.empty() || positions.empty()) return falloffBlendParams();
    std::vector<int> interpolations;
    readNodeInts(node, TfToken("interpolations"), interpolations);

    // The curve remaps the blend of a falloff of the node's own settings,
    // and the node's falloff takes the remapped blend as its input.
    const std::string falloffName = pluginNameOf(plugin);
    const Kelo::Plugin sub = exporter.getOrCreatePlugin(falloffName + "|sub_falloff", "TexFalloff");
    // The helper is found by name and may remain from an earlier export, so its own blend is
    // switched off and disconnected first. The blend names are passed to exportTextureNode because
    // the helper must supply the unremapped blend, not take part in the remapping.
    exporter.setBool(sub, "use_blend_input", false);
    exporter.setPlugin(sub, "blend_input", Kelo::Plugin{});
    shaderExporter.exportTextureNode(TfToken("TexFalloff"), sub, view, node, falloffBlendParams(), false);
    const Kelo::Plugin curve = exporter.getOrCreatePlugin(falloffName + "|sub_curve", "TexRemap");
    exporter.setPluginOutput(curve, "input_value", outputOfPlugin(sub, "blend_output"));
    exporter.setFloatList(curve, "float_values", sharedListOf(values));
    exporter.setFloatList(curve, "float_positions", sharedListOf(positions));
    exporter.setIntList(curve, "float_types", sharedListOf(interpolations));
    exporter.setBool(plugin, "use_blend_input", true);
    exporter.setPlugin(plugin, "blend_input", curve);
    return falloffBlendParams();
}

HdKeloStringSet exportTexDirt(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                              const ShaderNetworkView& view, const HdMaterialNode& node) {
    float radius = 1.0f;
    // radius has precedence: radius_mult is read only when radius is absent or unreadable. The
    // initial 1 is not written by itself, since hasValue is then false.
    const bool hasValue = readDirtFloat(node, "radius", radius) || readDirtFloat(node, "radius_mult", radius);
    HdKeloExporter& exporter = shaderExporter.exporter();
    if (const Kelo::PluginOutput texture = shaderExporter.exportInput(view, node, TfToken("radius"), 0);
        texture.handle) {
        // One parameter can carry both a value and a connection. An authored 2 over a texture
        // value of 0.25 gives a radius of 0.5.
        if (hasValue) {
            // The textured radius is scaled by the authored one.
            const Kelo::Plugin scaled =
                exporter.getOrCreatePlugin(pluginNameOf(plugin) + "|radius_mult", "TexFloatOp");
            exporter.setInt(scaled, "mode", 0);
            exporter.setPluginOutput(scaled, "float_a", exporter.insertIntToFloat(texture));
            exporter.setFloat(scaled, "float_b", radius);
            exporter.setPlugin(plugin, "radius", scaled);
        } else {
            exporter.setPluginOutput(plugin, "radius", exporter.insertIntToFloat(texture));
        }
    } else if (hasValue) {
        exporter.setFloat(plugin, "radius", radius);
    }

    std::string names;
    // std::pair turns the literals into plain character pointers, so both entries have one type
    // despite their different lengths. The first name is read from the node, the second is the
    // plugin parameter the event is for.
    for (const auto& [parameter, target] : {std::pair{"lop_render_nodes", "render_nodes"},
                                            std::pair{"lop_affect_result_nodes", "affect_result_nodes"}})
        if (const VtValue* value = nodeParameter(node, TfToken(parameter));
            value && vtValueToString(*value, names, 0, HdKelo::kConvertAny))
            exporter.pushSyncEvent(new KfuSyncNodesList(plugin, target, names));
    return {"radius"};
}
