/*
 * Fits a texture output to the kind of input it will be plugged into, and puts scale, offset and
 * color stages behind it. The kind comes from the type of the named output or, for the default
 * output, from the capability flags of the plug-in type. Where the kinds differ, an adapter
 * plug-in is inserted and its default output is returned for the caller to use in place of the
 * original. Adapter names are built from the source's name, so a repeated request finds the
 * adapter made before.
 */
#include "hdKelo/exporter/exporter.h"

#include "plugin_text.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Output parameter codes and capability flag indices of texture kinds.
constexpr int kColorOutputCode = 1000;
constexpr int kFloatOutputCode = 1001;
constexpr int kIntOutputCode = 1002;
constexpr int kVectorOutputCode = 1003;
// The range is wider than the four codes named above: 1004 and 1005 count as outputs too.
constexpr int kFirstOutputCode = 1000;
constexpr int kLastOutputCode = 1005;
constexpr int kColorTextureFlag = 9;
constexpr int kFloatTextureFlag = 10;
constexpr int kIntTextureFlag = 11;
constexpr int kVectorTextureFlag = 14;
constexpr int kTextureCode = 11;
constexpr int kFloatTextureCode = 13;

bool isOutputCode(int code) { return code >= kFirstOutputCode && code <= kLastOutputCode; }

// The type's capability flag, with the two types whose kind the flags do not tell.
bool typeHasFlag(const Kelo::PluginMetaImpl& meta, int flag) {
    const std::string type = meta.typeName();
    // These cases come before the flag test because they override it: TexLuminance counts as float
    // and TexUserInteger as int, and neither as color.
    if (flag == kColorTextureFlag && (type == "TexLuminance" || type == "TexUserInteger")) return false;
    if (flag == kFloatTextureFlag && type == "TexLuminance") return true;
    if (flag == kIntTextureFlag && type == "TexUserInteger") return true;
    return (meta.flags() >> flag) & 1u;
}

bool outputHasKind(const Kelo::PluginOutput& output, int flag, int code) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(output);
    if (!meta) return false;
    if (!output.output.empty()) {
        for (const std::string& name : meta->propertyNames()) {
            // A named output is judged by its own property type. A name the type doesn't have
            // falls through to the flags of the whole type.
            if (name != output.output) continue;
            const Kelo::PropertyMetaImpl* property = meta->propertyMeta(name);
            return property && property->type() == code;
        }
    }
    return typeHasFlag(*meta, flag);
}

bool isTexRemapDefaultOutput(const Kelo::PluginOutput& output) {
    return output.output.empty() && HdKelo::pluginTypeText(output) == "TexRemap";
}

// The type parameter decides what the default output of a TexRemap counts as: 0 rules out color,
// any other value rules out float.
int remapType(const Kelo::PluginOutput& output) { return output.renderer->getParamInt(output.handle, "type"); }

bool isColorTextureOutput(const Kelo::PluginOutput& output) {
    const bool color = outputHasKind(output, kColorTextureFlag, kColorOutputCode);
    return color && isTexRemapDefaultOutput(output) ? remapType(output) != 0 : color;
}

bool isFloatTextureOutput(const Kelo::PluginOutput& output) {
    const bool floating = outputHasKind(output, kFloatTextureFlag, kFloatOutputCode);
    return floating && isTexRemapDefaultOutput(output) ? remapType(output) == 0 : floating;
}

bool isIntTextureOutput(const Kelo::PluginOutput& output) {
    return outputHasKind(output, kIntTextureFlag, kIntOutputCode);
}

bool isVectorTextureOutput(const Kelo::PluginOutput& output) {
    return outputHasKind(output, kVectorTextureFlag, kVectorOutputCode);
}

// Output out_alpha of plug-in tex with suffix color_to_float gives tex|out_alpha|color_to_float,
// and the default output gives tex|color_to_float. Without the output name in it, two outputs of
// one plug-in would share an adapter.
std::string adapterPluginName(const Kelo::PluginOutput& output, const char* suffix) {
    const std::string name = HdKelo::pluginNameText(output);
    return output.output.empty() ? name + "|" + suffix : name + "|" + output.output + "|" + suffix;
}

// Whether `v` is `target` within the relative and absolute tolerance 1e-6.
bool near(float v, float target) {
    const float d = std::fabs(v - target);
    return d < std::max(d * 1e-6f, 1e-6f);
}

Kelo::PluginOutput defaultOutputOf(const Kelo::Plugin& plugin) {
    Kelo::PluginOutput output;
    output.renderer = plugin.renderer;
    output.handle = plugin.handle;
    return output;
}

}  // namespace

bool hasOutputParameter(const Kelo::PluginOutput& output, const std::string& name) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(output);
    const Kelo::PropertyMetaImpl* property = meta ? meta->propertyMeta(name) : nullptr;
    return property && isOutputCode(property->type());
}

Kelo::PluginOutput HdKeloExporter::insertAdapter(const Kelo::PluginOutput& input, const char* type, const char* suffix) {
    const Kelo::Plugin adapter = getOrCreatePlugin(adapterPluginName(input, suffix), type);
    setPluginOutput(adapter, "input", input);
    return defaultOutputOf(adapter);
}

Kelo::PluginOutput HdKeloExporter::insertColorToFloat(const Kelo::PluginOutput& output) {
    return insertAdapter(output, "TexColorToFloat", "color_to_float");
}

Kelo::PluginOutput HdKeloExporter::insertVectorToColor(const Kelo::PluginOutput& output) {
    return insertAdapter(output, "TexVectorToColor", "vector_to_color");
}

Kelo::PluginOutput HdKeloExporter::makeColorOutput(const Kelo::PluginOutput& output) {
    if (!output.handle) return {};
    // The default output of a TexRemap skips this exit and goes through the checks below. With a
    // non-zero type it is no float, so it comes back unchanged unless its flags also say int or
    // vector.
    if (!isTexRemapDefaultOutput(output) && isColorTextureOutput(output)) return output;
    // An int reaches color in two steps, first to float and then through TexFloatToColor.
    Kelo::PluginOutput adapted = isIntTextureOutput(output) ? insertIntToFloat(output) : output;
    if (isFloatTextureOutput(adapted)) return insertAdapter(adapted, "TexFloatToColor", "float_to_color");
    if (isVectorTextureOutput(adapted)) return insertVectorToColor(adapted);
    return adapted;
}

// Brings vector and color outputs to float as well, not int alone. An empty handle gives an empty
// output, and an output of no recognized kind comes back as it is unless its plug-in has
// out_intensity.
Kelo::PluginOutput HdKeloExporter::insertIntToFloat(const Kelo::PluginOutput& output) {
    if (!output.handle) return {};
    if (!isTexRemapDefaultOutput(output) && isFloatTextureOutput(output)) return output;
    // A plug-in with an out_intensity output needs no adapter: that output is used directly.
    if (hasOutputParameter(output, "out_intensity")) {
        Kelo::PluginOutput intensity = defaultOutputOf(output);
        intensity.output = "out_intensity";
        return intensity;
    }
    // A vector needs two adapters: v leads to v|vector_to_color, and that to
    // v|vector_to_color|color_to_float.
    if (isVectorTextureOutput(output)) return insertColorToFloat(insertVectorToColor(output));
    if (isIntTextureOutput(output)) return insertAdapter(output, "TexIntToFloat", "int_to_float");
    if (isColorTextureOutput(output)) return insertColorToFloat(output);
    return output;
}

Kelo::PluginOutput HdKeloExporter::adaptOutputToType(const Kelo::PluginOutput& output, int propertyType) {
    if (!output.handle) return {};
    // Only these two property types ask for an adapter; for any other type the output is passed on
    // unchanged.
    if (propertyType == kTextureCode) return makeColorOutput(output);
    if (propertyType == kFloatTextureCode) return insertIntToFloat(output);
    return output;
}

// Mode 2 is the one used for multiplying and 3 the one for adding. An existing plug-in of the same
// name is reused and its parameters overwritten, so each stage needs a name of its own.
Kelo::PluginOutput HdKeloExporter::makeAColorOp(const Kelo::PluginOutput& output, const KUtils::AColor& color,
                                                int mode, const std::string& name, float multA, float multB) {
    const Kelo::Plugin op = getOrCreatePlugin(name, "TexAColorOp");
    setPluginOutput(op, "color_a", output);
    setAColor(op, "color_b", color);
    setFloat(op, "mult_a", multA);
    setFloat(op, "mult_b", multB);
    setInt(op, "mode", mode);
    return defaultOutputOf(op);
}

Kelo::PluginOutput HdKeloExporter::multiplyOutputByAColor(const Kelo::PluginOutput& output,
                                                          const KUtils::AColor& color, const std::string& name) {
    const auto& c = color.color;
    // Multiplying by one changes nothing, so no stage is created. Alpha has to be one as well.
    if (near(c.r, 1) && near(c.g, 1) && near(c.b, 1) && near(color.alpha, 1)) return output;
    return makeAColorOp(output, color, 2, name, 1.0f, 1.0f);
}

Kelo::PluginOutput HdKeloExporter::addAColorToOutput(const Kelo::PluginOutput& output, const KUtils::AColor& color,
                                                     const std::string& name) {
    const auto& c = color.color;
    if (near(c.r, 0) && near(c.g, 0) && near(c.b, 0) && near(color.alpha, 0)) return output;
    return makeAColorOp(output, color, 3, name, 1.0f, 1.0f);
}

// Color and float outputs go through different plug-ins that number their modes differently, hence
// one mode for each: an offset is 3 on TexAColorOp and 2 on TexFloatOp. Other kinds pass through
// without a stage.
Kelo::PluginOutput HdKeloExporter::scalarStage(const Kelo::PluginOutput& output, float v, int colorMode,
                                               int floatMode, const std::string& name) {
    const bool color = isColorTextureOutput(output);
    if (!color && !isFloatTextureOutput(output)) return output;
    const int mode = color ? colorMode : floatMode;
    // Scaling tex by 0.5 without a given name makes tex|mode_0|500: the mode, then the value in
    // thousandths, rounded down.
    const std::string stageName =
        !name.empty() ? name
                      : HdKelo::pluginNameText(output) + "|mode_" + std::to_string(mode) + "|" +
                            std::to_string(static_cast<long long>(std::floor(v * 1000.0f)));
    if (color) {
        const Kelo::Plugin op = getOrCreatePlugin(stageName, "TexAColorOp");
        setPluginOutput(op, "color_a", output);
        setAColor(op, "color_b", KUtils::AColor{{v, v, v}, v});
        setFloat(op, "mult_a", v);
        setInt(op, "mode", mode);
        return defaultOutputOf(op);
    }
    const Kelo::Plugin op = getOrCreatePlugin(stageName, "TexFloatOp");
    setPluginOutput(op, "float_a", output);
    setFloat(op, "float_b", v);
    setInt(op, "mode", mode);
    return defaultOutputOf(op);
}

Kelo::PluginOutput HdKeloExporter::scaleOutput(const Kelo::PluginOutput& output, float factor,
                                               const std::string& name) {
    if (near(factor, 1)) return output;
    return scalarStage(output, factor, 0, 0, name);
}

Kelo::PluginOutput HdKeloExporter::offsetOutput(const Kelo::PluginOutput& output, float offset,
                                                const std::string& name) {
    if (near(offset, 0)) return output;
    return scalarStage(output, offset, 3, 2, name);
}
