/*
 * Exports the layers of a layered BRDF and the bump input of a BRDF. Layers and weights are
 * gathered in two lists of equal length, matched by index, and written together at the end. The
 * bump export may put a normal-bump helper in front of the map; it then also replaces the
 * material's bump type and reports it as handled, so that the authored type is not copied over it.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Bump types whose map is decoded as a normal map by a normal-bump helper,
// and the type the material then reads it with.
constexpr int kExplicitNormalBump = 6;

bool isNormalMapBumpType(int type) { return (type >= 1 && type <= 4) || type == kExplicitNormalBump; }

}  // namespace

void HdKeloShaderExporter::exportLayeredBrdf(const Kelo::Plugin& plugin, const ShaderNetworkView& view,
                                             const HdMaterialNode& node) {
    int count = 0;
    if (!readCount(node, brdfsCountToken(), count)) return;
    Kelo::KUtils::ValueRefList brdfs;
    Kelo::KUtils::ValueRefList weights;
    brdfs.allocate(count);
    weights.allocate(count);
    const std::string layeredName = pluginNameOf(plugin);
    for (int i = 0; i < count; ++i) {
        // Inputs are numbered from 1, lists and helper names from 0: the first pass reads
        // "brdfs_1" and "weights_1" and may create "|weight_0".
        const std::string layer = std::to_string(i + 1);
        const Kelo::PluginOutput brdf = exportInput(view, node, TfToken("brdfs_" + layer), 0);
        if (!brdf.handle) {
            // A missing layer is the shared clay BRDF, with no weight.
            if (const Kelo::Plugin clay = _exporter.findPlugin("|data|brdf|clay"); clay.handle)
                pluginOutputToValue(brdfs[i], outputOfPlugin(clay));
            continue;
        }
        pluginOutputToValue(brdfs[i], brdf);

        const TfToken weightName("weights_" + layer);
        Kelo::Plugin weight;
        float constant = 0.0f;
        const VtValue* authored = nodeParameter(node, weightName);
        // A connected texture wins over an authored constant, and a layer with neither gets white,
        // which is full weight. A constant of 0.3 fills all four channels, alpha included.
        if (const Kelo::PluginOutput texture = exportInput(view, node, weightName, 0); texture.handle) {
            weight = wrapAsTexAColor(_exporter, plugin, "weight", i, texture);
        } else if (authored && vtValueToFloat(*authored, constant, 0, HdKelo::kConvertAny)) {
            weight = _exporter.getOrCreatePlugin(layeredName + "|weight_" + std::to_string(i), "TexAColor");
            _exporter.setAColor(weight, "texture", KUtils::AColor{{constant, constant, constant}, constant});
        } else {
            weight = sharedWhiteTexture(_exporter, "|data|tex|default_weight");
        }
        pluginOutputToValue(weights[i], outputOfPlugin(weight));
    }
    _exporter.setValueList(plugin, "brdfs", brdfs);
    _exporter.setValueList(plugin, "weights", weights);
}

void HdKeloShaderExporter::exportBrdfBump(const Kelo::Plugin& plugin, const ShaderNetworkView& view,
                                          const HdMaterialNode& node, HdKeloStringSet& handled) {
    const auto& params = shaderParamTokens();
    // The map counts as handled even when nothing is connected to it.
    handled.insert(params.bumpMap.GetString());
    Kelo::PluginOutput bump = exportInput(view, node, params.bumpMap, 0);
    if (!bump.handle) return;
    int type = 0;
    const VtValue* authoredType = nodeParameter(node, params.bumpType);
    // A map that already comes from a TexNormalBump is not wrapped a second time. Other types,
    // such as 0 or 5, connect the map directly and leave the authored type alone.
    if (authoredType && vtValueToInt(*authoredType, type, 0, HdKelo::kConvertAny) && isNormalMapBumpType(type) &&
        pluginTypeOf(bump) != "TexNormalBump") {
        const Kelo::PluginOutput converted = applyNormalBump(_exporter, bump, type);
        // The type changes only if the helper really took the map's place, which shows in a
        // different handle or output. A map of type 2 is then read by the material as type 6,
        // since the helper has done the decoding.
        if (converted.handle != bump.handle || converted.output != bump.output) {
            _exporter.setInt(plugin, params.bumpType.GetText(), kExplicitNormalBump);
            handled.insert(params.bumpType.GetString());
            bump = converted;
        }
    }
    _exporter.setPluginOutput(plugin, params.bumpMap.GetText(), bump);
}
