/*
 * Checks how a node identifier is turned into a renderer plugin type, and how ShaderNetworkView
 * answers questions about a Hydra material network. The view tests share one fixture network whose
 * links include a duplicate and a dangling one. They ask for the terminal, then look up the node
 * feeding a given input, which comes back as a pointer with the link's details in an out
 * parameter. A null pointer means that no node feeds the input.
 */
#include "hdKelo/materials/shader_network.h"

#include <gtest/gtest.h>

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// An identifier and the plugin type expected for it; an empty type means that the identifier maps
// to no plugin.
struct NodeTypeCase {
    const char* identifier;
    const char* pluginType;
};

TEST(ShaderPluginType, IdentifiersMapByTheFirstMatchingRule) {
    // Several rows guard the order and exactness of the rules. The float3 reader must not be taken
    // for the plain float one. ND_KeloBRDFLight loses its whole ND_Kelo prefix, so ND_Kelo alone
    // leaves nothing, while other ND_ names pass unchanged. For kelo: the text after its first
    // occurrence is kept, so "custom/kelo:BRDFVRayMtl" gives BRDFVRayMtl and "kelo:a/kelo:b" gives
    // "a/kelo:b". The match is case-sensitive, so Kelo:TexChecker maps to nothing.
    const NodeTypeCase cases[] = {
        {"UsdPreviewSurface", "ND_UsdPreviewSurface_surfaceshader"},
        {"UsdPrimvarReader_float3", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_vector", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_color3", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_float2", "ND_UsdPrimvarReader_vector2"},
        {"UsdPrimvarReader_float4", "ND_UsdPrimvarReader_vector4"},
        {"UsdPrimvarReader_normal", "ND_normal_vector3"},
        {"UsdPrimvarReader_point", "ND_position_vector3"},
        {"UsdPrimvarReader_float", "ND_UsdPrimvarReader_float"},
        {"UsdPrimvarReader_string", "ND_UsdPrimvarReader_string"},
        // MaterialX's integer reader is spelt out in full.
        {"UsdPrimvarReader_int", "ND_UsdPrimvarReader_integer"},
        {"ND_KeloBRDFLight", "BRDFLight"},
        {"ND_Kelo", ""},
        {"ND_image_color3", "ND_image_color3"},
        {"ND_normalmap", "ND_normalmap"},
        {"ND_standard_surface_surfaceshader", "ND_standard_surface_surfaceshader"},
        {"kelo:TexSoftbox", "TexSoftbox"},
        {"custom/kelo:BRDFVRayMtl", "BRDFVRayMtl"},
        {"kelo:a/kelo:b", "a/kelo:b"},
        {"UsdUVTexture", ""},
        {"UsdTransform2d", ""},
        {"Kelo:TexChecker", ""},
        {"", ""},
    };
    for (const NodeTypeCase& entry : cases)
        EXPECT_EQ(pluginTypeForNode(TfToken(entry.identifier)).GetString(), entry.pluginType) << entry.identifier;
}

TEST(ShaderPluginType, StartsWithNeedsTheWholePrefix) {
    EXPECT_TRUE(startsWith("ND_image", "ND_"));
    EXPECT_TRUE(startsWith("ND_", "ND_"));
    // An empty prefix matches any text, while text shorter than the prefix, as in the "ND" case
    // below, must give false without reading past its end.
    EXPECT_TRUE(startsWith("anything", ""));
    EXPECT_FALSE(startsWith("ND", "ND_"));
    EXPECT_FALSE(startsWith("xND_", "ND_"));
}

HdMaterialNode shaderNetworkNode(const char* path, const char* identifier) {
    return HdMaterialNode{SdfPath(path), TfToken(identifier), {}};
}

// Arguments follow the data flow, from the upstream output to the downstream input. This is also
// the field order of HdMaterialRelationship, whose inputId and inputName name the upstream end.
HdMaterialRelationship shaderNetworkLink(const char* upstream, const char* output, const char* downstream,
                                         const char* input) {
    return HdMaterialRelationship{SdfPath(upstream), TfToken(output), SdfPath(downstream), TfToken(input)};
}

// A texture read through a primvar reader into a preview surface, with one
// input rewired and one link from a path that names no node.
HdMaterialNetwork shaderNetworkFixture() {
    HdMaterialNetwork network;
    // The surface has to stay last, since the view takes the last node as the terminal.
    network.nodes = {shaderNetworkNode("/mtl/st", "UsdPrimvarReader_float2"),
                     shaderNetworkNode("/mtl/tex", "UsdUVTexture"), shaderNetworkNode("/mtl/tex2", "UsdUVTexture"),
                     shaderNetworkNode("/mtl/surface", "UsdPreviewSurface")};
    // The second and third links both feed diffuseColor, and the fourth starts at /mtl/gone, which
    // is missing from the nodes above. The lookup tests rely on both oddities.
    network.relationships = {shaderNetworkLink("/mtl/st", "result", "/mtl/tex", "st"),
                             shaderNetworkLink("/mtl/tex", "rgb", "/mtl/surface", "diffuseColor"),
                             shaderNetworkLink("/mtl/tex2", "a", "/mtl/surface", "diffuseColor"),
                             shaderNetworkLink("/mtl/gone", "r", "/mtl/surface", "roughness")};
    return network;
}

TEST(ShaderNetworkView, TerminalIsTheLastNode) {
    // The network is a temporary that ends with this statement, so the checks below hold only if
    // the view does not refer back to it.
    const ShaderNetworkView view(shaderNetworkFixture());
    EXPECT_FALSE(view.isEmpty());
    EXPECT_EQ(view.terminal().path, SdfPath("/mtl/surface"));
    EXPECT_EQ(view.terminal().identifier, TfToken("UsdPreviewSurface"));
}

TEST(ShaderNetworkView, FindsTheNodeFeedingAnInput) {
    const ShaderNetworkView view(shaderNetworkFixture());
    ShaderConnection connection;
    // The node passed in is built on the spot and is not the view's own, so the lookup has to go
    // by its contents and not by its address.
    const HdMaterialNode* reader =
        view.findUpstream(shaderNetworkNode("/mtl/tex", "UsdUVTexture"), TfToken("st"), connection);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->identifier, TfToken("UsdPrimvarReader_float2"));
    EXPECT_EQ(connection.upstreamNode, SdfPath("/mtl/st"));
    EXPECT_EQ(connection.upstreamOutput, TfToken("result"));
    EXPECT_EQ(connection.downstreamNode, SdfPath("/mtl/tex"));
    EXPECT_EQ(connection.downstreamInput, TfToken("st"));
}

TEST(ShaderNetworkView, LaterLinkIntoOneInputReplacesTheEarlier) {
    const ShaderNetworkView view(shaderNetworkFixture());
    ShaderConnection connection;
    // Both /mtl/tex.rgb and /mtl/tex2.a are linked to this input. The one listed later wins, so
    // reordering the relationships would change the result.
    const HdMaterialNode* upstream = view.findUpstream(view.terminal(), TfToken("diffuseColor"), connection);
    ASSERT_NE(upstream, nullptr);
    EXPECT_EQ(upstream->path, SdfPath("/mtl/tex2"));
    EXPECT_EQ(connection.upstreamOutput, TfToken("a"));
}

TEST(ShaderNetworkView, UnconnectedOrDanglingInputsFindNothing) {
    const ShaderNetworkView view(shaderNetworkFixture());
    // Pre-filled so that a failed lookup can be seen to leave the caller's connection as it was.
    const ShaderConnection untouched{SdfPath("/keep"), TfToken("k"), SdfPath("/keep"), TfToken("k")};
    // Two ways to find nothing: roughness has a link but its source node does not exist, and
    // metallic has no link at all.
    for (const char* input : {"roughness", "metallic"}) {
        ShaderConnection connection = untouched;
        EXPECT_EQ(view.findUpstream(view.terminal(), TfToken(input), connection), nullptr) << input;
        EXPECT_EQ(connection.upstreamNode, untouched.upstreamNode) << input;
    }
    ShaderConnection connection;
    // The input st is linked on /mtl/tex but not on this path, so the input name alone must not be
    // enough for a match.
    EXPECT_EQ(view.findUpstream(shaderNetworkNode("/elsewhere", "UsdUVTexture"), TfToken("st"), connection), nullptr);
}

TEST(ShaderNetworkView, EmptyNetworkHasAnEmptyTerminal) {
    // terminal() may be called on a network without nodes; it then gives a node with an empty path
    // and identifier, so callers need no check beforehand.
    const ShaderNetworkView view(HdMaterialNetwork{});
    EXPECT_TRUE(view.isEmpty());
    EXPECT_TRUE(view.terminal().path.IsEmpty());
    EXPECT_TRUE(view.terminal().identifier.IsEmpty());
}

}  // namespace
