/*
 * Holds the helpers that node writers share: reading typed arrays from nodes, naming plug-ins and
 * their types, choosing which output a connection reads, and putting adapter plug-ins between a
 * source and its target. They keep no state of their own; what they make goes through the
 * exporter. Adapters are requested by a name built from the owner or source plug-in, so repeating
 * an export asks for the same adapter again. An empty handle means "nothing connected", and the
 * wrappers for bumps and materials pass it through.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"

#include "pxr/base/tf/pathUtils.h"

#include <kutils/plugin_api/plugin_desc.h>

#include <array>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Type flag bits of BRDFs and materials, and of the texture kinds.
constexpr std::uint64_t kWriterBrdfFlag = 0x02;
constexpr std::uint64_t kWriterMaterialFlag = 0x20;
// Covers bits 9 to 14; one of them is enough to count as a texture.
constexpr std::uint64_t kWriterTextureFlags = 0x7E00;

}  // namespace

// Replaces `out` on success and leaves it alone on failure, so a caller's default survives. Only
// float and double arrays are accepted; a single float or an array of ints returns false.
bool readNodeFloats(const HdMaterialNode& node, const TfToken& name, std::vector<float>& out) {
    const VtValue* value = nodeParameter(node, name);
    if (!value) return false;
    if (value->IsHolding<VtArray<float>>()) {
        const auto& array = value->UncheckedGet<VtArray<float>>();
        out.assign(array.begin(), array.end());
        return true;
    }
    if (!value->IsHolding<VtArray<double>>()) return false;
    out.clear();
    for (const double v : value->UncheckedGet<VtArray<double>>()) out.push_back(static_cast<float>(v));
    return true;
}

// Stricter than the float reader: nothing but an int array is taken, and `out` is untouched
// otherwise.
bool readNodeInts(const HdMaterialNode& node, const TfToken& name, std::vector<int>& out) {
    const VtValue* value = nodeParameter(node, name);
    if (!value || !value->IsHolding<VtArray<int>>()) return false;
    const auto& array = value->UncheckedGet<VtArray<int>>();
    out.assign(array.begin(), array.end());
    return true;
}

std::string pluginNameOf(const Kelo::Plugin& plugin) {
    // Both the handle and the name it returns can be null, and building a std::string from a null
    // pointer is undefined, hence the empty string.
    const char* name = plugin.handle ? plugin.handle->getPluginName() : nullptr;
    return name ? name : "";
}

std::string pluginTypeOf(const Kelo::Plugin& plugin) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    return meta ? meta->typeName() : "";
}

// Takes the plug-in part only. Given a PluginOutput, it drops that object's output name unless a
// new one is passed, which callers use to go back from a named output to the plug-in itself.
Kelo::PluginOutput outputOfPlugin(const Kelo::Plugin& plugin, std::string output) {
    Kelo::PluginOutput result;
    // Assigning through the base class copies the plug-in's fields and leaves `output` to be set
    // below.
    static_cast<Kelo::Plugin&>(result) = plugin;
    result.flag = 0;
    result.output = std::move(output);
    return result;
}

bool isTexturePlugin(const Kelo::Plugin& plugin) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    if (!meta) return false;
    // The flags decide first. The name test catches textures that carry none of the flags, so a
    // type such as "TexAColor" passes either way.
    if (meta->flags() & kWriterTextureFlags) return true;
    return std::string_view(meta->typeName()).starts_with("Tex");
}

// Chooses what a connection reads from its source. Anything but a texture is referred to as a
// whole; a texture may give a single channel, a named output, or itself.
Kelo::PluginOutput resolveTextureOutput(HdKeloExporter& exporter, const Kelo::PluginOutput& source,
                                        const ShaderConnection& connection) {
    if (!source.handle) return {};
    if (!isTexturePlugin(source)) return outputOfPlugin(source);
    const auto& components = componentTokens();
    const std::array<TfToken, 4> channels{components.r, components.g, components.b, components.a};
    // Channels follow the order r, g, b, a, so a connection to the g output asks for channel 1.
    // This comes before the named outputs, so a component name is always served by a channel
    // texture.
    for (int channel = 0; channel < static_cast<int>(channels.size()); ++channel)
        if (connection.upstreamOutput == channels[static_cast<std::size_t>(channel)])
            return makeChannelTexture(exporter, outputOfPlugin(source), channel);
    const std::string& output = connection.upstreamOutput.GetString();
    // The name is used only if the plug-in has such an output; an unknown one falls back to the
    // plug-in as a whole.
    if (!output.empty() && hasOutputParameter(source, output)) return outputOfPlugin(source, output);
    return outputOfPlugin(source);
}

HdKeloStringSet exportFileParam(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                const HdMaterialNode& node, const TfToken& parameter, const std::string& name) {
    HdKeloExporter& exporter = shaderExporter.exporter();
    std::string path;
    if (const VtValue* value = nodeParameter(node, parameter)) vtValueToString(*value, path, 0, HdKelo::kConvertAny);
    // Uses the path as authored, before it is normalised, and adds the primvars it refers to to
    // the prim's attribute names.
    if (!path.empty()) collectPathPrimvars(path, shaderExporter.settings().userAttributeNames);
    // An empty path is written unchanged, because TfNormPath turns it into ".", which would name
    // the current directory.
    exporter.setStringStr(plugin, name, path.empty() ? path : TfNormPath(path));
    if (isMaterialXNode(node.identifier)) {
        std::string colorSpace;
        if (const VtValue* value = nodeParameter(node, TfToken("colorSpace:" + parameter.GetString())))
            vtValueToString(*value, colorSpace, 0, HdKelo::kConvertAny);
        // For a parameter "file" this sets "file__colorspace__". It is written even when no colour
        // space is authored, which clears a value from an earlier export.
        exporter.setStringStr(plugin, name + "__colorspace__", colorSpace);
    }
    return HdKeloHandledParams.fileParams;
}

// Reads "<name>_count" and then "<name>_1" up to that count. No count, or a count of 0, is a
// success that writes nothing.
bool exportCountedList(HdKeloShaderExporter& shaderExporter, const ShaderNetworkView& view,
                       const HdMaterialNode& node, const Kelo::Plugin& plugin, const std::string& name) {
    int count = 0;
    if (!shaderExporter.readCount(node, TfToken(name + "_count"), count) || count == 0) return true;
    Kelo::KUtils::ValueRefList list;
    list.allocate(count);
    for (int i = 1; i <= count; ++i) {
        const Kelo::PluginOutput entry =
            shaderExporter.exportInput(view, node, TfToken(name + "_" + std::to_string(i)), 0);
        // One unconnected entry fails the whole list. The plug-in's parameter is written only
        // after the loop, so it keeps its former value in that case.
        if (!entry.handle) return false;
        pluginOutputToValue(list[i - 1], outputOfPlugin(entry));
    }
    shaderExporter.exporter().setValueListStr(plugin, name, list);
    return true;
}

Kelo::PluginOutput adaptMaterialSlotInput(HdKeloShaderExporter& shaderExporter, const SdfPath& materialPath,
                                          const Kelo::Plugin& target, const std::string& name,
                                          const Kelo::PluginOutput& source) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(source);
    // True for a BRDF that is not yet a material: flags 0x02 qualify, 0x22 do not, and neither
    // does a source without meta data.
    const bool brdf = meta && (meta->flags() & kWriterBrdfFlag) && !(meta->flags() & kWriterMaterialFlag);
    if (!brdf) return source;
    const auto& slots = HdKeloMaterialInputParams();
    const auto found = slots.find(pluginTypeOf(target));
    // Wraps only where the table lists this input for the target's type; other inputs take the
    // BRDF directly.
    if (found == slots.end() || !found->second.contains(name)) return source;
    return outputOfPlugin(shaderExporter.wrapAsMaterial(materialPath, source));
}

Kelo::Plugin wrapAsTexAColor(HdKeloExporter& exporter, const Kelo::Plugin& owner, const std::string& slot,
                             int index, const Kelo::PluginOutput& source) {
    // A source that is already a TexAColor is used directly, without a second wrapper. As the
    // result is a Plugin, the source's output name is not carried over.
    if (pluginTypeOf(source) == "TexAColor") return source;
    // An owner called "ramp" with slot "ramp_tex" and index 0 gives "ramp|ramp_tex_0", so
    // different slots and indices of one owner never share a wrapper.
    const Kelo::Plugin color = exporter.getOrCreatePlugin(
        pluginNameOf(owner) + "|" + slot + "_" + std::to_string(index), "TexAColor");
    exporter.setPluginOutput(color, "texture", exporter.makeColorOutput(source));
    return color;
}

// Callers that pass the same name ask for the same plug-in; the colour is simply written again.
Kelo::Plugin sharedWhiteTexture(HdKeloExporter& exporter, const std::string& name) {
    const Kelo::Plugin white = exporter.getOrCreatePlugin(name, "TexAColor");
    exporter.setAColor(white, "texture", KUtils::AColor{{1.0f, 1.0f, 1.0f}, 1.0f});
    return white;
}

Kelo::PluginOutput applyNormalBump(HdKeloExporter& exporter, const Kelo::PluginOutput& source, int mapType) {
    const std::string type = pluginTypeOf(source);
    // A tri-planar texture projects its own three textures; it is bumped as it is.
    if (!source.handle || type == "TexNormalBump" || type == "TexTriPlanar") return source;
    return wrapInNormalBump(exporter, source, mapType);
}

Kelo::PluginOutput wrapInNormalBump(HdKeloExporter& exporter, const Kelo::PluginOutput& source, int mapType) {
    // Tested here again because this can be called without applyNormalBump; unlike that one, it
    // does wrap a tri-planar texture.
    if (!source.handle || pluginTypeOf(source) == "TexNormalBump") return source;
    // The map type is part of the name, so one source bumped with two map types gets two plug-ins
    // and neither overwrites the other's "map_type".
    const Kelo::Plugin bump = exporter.getOrCreatePlugin(
        pluginNameOf(source) + "|" + std::to_string(mapType) + "|normal_bump", "TexNormalBump");
    exporter.setInt(bump, "map_type", mapType);
    exporter.setPluginOutput(bump, "bump_tex_color", source);
    // The source's own UVW generator is not looked up, so "normal_uvwgen"
    // keeps the plug-in's default.
    return outputOfPlugin(bump);
}

// Without an output name the value gets a default CharString, which refers to the plug-in as a
// whole.
void pluginOutputToValue(Kelo::Value& value, const Kelo::PluginOutput& output) {
    value.setObjectId(output.handle, output.output.empty() ? KUtils::CharString() : KUtils::CharString(output.output.c_str()));
}
