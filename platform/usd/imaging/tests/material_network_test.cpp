/*
 * Shader graphs authored on in-memory stages are turned into Hydra material networks, and the
 * tests compare node order, links, parameters and terminals with what was authored. Three tests
 * call the network builder directly on a terminal prim, which leaves out the choice among a
 * material's outputs. The other two go through an imaging delegate with a render index, where the
 * renderer's context picks the output and where edits and the bound on copied nodes take effect.
 * There a stage has to be populated before resources are asked for, and an edit has to be applied
 * before the next sync.
 */
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "pxr/usdImaging/usdImaging/materialParamUtils.h"
#include "recording_render_delegate.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

// A render delegate reading the "kelo" render context first.
class ContextRenderDelegate final : public RecordingRenderDelegate {
public:
    // The stage of the sprim test holds prims of both listed types, a material and a rect light.
    explicit ContextRenderDelegate(Journal& journal)
        : RecordingRenderDelegate(journal, {}, {HdPrimTypeTokens->material, HdPrimTypeTokens->rectLight}) {}
    // The order of this list is the order of preference. With "kelo" in it, a material's
    // outputs:kelo:surface wins over its plain outputs:surface, which stays the fallback for
    // materials that author nothing for "kelo".
    TfTokenVector GetMaterialRenderContexts() const override { return {TfToken("kelo")}; }
};

// Member order matters here. Each member is built from the one before it, so the journal has to
// come first and the delegate last. Destruction runs in reverse, so the imaging delegate goes
// while its index still exists, and the index goes before the render delegate it points to.
struct NetworkImaging {
    Journal journal;
    ContextRenderDelegate renderDelegate{journal};
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    // With the absolute root as delegate id, paths in the index equal paths on the stage. The
    // tests can therefore use "/Looks/Red" for the stage, the delegate and the journal alike.
    UsdImagingDelegate delegate{index.get(), SdfPath::AbsoluteRootPath()};
};

// Keeps the order of network.nodes, so comparing the result checks the order of the nodes as well
// as which ones are there.
std::vector<std::string> NodePaths(const HdMaterialNetwork& network) {
    std::vector<std::string> paths;
    for (const HdMaterialNode& node : network.nodes) paths.push_back(node.path.GetString());
    return paths;
}

// "upstream.output -> downstream.input" for each connection.
std::vector<std::string> Links(const HdMaterialNetwork& network) {
    std::vector<std::string> links;
    // In a relationship the "input" side is the upstream node and its output, and the "output"
    // side is the downstream node and its input. A texture feeding a surface thus has the texture
    // as inputId and the surface as outputId.
    for (const HdMaterialRelationship& r : network.relationships)
        links.push_back(r.inputId.GetString() + "." + r.inputName.GetString() + " -> " + r.outputId.GetString() + "." +
                        r.outputName.GetString());
    return links;
}

// A red material: a preview surface whose colour comes from a texture
// through a node graph, and a surface of its own for the "kelo" context.
UsdStageRefPtr MakeLooksStage() {
    const auto stage = UsdStage::CreateInMemory();
    const UsdShadeMaterial red = UsdShadeMaterial::Define(stage, SdfPath("/Looks/Red"));
    const UsdShadeShader surface = UsdShadeShader::Define(stage, SdfPath("/Looks/Red/Surface"));
    surface.SetShaderId(TfToken("UsdPreviewSurface"));
    surface.CreateInput(TfToken("roughness"), SdfValueTypeNames->Float).Set(0.25f);
    // A node graph has no shader id and computes nothing itself. Its rgb output passes on the
    // texture's, so a network has to look through it to the shader behind.
    const UsdShadeNodeGraph graph = UsdShadeNodeGraph::Define(stage, SdfPath("/Looks/Red/Graph"));
    const UsdShadeShader texture = UsdShadeShader::Define(stage, SdfPath("/Looks/Red/Graph/Texture"));
    texture.SetShaderId(TfToken("UsdUVTexture"));
    texture.CreateInput(TfToken("file"), SdfValueTypeNames->Asset).Set(SdfAssetPath("red.png"));
    graph.CreateOutput(TfToken("rgb"), SdfValueTypeNames->Color3f)
        .ConnectToSource(texture.CreateOutput(TfToken("rgb"), SdfValueTypeNames->Color3f));
    // Connects to the graph's output and not to the texture, so that resolving the source takes
    // two hops: the surface input to the graph, then the graph to the texture.
    surface.CreateInput(TfToken("diffuseColor"), SdfValueTypeNames->Color3f)
        .ConnectToSource(graph.GetOutput(TfToken("rgb")));
    // An output without a context is the universal one, read when none of the renderer's contexts
    // has an output of its own.
    red.CreateSurfaceOutput().ConnectToSource(surface.CreateOutput(TfToken("surface"), SdfValueTypeNames->Token));

    const UsdShadeShader own = UsdShadeShader::Define(stage, SdfPath("/Looks/Red/KeloSurface"));
    own.SetShaderId(TfToken("KeloBRDF"));
    // Authors outputs:kelo:surface beside the universal output. The two lead to separate shaders,
    // so the node paths of a network tell which output was followed.
    red.CreateSurfaceOutput(TfToken("kelo"))
        .ConnectToSource(own.CreateOutput(TfToken("surface"), SdfValueTypeNames->Token));
    return stage;
}

}  // namespace

TEST(UsdImagingMaterialNetwork, UpstreamShadersComeBeforeTheNodesTheyFeedThroughNodeGraphs) {
    const auto stage = MakeLooksStage();
    HdMaterialNetworkMap networks;
    // Starts at the preview surface and not at the material, so the "kelo" output plays no part.
    // The empty lists are the shader source types and the render contexts, and 0.0 is the time at
    // which inputs are read.
    UsdImagingBuildHdMaterialNetworkFromTerminal(stage->GetPrimAtPath(SdfPath("/Looks/Red/Surface")),
                                                 HdMaterialTerminalTokens->surface, {}, {}, &networks, 0.0);
    ASSERT_EQ(networks.map.size(), 1u);
    const HdMaterialNetwork& surface = networks.map.at(HdMaterialTerminalTokens->surface);
    // The terminal comes last, after what feeds it, so a renderer can create nodes in list order
    // and find each source already made. The graph's path is absent.
    EXPECT_EQ(NodePaths(surface), (std::vector<std::string>{"/Looks/Red/Graph/Texture", "/Looks/Red/Surface"}));
    EXPECT_EQ(Links(surface),
              std::vector<std::string>{"/Looks/Red/Graph/Texture.rgb -> /Looks/Red/Surface.diffuseColor"});
    EXPECT_EQ(surface.nodes[0].identifier, TfToken("UsdUVTexture"));
    EXPECT_EQ(surface.nodes[0].parameters.at(TfToken("file")), VtValue(SdfAssetPath("red.png")));
    EXPECT_EQ(surface.nodes[1].identifier, TfToken("UsdPreviewSurface"));
    EXPECT_EQ(surface.nodes[1].parameters.at(TfToken("roughness")), VtValue(0.25f));
    // A connected input is a connection, not a parameter.
    EXPECT_EQ(surface.nodes[1].parameters.count(TfToken("diffuseColor")), 0u);
    // Terminals are listed by node path, which lets a reader find the network's end without
    // relying on its position.
    EXPECT_EQ(networks.terminals, SdfPathVector{SdfPath("/Looks/Red/Surface")});
}

// The walk has to end on a cycle. From /A it goes up to /B, whose source is /A again. That node is
// already being visited, so it is not entered twice: /B is added first, then /A.
TEST(UsdImagingMaterialNetwork, ShadersFeedingEachOtherAreEachOneNode) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdShadeShader a = UsdShadeShader::Define(stage, SdfPath("/A"));
    const UsdShadeShader b = UsdShadeShader::Define(stage, SdfPath("/B"));
    a.CreateInput(TfToken("in"), SdfValueTypeNames->Float)
        .ConnectToSource(b.CreateOutput(TfToken("out"), SdfValueTypeNames->Float));
    b.CreateInput(TfToken("in"), SdfValueTypeNames->Float)
        .ConnectToSource(a.CreateOutput(TfToken("out"), SdfValueTypeNames->Float));
    HdMaterialNetworkMap networks;
    UsdImagingBuildHdMaterialNetworkFromTerminal(stage->GetPrimAtPath(SdfPath("/A")), HdMaterialTerminalTokens->surface,
                                                 {}, {}, &networks, 0.0);
    const HdMaterialNetwork& network = networks.map.at(HdMaterialTerminalTokens->surface);
    EXPECT_EQ(NodePaths(network), (std::vector<std::string>{"/B", "/A"}));
    // Both connections survive, B.out to A.in and A.out to B.in, so the cycle itself stays visible
    // in the network.
    EXPECT_EQ(Links(network).size(), 2u);
}

TEST(UsdImagingMaterialNetwork, ALightFilterIsItsNetworksTerminalWithTheShaderIdOfTheRendererFirst) {
    const auto stage = UsdStage::CreateInMemory();
    // A light filter has no material around it and no surface shader: the prim itself carries the
    // inputs and the shader id, and so becomes the last node.
    const UsdPrim filter = stage->DefinePrim(SdfPath("/Gobo"), TfToken("LightFilter"));
    filter.CreateAttribute(TfToken("lightFilter:shaderId"), SdfValueTypeNames->Token).Set(TfToken("Gobo"));
    const UsdShadeShader checker = UsdShadeShader::Define(stage, SdfPath("/Gobo/Checker"));
    checker.SetShaderId(TfToken("KeloTexChecker"));
    // The connectable API gives the filter "inputs:" attributes like a shader's, so its
    // connections and values are gathered in the same way.
    UsdShadeConnectableAPI(filter)
        .CreateInput(TfToken("texture"), SdfValueTypeNames->Color3f)
        .ConnectToSource(checker.CreateOutput(TfToken("rgb"), SdfValueTypeNames->Color3f));
    UsdShadeConnectableAPI(filter).CreateInput(TfToken("density"), SdfValueTypeNames->Float).Set(0.5f);

    // No render contexts are passed, so the identifier comes from the plain lightFilter:shaderId.
    HdMaterialNetworkMap plain;
    UsdImagingBuildHdMaterialNetworkFromTerminal(filter, HdMaterialTerminalTokens->lightFilter, {}, {}, &plain, 0.0);
    const HdMaterialNetwork& network = plain.map.at(HdMaterialTerminalTokens->lightFilter);
    EXPECT_EQ(NodePaths(network), (std::vector<std::string>{"/Gobo/Checker", "/Gobo"}));
    EXPECT_EQ(Links(network), std::vector<std::string>{"/Gobo/Checker.rgb -> /Gobo.texture"});
    EXPECT_EQ(network.nodes.back().identifier, TfToken("Gobo"));
    EXPECT_EQ(network.nodes.back().parameters.at(TfToken("density")), VtValue(0.5f));

    // From here the prim has both ids, "Gobo" and "KeloGobo". Getting the second shows that the
    // context's attribute is preferred, not merely used when the plain one is absent.
    filter.CreateAttribute(TfToken("kelo:lightFilter:shaderId"), SdfValueTypeNames->Token).Set(TfToken("KeloGobo"));
    HdMaterialNetworkMap forKelo;
    UsdImagingBuildHdMaterialNetworkFromTerminal(filter, HdMaterialTerminalTokens->lightFilter, {}, {TfToken("kelo")},
                                                 &forKelo, 0.0);
    EXPECT_EQ(forKelo.map.at(HdMaterialTerminalTokens->lightFilter).nodes.back().identifier, TfToken("KeloGobo"));
}

TEST(UsdImagingMaterialNetwork, AMaterialSprimHandsOutTheNetworksOfTheRenderersContext) {
    const auto stage = MakeLooksStage();
    const UsdPrim light = stage->DefinePrim(SdfPath("/Lamp"), TfToken("RectLight"));
    // No prim is defined at /Gobo on this stage, so the filters value checked below comes from the
    // relationship's targets alone.
    light.CreateRelationship(TfToken("light:filters")).SetTargets({SdfPath("/Gobo")});
    NetworkImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());

    const VtValue resource = imaging.delegate.GetMaterialResource(SdfPath("/Looks/Red"));
    ASSERT_TRUE(resource.IsHolding<HdMaterialNetworkMap>());
    const HdMaterialNetworkMap& networks = resource.UncheckedGet<HdMaterialNetworkMap>();
    // One node is expected, since KeloSurface has no connected inputs. The preview surface and its
    // texture belong to the universal output, which the "kelo" output displaces.
    EXPECT_EQ(NodePaths(networks.map.at(HdMaterialTerminalTokens->surface)),
              std::vector<std::string>{"/Looks/Red/KeloSurface"});
    // No displacement output is authored, so the map has no entry for it, rather than an empty
    // network.
    EXPECT_EQ(networks.map.count(HdMaterialTerminalTokens->displacement), 0u);
    EXPECT_TRUE(imaging.delegate.GetMaterialResource(SdfPath("/Lamp")).IsEmpty());
    EXPECT_EQ(imaging.delegate.GetLightParamValue(SdfPath("/Lamp"), HdLightTokens->filters),
              VtValue(SdfPathVector{SdfPath("/Gobo")}));

    // An edit of a shader under the material syncs the material again.
    HdEngine engine;
    engine.Execute(imaging.index.get(), nullptr);
    // The first Execute syncs the newly populated prims. Taking the journal here drops those
    // records, so the comparison at the end sees the edit's effects alone.
    imaging.journal.Take();
    // The edited shader is not in the "kelo" network, yet the material is still expected to sync.
    stage->GetAttributeAtPath(SdfPath("/Looks/Red/Surface.inputs:roughness")).Set(0.5f);
    // Stage notices are queued until this call. Without it the next Execute would find nothing
    // marked dirty.
    imaging.delegate.ApplyPendingUpdates();
    engine.Execute(imaging.index.get(), nullptr);
    // The whole journal is compared, so a needless sync of the lamp would fail the test too.
    EXPECT_EQ(imaging.journal.Take(), (std::vector<std::string>{"sprim /Looks/Red", "commit"}));
}

namespace {

// 400 materials whose surfaces read the end of one 200-node chain outside
// them: each network would copy the chain, 80,400 nodes from 600.
UsdStageRefPtr MakeSharedChainStage() {
    const auto stage = UsdStage::CreateInMemory();
    // Invalid until the first node sets it, which is why node 0 gets no input. After the loop it
    // holds the output of N199, the end of the chain.
    UsdShadeOutput upstream;
    for (int i = 0; i < 200; ++i) {
        const UsdShadeShader node = UsdShadeShader::Define(stage, SdfPath("/Chain/N" + std::to_string(i)));
        node.SetShaderId(TfToken("ND_add_float"));
        if (i > 0) node.CreateInput(TfToken("in1"), SdfValueTypeNames->Float).ConnectToSource(upstream);
        upstream = node.CreateOutput(TfToken("out"), SdfValueTypeNames->Float);
    }
    for (int m = 0; m < 400; ++m) {
        const std::string path = "/Looks/M" + std::to_string(m);
        const UsdShadeMaterial material = UsdShadeMaterial::Define(stage, SdfPath(path));
        const UsdShadeShader surface = UsdShadeShader::Define(stage, SdfPath(path + "/Surface"));
        surface.SetShaderId(TfToken("UsdPreviewSurface"));
        // This one connection pulls the whole chain into the material's network: 200 chain nodes
        // and the surface make 201.
        surface.CreateInput(TfToken("roughness"), SdfValueTypeNames->Float).ConnectToSource(upstream);
        material.CreateSurfaceOutput().ConnectToSource(surface.CreateOutput(TfToken("surface"), SdfValueTypeNames->Token));
    }
    return stage;
}

}  // namespace

// The materials' networks hold at most 16 nodes for each distinct node they
// reach: past that a material is left without its networks, with one
// warning, instead of each copying the shared chain.
TEST(UsdImagingMaterialNetwork, NetworksCopyingOneChainStopAtTheirBound) {
    const auto stage = MakeSharedChainStage();
    NetworkImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    pellorn::usd::DiagnosticCapture capture;
    std::size_t built = 0, nodes = 0;
    for (int m = 0; m < 400; ++m) {
        const VtValue resource = imaging.delegate.GetMaterialResource(SdfPath("/Looks/M" + std::to_string(m)));
        // A material past the bound still answers with a network map, but an empty one. The
        // value's type therefore does not tell whether the networks were built.
        ASSERT_TRUE(resource.IsHolding<HdMaterialNetworkMap>());
        const HdMaterialNetworkMap& networks = resource.UncheckedGet<HdMaterialNetworkMap>();
        if (networks.map.empty()) continue;
        ++built;
        nodes += networks.map.at(HdMaterialTerminalTokens->surface).nodes.size();
    }
    EXPECT_GT(built, 10u);
    EXPECT_LT(built, 100u);
    // 16 times 600 distinct nodes is 9,600. The extra 201 leaves room for one network crossing the
    // bound: 48 networks make 9,648 nodes and pass, while 49 make 9,849 and fail.
    EXPECT_LT(nodes, 16u * 600u + 201u);
    EXPECT_TRUE(capture.Contains("and the materials after it are left without their networks"));
    // The first material, built again, keeps its network.
    const VtValue again = imaging.delegate.GetMaterialResource(SdfPath("/Looks/M0"));
    // The bound has been reached by now, so a rebuild charged as a new network would come back
    // empty. Asking again for a material that was already counted must not cost it its network.
    EXPECT_FALSE(again.UncheckedGet<HdMaterialNetworkMap>().map.empty());
}
