/*
 * Writes the key lists of gradient ramps, ramps and remaps onto Kelo plug-ins. The two ramp
 * writers read the authored arrays from the node, take an entry count from the longest, and fill
 * each colour entry from a connected numbered input or, failing that, from the authored array.
 * They return the names of the parameters they have set. The remap writer returns a plug-in
 * instead: an empty one where the remap stands as it is, or a joiner that builds a colour from
 * three single-channel copies of the remap.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/plugin_values.h"

#include <algorithm>
#include <array>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Ramps that give no keys at all probe this many colour inputs.
constexpr int kRampNodeProbedKeys = 64;

// The ramp lists of a remap: one colour ramp and seven value ramps.
const std::vector<RampParamNames>& remapRampParams() {
    // Built on the first call and shared by reference afterwards. The last field is 1 for the
    // colour ramp alone.
    static const std::vector<RampParamNames> ramps{{"color", "types", 1},      {"float", "types", 0},
                                                   {"red", "types", 0},        {"green", "types", 0},
                                                   {"blue", "types", 0},       {"hue", "types", 0},
                                                   {"saturation", "types", 0}, {"value", "types", 0}};
    return ramps;
}

// Gives an empty list both when the parameter is missing and when its value does not convert to
// colours, so callers see either case as a ramp without authored colours.
std::vector<KUtils::Color> readRampColors(const HdMaterialNode& node, const char* name) {
    std::vector<KUtils::Color> colors;
    Kelo::KUtils::ColorRefList list;
    if (const VtValue* value = nodeParameter(node, TfToken(name));
        value && vtValueToColorList(*value, list, 0, HdKelo::kConvertAny))
        for (std::int32_t i = 0; i < list.count(); ++i) colors.push_back(list[i]);
    return colors;
}

// The colour entries of a ramp: each "colors_<i>" input as a colour
// texture, else a constant texture of the authored colour (black past the
// authored ones).
std::vector<Kelo::Value> rampColorEntries(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                          const ShaderNetworkView& view, const HdMaterialNode& node,
                                          const std::vector<KUtils::Color>& colors, std::size_t count) {
    HdKeloExporter& exporter = shaderExporter.exporter();
    std::vector<Kelo::Value> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        // Input names count from one while the helper index and the entries count from zero:
        // "colors_1" fills entries[0] through the helper with index 0. A connection wins over an
        // authored colour for the same key.
        const Kelo::PluginOutput source =
            shaderExporter.exportInput(view, node, TfToken("colors_" + std::to_string(i + 1)), 0);
        const Kelo::Plugin entry = source.handle ? wrapAsTexAColor(exporter, plugin, "ramp_tex", index, source)
                                                 : makeConstantTexture(exporter, outputOfPlugin(plugin), "ramp_tex",
                                                                       index, i < colors.size() ? colors[i]
                                                                                                : KUtils::Color{});
        // Passing the plug-in through outputOfPlugin leaves the output name empty, so the entry
        // refers to the plug-in itself and not to a named output.
        pluginOutputToValue(entries[i], outputOfPlugin(entry));
    }
    return entries;
}

// The entry count of a ramp: its longest key list, cut at the node limit,
// or the probed count when it has no keys.
std::size_t rampEntryCount(std::initializer_list<std::size_t> lengths) {
    // Lengths of 3, 5 and 0 give 5. Only when every list is empty does the probed count of 64
    // apply, which lets a ramp whose keys are all connections still find its inputs.
    const std::size_t longest = std::max(lengths);
    if (longest == 0) return kRampNodeProbedKeys;
    return std::min<std::size_t>(longest, HdKeloShaderExporter::kMaxNodeCount);
}

}  // namespace

// Collects the four list names of each remap ramp as plain strings. The set is built once from
// remapRampParams, so a ramp added there shows up here without a second edit.
const HdKeloStringSet& remapCurveParams() {
    static const HdKeloStringSet names = [] {
        HdKeloStringSet all;
        for (const RampParamNames& ramp : remapRampParams())
            for (const TfToken* name : {&ramp.positions, &ramp.colors, &ramp.values, &ramp.interpolations})
                all.insert(name->GetString());
        return all;
    }();
    return names;
}

// Colours are padded to the longest of the three lists, while positions and interpolation are
// written at their authored length. With 3 colours and 5 positions, five colour entries are
// written, and the last two are black unless "colors_4" and "colors_5" are connected.
HdKeloStringSet exportTexGradRamp(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                  const ShaderNetworkView& view, const HdMaterialNode& node) {
    const std::vector<KUtils::Color> colors = readRampColors(node, "colors");
    std::vector<float> positions;
    readNodeFloats(node, TfToken("positions"), positions);
    std::vector<int> interpolation;
    readNodeInts(node, TfToken("interpolation"), interpolation);
    const std::size_t count = rampEntryCount({colors.size(), positions.size(), interpolation.size()});

    HdKeloExporter& exporter = shaderExporter.exporter();
    exporter.setParam(plugin, "colors", rampColorEntries(shaderExporter, plugin, view, node, colors, count));
    exporter.setFloatList(plugin, "positions", sharedListOf(positions));
    exporter.setIntList(plugin, "interpolation", sharedListOf(interpolation));
    return {"colors", "positions", "interpolation"};
}

// Unlike the gradient ramp, positions here may be connected key by key, so they are written as a
// list of values in which plug-in references and plain numbers can mix.
HdKeloStringSet exportTexRamp(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                              const ShaderNetworkView& view, const HdMaterialNode& node) {
    const std::vector<KUtils::Color> colors = readRampColors(node, "colors");
    std::vector<float> positions;
    readNodeFloats(node, TfToken("positions"), positions);
    const std::size_t count = rampEntryCount({colors.size(), positions.size()});

    HdKeloExporter& exporter = shaderExporter.exporter();
    std::vector<Kelo::Value> positionEntries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Kelo::PluginOutput source =
            shaderExporter.exportInput(view, node, TfToken("positions_" + std::to_string(i + 1)), 0);
        // A connected position goes through an int-to-float plug-in. An unconnected one takes the
        // authored number, or 0 past the end of the authored list.
        if (source.handle)
            pluginOutputToValue(positionEntries[i], exporter.insertIntToFloat(source));
        else
            positionEntries[i].setNumber(i < positions.size() ? positions[i] : 0.0f);
    }
    exporter.setParam(plugin, "colors", rampColorEntries(shaderExporter, plugin, view, node, colors, count));
    exporter.setParam(plugin, "positions", positionEntries);
    return {"colors", "positions"};
}

// The ramp lists are written first and then corrected according to "value_type": 1 drops the
// colour curve, 0 splits it into channels, and a missing or unreadable value leaves the lists as
// written. A non-empty result is the plug-in that yields the remapped colour in place of the
// remap.
Kelo::Plugin exportTexRemap(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                            const ShaderNetworkView& view, const HdMaterialNode& node) {
    shaderExporter.exportRamps(remapRampParams(), plugin, view, node);
    int valueType = 0;
    if (const VtValue* value = nodeParameter(node, TfToken("value_type"));
        !value || !vtValueToInt(*value, valueType, 0, HdKelo::kConvertAny))
        return {};
    // A missing "type" counts as 0, the one type that goes on to the curve handling below. With
    // another type the method ends here and the colour curve stays on the plug-in.
    int remapType = 0;
    if (const VtValue* value = nodeParameter(node, TfToken("type")); value) {
        vtValueToInt(*value, remapType, 0, HdKelo::kConvertAny);
        if (remapType != 0) return {};
    }
    HdKeloExporter& exporter = shaderExporter.exporter();
    // Resets the three colour curve parameters by writing a plain 0 over the lists that
    // exportRamps has set.
    const auto clearColorCurve = [&exporter](const Kelo::Plugin& target) {
        for (const char* name : {"color_positions", "color_colors", "color_types"}) exporter.setIntStr(target, name, 0);
    };
    if (valueType == 1) {
        clearColorCurve(plugin);
        return {};
    }
    // The split creates further plug-ins, which is not done without a renderer.
    if (valueType != 0 || !exporter.hasRenderer()) return {};

    // The colour curve is run as three value curves, one per channel, over
    // the colour curve's positions and types.
    clearColorCurve(plugin);
    // Taken from the node and not from the plug-in, whose colour lists have just been cleared.
    const std::vector<KUtils::Color> colors = readRampColors(node, "color_colors");
    std::vector<float> positions;
    readNodeFloats(node, TfToken("color_positions"), positions);
    std::vector<int> types;
    readNodeInts(node, TfToken("color_types"), types);
    exporter.setIntList(plugin, "float_types", sharedListOf(types));
    exporter.setFloatList(plugin, "float_positions", sharedListOf(positions));

    const std::string remapName = pluginNameOf(plugin);
    // The joiner's name derives from the remap's name, so another export of the same remap asks
    // for the same plug-in.
    const Kelo::Plugin toColor = exporter.getOrCreatePlugin(remapName + "|float3_to_color", "Float3ToAColor");
    exporter.setInt(toColor, "invert", 0);
    exporter.setInt(toColor, "alpha", 1);
    shaderExporter.connectPluginInputs(view, node, plugin);

    const std::string componentType = pluginTypeOf(plugin);
    // Channels count from one to match the joiner's inputs: channel 1 holds red and feeds
    // "float1", channel 3 holds blue and feeds "float3".
    for (int channel = 1; channel <= 3; ++channel) {
        std::vector<float> values;
        values.reserve(colors.size());
        // Picks one channel out of each colour. For the colours (0.2, 0.5, 0.9) and (1, 0, 0.3),
        // channel 2 gets the values 0.5 and 0.
        for (const KUtils::Color& color : colors) values.push_back(std::array{color.r, color.g, color.b}[channel - 1]);
        const Kelo::Plugin component =
            exporter.getOrCreatePluginOfType(remapName + "|component|" + std::to_string(channel), componentType);
        // The component takes what the remap was given: its ramp lists,
        // connected inputs and curve, with the channel's values.
        shaderExporter.exportRamps(remapRampParams(), component, view, node);
        // These overrides must follow exportRamps, because the remap's ramps include "float" as
        // well: written earlier, the channel curve would be replaced by the node's own float
        // curve.
        clearColorCurve(component);
        exporter.setIntList(component, "float_types", sharedListOf(types));
        exporter.setFloatList(component, "float_positions", sharedListOf(positions));
        shaderExporter.connectPluginInputs(view, node, component);
        exporter.setFloatList(component, "float_values", sharedListOf(values));
        exporter.setPluginStr(toColor, "float" + std::to_string(channel), component);
    }
    return toColor;
}
