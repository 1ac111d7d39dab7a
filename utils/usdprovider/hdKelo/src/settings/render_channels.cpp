/*
 * Builds extra texture channels from the texture outputs recorded in the exporter under an AOV
 * name. exportAovBindChannel goes from the recorded materials to the prims using them, groups the
 * outputs by object pattern and lets a pattern texture choose among the groups.
 * exportExtraTexChannel looks at no objects and feeds one texture to the whole channel. Both merge
 * several outputs through combineTextureOutputs and return the channel to the caller, which can
 * set more parameters on it.
 */
#include "hdKelo/settings/render_channels.h"

#include "hdKelo/materials/bindable_material.h"
#include "hdKelo/exporter/exporter.h"

#include <map>
#include <unordered_set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

Kelo::Value channelPluginValue(const Kelo::PluginOutput& output) {
    Kelo::Value value;
    value.setObjectId(output.handle,
                      output.output.empty() ? KUtils::CharString() : KUtils::CharString(output.output.c_str()));
    return value;
}

// The object's pattern: the second scene name ("scene" + prim path) without
// "scene/"; empty when the node has no such entry.
std::string channelObjectPattern(const Kelo::Plugin& node) {
    if (!node.renderer) return {};
    const auto names = node.renderer->getParamValue(node.handle, "scene_name").getStringList();
    if (names.count() < 2 || !names[1].ptr()) return {};
    const std::string second = names[1].ptr();
    // Six is the length of "scene/": "scene/World/ball" gives "World/ball", and a name with
    // nothing after the slash gives an empty pattern.
    return second.size() > 6 ? second.substr(6) : std::string();
}

Kelo::PluginOutput asTexture(const Kelo::Plugin& plugin) {
    Kelo::PluginOutput output;
    static_cast<Kelo::Plugin&>(output) = plugin;
    return output;
}

}  // namespace

// A single output is passed through; otherwise a blend named after name is fetched or created.
// Callers pass a different name for each set, since the same name would lead back to the same
// blend.
Kelo::PluginOutput combineTextureOutputs(HdKeloExporter& exporter, const HdKeloOutputSet& outputs,
                                         const std::string& name) {
    if (outputs.size() == 1) {
        // The output keeps its name: a texture's default output is not the one bound.
        Kelo::PluginOutput only = *outputs.begin();
        only.flag = 0;
        return only;
    }
    const Kelo::Plugin blend = exporter.getOrCreatePlugin(name + "|tex_blend", "TexLayeredMax");
    std::vector<Kelo::Value> textures;
    for (const Kelo::PluginOutput& output : outputs) textures.push_back(channelPluginValue(output));
    exporter.setParam(blend, "textures", textures);
    // One mode per texture keeps the two lists equally long: three outputs give {2, 2, 2}.
    exporter.setIntVector(blend, "blend_modes", std::vector<int>(outputs.size(), 2));
    return asTexture(blend);
}

Kelo::Plugin exportAovBindChannel(HdKeloExporter& exporter, const std::string& pluginName,
                                  const std::string& channelName, const std::string& bindName) {
    // A copy: registrations made meanwhile do not disturb the walk.
    const HdKeloAovBindRecord record = exporter.aovBinds(bindName);
    std::vector<Kelo::Value> objects;
    std::unordered_set<::Plugin*> seenNodes;
    // Sorted by pattern, so the ids given out below follow the names and not the order of the
    // materials. Objects that share a pattern have their outputs merged.
    std::map<std::string, HdKeloOutputSet> patterns;
    for (const auto& [material, outputs] : record.outputs) {
        const auto* users = dynamic_cast<const BindableMaterial*>(material);
        if (!users) continue;
        for (const SdfPath& path : users->materialUsers()) {
            HdKeloGeometryInterface* geometry = exporter.findGeometry(path);
            if (!geometry) continue;
            const Kelo::Plugin node = geometry->getExportState().nodeHandle;
            // A prim using several bound materials gives the first one's outputs.
            if (!node.handle || !seenNodes.insert(node.handle).second) continue;
            // An object without a pattern is still listed here, though it adds nothing to the
            // choice of texture.
            objects.push_back(channelPluginValue(asTexture(node)));
            if (const std::string pattern = channelObjectPattern(node); !pattern.empty())
                patterns[pattern].insert(outputs.begin(), outputs.end());
        }
    }
    Kelo::PluginOutput texture;
    // With one pattern there is nothing to choose between, so its texture is bound directly; the
    // object list set on the channel does the restricting.
    if (patterns.size() == 1) {
        texture = combineTextureOutputs(exporter, patterns.begin()->second, channelName);
    } else if (patterns.size() > 1) {
        std::vector<Kelo::Value> textures;
        std::vector<std::string> names;
        std::vector<int> ids;
        for (const auto& [pattern, outputs] : patterns) {
            // The three lists grow in step: patterns "World/a" and "World/b" get ids 0 and 1, and
            // the id also keeps the names of their blends apart.
            const int id = static_cast<int>(ids.size());
            textures.push_back(channelPluginValue(
                combineTextureOutputs(exporter, outputs, pluginName + "|texture|" + std::to_string(id))));
            names.push_back(pattern);
            ids.push_back(id);
        }
        const Kelo::Plugin patternId = exporter.getOrCreatePlugin(pluginName + "|pattern_id", "TexPatternID");
        exporter.setBool(patternId, "use_scene_name", true);
        exporter.setStringVector(patternId, "patterns", names);
        const Kelo::Plugin multi = exporter.getOrCreatePlugin(pluginName + "|multi_id", "TexMulti");
        exporter.setInt(multi, "mode", 30);
        exporter.setPlugin(multi, "id_gen_tex", patternId);
        exporter.setParam(multi, "textures_list", textures);
        exporter.setIntVector(multi, "ids_list", ids);
        texture = asTexture(multi);
    }
    const Kelo::Plugin channel = exporter.getOrCreatePlugin(pluginName, "RenderChannelExtraTex");
    exporter.setString(channel, "name", channelName);
    // When no object yields a pattern the handle is null; the channel is still created, but
    // without a texture.
    if (texture.handle) exporter.setPluginOutput(channel, "texmap", texture);
    exporter.setBool(channel, "force_32_bit_output", record.use32Bit);
    exporter.setBool(channel, "force_lossless_compression", record.lossless);
    exporter.setParam(channel, "exclude_list", objects);
    // Reverses the meaning of the list above: the objects in it are the ones the channel covers.
    exporter.setBool(channel, "exclude_list_as_inclusive_set", true);
    return channel;
}

// With nothing recorded under aovName the channel is still returned, only with no texmap set.
Kelo::Plugin exportExtraTexChannel(HdKeloExporter& exporter, const std::string& pluginName,
                                   const std::string& channelName, const std::string& aovName) {
    const HdKeloOutputSet outputs = exporter.aovExtraTextures(aovName);
    const Kelo::Plugin channel = exporter.getOrCreatePlugin(pluginName, "RenderChannelExtraTex");
    exporter.setString(channel, "name", channelName);
    if (!outputs.empty())
        exporter.setPluginOutput(channel, "texmap",
                                 combineTextureOutputs(exporter, outputs, pluginName + "|" + aovName + "|extratex"));
    return channel;
}
