#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The blend mode and opacity of a layer whose node authors none: a normal
// blend at full opacity.
constexpr int kMaterialListsNormalBlend = 0;
constexpr float kMaterialListsFullOpacity = 1.0f;

// How one of the two id-keyed list nodes reads: its count parameter, the
// stem of its numbered inputs and the list those inputs fill.
struct IdKeyedListNames {
    const char* countName;
    const char* inputStem;
    const char* listName;
};

std::string numberedInput(const char* stem, int i) { return std::string(stem) + "_" + std::to_string(i + 1); }

// Reads the entry count of an id-keyed list: the count parameter, else the
// length of "ids_list"; false (reported) when neither gives one.
bool idKeyedCount(HdKeloShaderExporter& shaderExporter, const HdMaterialNode& node, const IdKeyedListNames& names,
                  const std::vector<int>& ids, int& count) {
    count = 0;
    shaderExporter.readCount(node, TfToken(names.countName), count);
    if (count == 0) count = std::min(static_cast<int>(ids.size()), HdKeloShaderExporter::kMaxNodeCount);
    if (count != 0) return true;
    if (KUtils::ProgressCallback* sink = shaderExporter.exporter().logSink)
        sink->messageLevel9998("%s: %s or ids_list must present!", shaderExporter.materialPath().GetText(),
                               names.countName);
    return false;
}

// Fills an id-keyed list from its numbered inputs; `entryOf` turns a
// connected input's output into its entry, `fallback` stands for an
// unconnected one. An id below 0 or past "ids_list" is the entry's index.
template <class EntryOf>
void exportIdKeyedList(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                       const ShaderNetworkView& view, const HdMaterialNode& node, const IdKeyedListNames& names,
                       const char* fallback, const EntryOf& entryOf) {
    std::vector<int> ids;
    readNodeInts(node, TfToken("ids_list"), ids);
    int count = 0;
    if (!idKeyedCount(shaderExporter, node, names, ids, count)) return;

    HdKeloExporter& exporter = shaderExporter.exporter();
    const Kelo::Plugin fallbackPlugin = exporter.findPlugin(fallback);
    Kelo::KUtils::ValueRefList entries;
    Kelo::KUtils::IntRefList entryIds;
    if (count > 0) {
        entries.allocate(count);
        entryIds.allocate(count);
    }
    for (int i = 0; i < count; ++i) {
        const Kelo::PluginOutput source =
            shaderExporter.exportInput(view, node, TfToken(numberedInput(names.inputStem, i)), 0);
        pluginOutputToValue(entries[i], source.handle ? outputOfPlugin(entryOf(source, i)) : outputOfPlugin(fallbackPlugin));
        const auto at = static_cast<std::size_t>(i);
        entryIds[i] = at < ids.size() && ids[at] >= 0 ? ids[at] : i;
    }
    exporter.setValueList(plugin, names.listName, entries);
    exporter.setIntList(plugin, "ids_list", entryIds);
}

// The "textures" entries of a layered texture: each connected input as a
// colour texture of the slot, "|data|tex|clay" for one not connected.
Kelo::KUtils::ValueRefList layeredTextureEntries(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                                 const ShaderNetworkView& view, const HdMaterialNode& node,
                                                 int count) {
    HdKeloExporter& exporter = shaderExporter.exporter();
    const Kelo::Plugin clay = exporter.findPlugin("|data|tex|clay");
    Kelo::KUtils::ValueRefList textures;
    if (count > 0) textures.allocate(count);
    for (int i = 0; i < count; ++i) {
        const Kelo::PluginOutput source = shaderExporter.exportInput(view, node, TfToken(numberedInput("textures", i)), 0);
        pluginOutputToValue(textures[i],
                            outputOfPlugin(source.handle ? wrapAsTexAColor(exporter, plugin, "texture", i, source) : clay));
    }
    return textures;
}

// A list of `count` copies of `value`, replaced by the node's own array of
// that name when it authors one.
template <class T, class Read>
::KUtils::SharedArray<T> layerValues(const HdMaterialNode& node, const char* name, int count, T value,
                                     const Read& read) {
    std::vector<T> values;
    if (!read(node, TfToken(name), values)) values.assign(static_cast<std::size_t>(std::max(count, 0)), value);
    return sharedListOf(values);
}

}  // namespace

HdKeloStringSet exportMtlMulti(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                               const ShaderNetworkView& view, const HdMaterialNode& node) {
    exportIdKeyedList(shaderExporter, plugin, view, node, {"mtls_list_count", "mtls_list", "mtls_list"},
                      "|data|mtl|clay", [&](const Kelo::PluginOutput& source, int) {
                          return shaderExporter.wrapAsMaterial(shaderExporter.materialPath(), source);
                      });
    return {"mtls_list", "ids_list"};
}

HdKeloStringSet exportTexMulti(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                               const ShaderNetworkView& view, const HdMaterialNode& node) {
    exportIdKeyedList(shaderExporter, plugin, view, node, {"textures_list_count", "textures_list", "textures_list"},
                      "|data|tex|clay", [&](const Kelo::PluginOutput& source, int i) {
                          return wrapAsTexAColor(shaderExporter.exporter(), plugin, "texture", i, source);
                      });
    return {"textures_list", "ids_list"};
}

HdKeloStringSet exportLayeredTextures(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                      const ShaderNetworkView& view, const HdMaterialNode& node) {
    int count = 0;
    if (!shaderExporter.readCount(node, TfToken("textures_count"), count)) return {};
    const Kelo::KUtils::IntRefList blendModes =
        layerValues<std::int32_t>(node, "blend_modes", count, kMaterialListsNormalBlend, readNodeInts);
    HdKeloExporter& exporter = shaderExporter.exporter();
    exporter.setValueList(plugin, "textures", layeredTextureEntries(shaderExporter, plugin, view, node, count));
    exporter.setIntList(plugin, "blend_modes", blendModes);
    return {"textures", "blend_modes"};
}

HdKeloStringSet exportTexLayeredMax(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                    const ShaderNetworkView& view, const HdMaterialNode& node) {
    int count = 0;
    if (!shaderExporter.readCount(node, TfToken("textures_count"), count)) return {};
    const Kelo::KUtils::IntRefList blendModes =
        layerValues<std::int32_t>(node, "blend_modes", count, kMaterialListsNormalBlend, readNodeInts);
    const Kelo::KUtils::FloatRefList opacities =
        layerValues<float>(node, "opacities", count, kMaterialListsFullOpacity, readNodeFloats);

    HdKeloExporter& exporter = shaderExporter.exporter();
    const Kelo::KUtils::ValueRefList textures = layeredTextureEntries(shaderExporter, plugin, view, node, count);
    Kelo::KUtils::ValueRefList masks;
    if (count > 0) masks.allocate(count);
    for (int i = 0; i < count; ++i) {
        const Kelo::PluginOutput source = shaderExporter.exportInput(view, node, TfToken(numberedInput("masks", i)), 0);
        const Kelo::Plugin mask = source.handle ? wrapAsTexAColor(exporter, plugin, "mask", i, source)
                                                : sharedWhiteTexture(exporter, "|data|tex|default_mask");
        pluginOutputToValue(masks[i], outputOfPlugin(mask));
    }
    exporter.setValueList(plugin, "textures", textures);
    exporter.setValueList(plugin, "masks", masks);
    exporter.setIntList(plugin, "blend_modes", blendModes);
    exporter.setFloatList(plugin, "opacities", opacities);
    return {"textures", "masks", "blend_modes", "opacities"};
}
