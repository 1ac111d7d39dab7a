#include "hdKelo/materials/shader_network.h"

#include "hdKelo/materials/shader_tokens.h"

#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

ShaderNetworkView::ShaderNetworkView(const HdMaterialNetwork& network) {
    for (const HdMaterialNode& node : network.nodes) _nodes.insert_or_assign(node.path, node);
    if (!network.nodes.empty()) _terminal = network.nodes.back();
    // A later relationship into the same input replaces an earlier one.
    for (const HdMaterialRelationship& relationship : network.relationships)
        _connections[relationship.outputId].insert_or_assign(
            relationship.outputName,
            ShaderConnection{relationship.inputId, relationship.inputName, relationship.outputId,
                             relationship.outputName});
}

const HdMaterialNode* ShaderNetworkView::findUpstream(const HdMaterialNode& node, const TfToken& input,
                                                      ShaderConnection& connection) const {
    const auto inputs = _connections.find(node.path);
    if (inputs == _connections.end()) return nullptr;
    const auto found = inputs->second.find(input);
    if (found == inputs->second.end()) return nullptr;
    const auto upstream = _nodes.find(found->second.upstreamNode);
    if (upstream == _nodes.end()) return nullptr;
    connection = found->second;
    return &upstream->second;
}

bool startsWith(const std::string& text, const char* prefix) {
    return std::string_view(text).starts_with(prefix);
}

namespace {

// Primvar readers of a type MaterialX names differently from the preview
// node's suffix; the rest take "ND_" in front of their own identifier.
TfToken shaderNetworkPrimvarReaderType(const TfToken& identifier) {
    const auto& preview = previewNodeTokens();
    const auto& mtlx = mtlxNodeTable();
    if (identifier == preview.UsdPrimvarReader_float3 || identifier == preview.UsdPrimvarReader_vector ||
        identifier == preview.UsdPrimvarReader_color3)
        return mtlx.ND_UsdPrimvarReader_vector3;
    if (identifier == preview.UsdPrimvarReader_float2) return mtlx.ND_UsdPrimvarReader_vector2;
    if (identifier == preview.UsdPrimvarReader_float4) return mtlx.ND_UsdPrimvarReader_vector4;
    if (identifier == preview.UsdPrimvarReader_normal) return mtlx.ND_normal_vector3;
    if (identifier == preview.UsdPrimvarReader_point) return mtlx.ND_position_vector3;
    // MaterialX spells the integer reader out in full; "ND_UsdPrimvarReader_int"
    // names no node definition, so the node would be lost.
    static const TfToken intReader("UsdPrimvarReader_int");
    static const TfToken integerReaderType("ND_UsdPrimvarReader_integer");
    if (identifier == intReader) return integerReaderType;
    return TfToken(mtlx.prefixND.GetString() + identifier.GetString());
}

}  // namespace

TfToken pluginTypeForNode(const TfToken& identifier) {
    const auto& preview = previewNodeTokens();
    const auto& mtlx = mtlxNodeTable();
    if (identifier == preview.UsdPreviewSurface) return mtlx.ND_UsdPreviewSurface_surfaceshader;
    const std::string& text = identifier.GetString();
    if (startsWith(text, preview.UsdPrimvarReader.GetText())) return shaderNetworkPrimvarReaderType(identifier);
    // The native prefix is the longer one and must be tried first.
    if (startsWith(text, mtlx.prefixNDKelo.GetText())) return TfToken(text.substr(mtlx.prefixNDKelo.size()));
    if (startsWith(text, mtlx.prefixND.GetText())) return identifier;
    static constexpr std::string_view keloNamespace = "kelo:";
    if (const auto at = text.find(keloNamespace); at != std::string::npos)
        return TfToken(text.substr(at + keloNamespace.size()));
    return {};
}
