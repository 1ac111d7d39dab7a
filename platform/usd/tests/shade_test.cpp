// Shading networks built in code: connections, terminals, shader ids and
// material binding.
#include "pxr/usd/usdGeom/mesh.h"
#include "pxr/usd/usdGeom/xform.h"
#include "pxr/usd/usdShade/material.h"
#include "pxr/usd/usdShade/materialBindingAPI.h"
#include "pxr/usd/usdShade/shader.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

const TfToken kOut("out");

// /M (material) with a renderer shader, a preview surface reading a texture
// through the node graph /M/G, and an interface input "gain".
class ShadeNetwork : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so a test may add to or change this
    // network without affecting the others.
    void SetUp() override {
        material = UsdShadeMaterial::Define(stage, SdfPath("/M"));
        keloShader = UsdShadeShader::Define(stage, SdfPath("/M/Kelo"));
        preview = UsdShadeShader::Define(stage, SdfPath("/M/Preview"));
        // Defined before its parent graph. Defining /M/G on the next line gives the existing prim
        // its type and keeps Tex beneath it. The texture gets no shader id, which the shader id
        // test relies on.
        texture = UsdShadeShader::Define(stage, SdfPath("/M/G/Tex"));
        graph = UsdShadeNodeGraph::Define(stage, SdfPath("/M/G"));
        keloShader.SetShaderId(TfToken("kelo:BRDFVRayMtl"));
        preview.SetShaderId(TfToken("UsdPreviewSurface"));

        // A render context becomes part of the output's name, so this one is "kelo:surface", while
        // the call without a context below makes plain "surface".
        material.CreateSurfaceOutput(TfToken("kelo"))
            .ConnectToSource(keloShader.CreateOutput(kOut, SdfValueTypeNames->Token));
        material.CreateSurfaceOutput().ConnectToSource(
            preview.CreateOutput(TfToken("surface"), SdfValueTypeNames->Token));
        // The graph's output only forwards the texture's output inside it, giving the chain from
        // diffuseColor through /M/G to /M/G/Tex that several tests walk.
        graph.CreateOutput(TfToken("rgb"), SdfValueTypeNames->Color3f)
            .ConnectToSource(texture.CreateOutput(TfToken("rgb"), SdfValueTypeNames->Color3f));
        diffuse = preview.CreateInput(TfToken("diffuseColor"), SdfValueTypeNames->Color3f);
        diffuse.ConnectToSource(graph.GetOutput(TfToken("rgb")));
        // Deliberately left without a value: the value producer test first checks the empty result
        // and then sets it.
        gain = material.CreateInput(TfToken("gain"), SdfValueTypeNames->Float);
        roughness = preview.CreateInput(TfToken("roughness"), SdfValueTypeNames->Float);
        roughness.ConnectToSource(gain);
    }

    // Initialized before SetUp runs, which needs it; the schema objects below stay invalid until
    // SetUp assigns them.
    UsdStageRefPtr stage = UsdStage::CreateInMemory();
    UsdShadeMaterial material;
    UsdShadeShader keloShader, preview, texture;
    UsdShadeNodeGraph graph;
    UsdShadeInput diffuse, gain, roughness;
};

TEST_F(ShadeNetwork, ConnectedSourcesNameTheirOutputAndType) {
    ASSERT_TRUE(diffuse);
    EXPECT_TRUE(UsdShadeInput::IsInput(diffuse.GetAttr()));
    EXPECT_FALSE(UsdShadeOutput::IsOutput(diffuse.GetAttr()));
    EXPECT_EQ(diffuse.GetBaseName(), TfToken("diffuseColor"));
    ASSERT_TRUE(diffuse.HasConnectedSource());
    // Connected sources are the immediate ones, so this reports the graph /M/G and not the texture
    // behind it. The source name leaves out the "outputs:" prefix, which is reported through the
    // type.
    const UsdShadeSourceInfoVector sources = diffuse.GetConnectedSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].source.GetPath(), SdfPath("/M/G"));
    EXPECT_EQ(sources[0].sourceName, TfToken("rgb"));
    EXPECT_EQ(sources[0].sourceType, UsdShadeAttributeType::Output);
    EXPECT_EQ(sources[0].typeName, SdfValueTypeNames->Color3f);
    EXPECT_TRUE(sources[0].source.IsContainer());
    EXPECT_FALSE(UsdShadeConnectableAPI(texture).IsContainer());

    // Connecting creates the source's output with the consumer's type when none is named.
    const UsdShadeInput opacity = preview.CreateInput(TfToken("opacity"), SdfValueTypeNames->Float);
    // The texture has no output "a" yet. The call creates it as Float because opacity is Float.
    ASSERT_TRUE(opacity.ConnectToSource(UsdShadeConnectableAPI(texture), TfToken("a")));
    EXPECT_EQ(texture.GetOutput(TfToken("a")).GetTypeName(), SdfValueTypeNames->Float);
}

TEST_F(ShadeNetwork, OutputsAndInputsListAuthoredOrAll) {
    std::vector<TfToken> authored;
    for (const UsdShadeOutput& output : material.GetOutputs()) authored.push_back(output.GetBaseName());
    // Both surface outputs were authored by SetUp. The expected order is alphabetical, as in the
    // longer list below.
    EXPECT_EQ(authored, (std::vector<TfToken>{TfToken("kelo:surface"), TfToken("surface")}));
    // The built-in terminals count when unauthored ones are asked for too.
    std::vector<TfToken> all;
    // Passing false adds the displacement and volume outputs that the schema defines but nobody
    // authored.
    for (const UsdShadeOutput& output : material.GetOutputs(false)) all.push_back(output.GetBaseName());
    EXPECT_EQ(all, (std::vector<TfToken>{TfToken("displacement"), TfToken("kelo:surface"), TfToken("surface"),
                                         TfToken("volume")}));
    // These are diffuseColor and roughness from SetUp; another input added to preview there would
    // change this count.
    ASSERT_EQ(preview.GetInputs().size(), 2u);
    EXPECT_EQ(preview.GetInputs()[0].GetFullName(), TfToken("inputs:diffuseColor"));
}

// Contexts are tried in the order given, and one without an output is skipped. With mtlx then
// kelo, mtlx has no output, so the kelo shader answers; with mtlx alone, or an empty list, the
// search ends at the plain surface output and finds the preview shader.
TEST_F(ShadeNetwork, SurfaceSourceFollowsRenderContextsThenUniversal) {
    struct Case {
        TfTokenVector contexts;
        const char* shader;
        const char* output;
    };
    for (const Case& c : {Case{{TfToken("kelo"), TfToken("mtlx"), TfToken()}, "/M/Kelo", "out"},
                          Case{{TfToken("mtlx"), TfToken("kelo")}, "/M/Kelo", "out"},
                          Case{{TfToken("mtlx")}, "/M/Preview", "surface"},
                          Case{{}, "/M/Preview", "surface"}}) {
        TfToken name;
        // Starts as Invalid so that the Output check proves the call filled it in.
        UsdShadeAttributeType type = UsdShadeAttributeType::Invalid;
        const UsdShadeShader shader = material.ComputeSurfaceSource(c.contexts, &name, &type);
        ASSERT_TRUE(shader) << c.shader;
        EXPECT_EQ(shader.GetPath(), SdfPath(c.shader));
        EXPECT_EQ(name, TfToken(c.output));
        EXPECT_EQ(type, UsdShadeAttributeType::Output);
    }
    // SetUp connects surface outputs only, so the other two terminals have no source in any
    // context.
    EXPECT_FALSE(material.ComputeDisplacementSource(TfTokenVector{TfToken("kelo")}));
    EXPECT_FALSE(material.ComputeVolumeSource());
    // A node graph's output is followed to the shader inside it.
    TfToken name;
    EXPECT_EQ(graph.ComputeOutputSource(TfToken("rgb"), &name).GetPath(), SdfPath("/M/G/Tex"));
    EXPECT_EQ(name, TfToken("rgb"));
    EXPECT_FALSE(graph.ComputeOutputSource(TfToken("missing")));
}

// Unlike connected sources, value producers are found by following connections to the end, through
// graph outputs and interface inputs, until a shader output or an input with a value is reached.
TEST_F(ShadeNetwork, ValueProducersFollowGraphsAndInterfaceInputs) {
    auto paths = [](const UsdShadeAttributeVector& attrs) {
        std::vector<std::string> out;
        for (const UsdAttribute& attr : attrs) out.push_back(attr.GetPath().GetString());
        return out;
    };
    using Paths = std::vector<std::string>;
    // The path runs from diffuseColor to /M/G.outputs:rgb and on to the texture's output. That
    // output counts as the producer although it holds no value itself.
    EXPECT_EQ(paths(diffuse.GetValueProducingAttributes()), Paths{"/M/G/Tex.outputs:rgb"});
    // An interface input without a value produces nothing; with one, it is the producer.
    EXPECT_EQ(paths(roughness.GetValueProducingAttributes()), Paths{});
    gain.Set(0.25f);
    EXPECT_EQ(paths(roughness.GetValueProducingAttributes()), Paths{"/M.inputs:gain"});
    // The argument asks for shader outputs only, so the interface input that answered the previous
    // line is dropped.
    EXPECT_EQ(paths(roughness.GetValueProducingAttributes(true)), Paths{});
    EXPECT_EQ(UsdShadeUtils::GetType(roughness.GetValueProducingAttributes()[0].GetName()),
              UsdShadeAttributeType::Input);
    // An unconnected input with a value answers itself.
    const UsdShadeInput metallic = preview.CreateInput(TfToken("metallic"), SdfValueTypeNames->Float);
    // With neither a connection nor a value there is nothing to report, so the list is empty until
    // the value is set.
    EXPECT_EQ(paths(metallic.GetValueProducingAttributes()), Paths{});
    metallic.Set(1.0f);
    EXPECT_EQ(paths(metallic.GetValueProducingAttributes()), Paths{"/M/Preview.inputs:metallic"});
    // A cycle through two graph outputs ends.
    const UsdShadeOutput a = graph.CreateOutput(TfToken("a"), SdfValueTypeNames->Float);
    const UsdShadeOutput b = graph.CreateOutput(TfToken("b"), SdfValueTypeNames->Float);
    // The two outputs point at each other and neither has a value, so the walk must notice the
    // repeat and return nothing instead of running forever.
    a.ConnectToSource(b);
    b.ConnectToSource(a);
    EXPECT_EQ(paths(a.GetValueProducingAttributes()), Paths{});
}

TEST_F(ShadeNetwork, ConnectionsToMissingOrUnprefixedAttributesAreInvalid) {
    const UsdAttribute clearcoat =
        preview.CreateInput(TfToken("clearcoat"), SdfValueTypeNames->Float).GetAttr();
    // Written as raw connections, because ConnectToSource can create an output that does not
    // exist. In order, the paths name a missing output, an attribute without an input or output
    // prefix, a prim that does not exist, and one usable output.
    clearcoat.SetConnections({SdfPath("/M/G/Tex.outputs:missing"), SdfPath("/M/G/Tex.info:id"),
                              SdfPath("/Nowhere.outputs:x"), SdfPath("/M/G/Tex.outputs:rgb")});
    SdfPathVector invalid;
    const UsdShadeSourceInfoVector sources = UsdShadeConnectableAPI::GetConnectedSources(clearcoat, &invalid);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].sourceName, TfToken("rgb"));
    // Rejected paths come back in the order they were authored, and the usable one is not among
    // them.
    EXPECT_EQ(invalid, (SdfPathVector{SdfPath("/M/G/Tex.outputs:missing"), SdfPath("/M/G/Tex.info:id"),
                                      SdfPath("/Nowhere.outputs:x")}));
}

TEST_F(ShadeNetwork, ShaderIdsComeFromInfoIdWhenTheSourceIsAnId) {
    TfToken id;
    EXPECT_TRUE(preview.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("UsdPreviewSurface"));
    EXPECT_TRUE(preview.GetPrim().HasAPI<UsdShadeNodeDefAPI>());
    // The same id is reachable through the node definition schema, which a shader carries without
    // it being applied here.
    EXPECT_TRUE(UsdShadeNodeDefAPI(preview.GetPrim()).GetShaderId(&id));
    EXPECT_FALSE(texture.GetShaderId(&id)) << "no info:id authored";
    // The id is still authored, but the implementation source now says the shader comes from an
    // asset, so asking for the id must fail.
    preview.GetImplementationSourceAttr().Set(UsdShadeTokens->sourceAsset);
    EXPECT_FALSE(preview.GetShaderId(&id));
    pellorn::usd::DiagnosticCapture capture;
    // An unknown source value is read as "id" and reported in a diagnostic that names it. The
    // capture is set up first so that it sees the message.
    preview.GetImplementationSourceAttr().Set(TfToken("bogus"));
    EXPECT_EQ(preview.GetImplementationSource(), UsdShadeTokens->id);
    EXPECT_TRUE(capture.Contains("bogus"));
    // Node graphs carry no node definition, so the schema object made on one is invalid.
    EXPECT_FALSE(UsdShadeNodeDefAPI(graph.GetPrim()));
}

TEST(UsdShadeConnectableAPI, ValidOnShadingNodesAndLightsOnly) {
    const auto stage = UsdStage::CreateInMemory();
    struct Case {
        const char* type;
        bool connectable;
        bool container;
    };
    for (const Case& c : {Case{"Shader", true, false}, Case{"NodeGraph", true, true}, Case{"Material", true, true},
                          Case{"SphereLight", true, false}, Case{"DomeLight", true, false},
                          Case{"Mesh", false, false}, Case{"Xform", false, false}}) {
        // Each prim is named after its type, so the rows do not share a prim. For Mesh and Xform
        // the API object is invalid, and asking it whether it is a container must still answer
        // false.
        const UsdShadeConnectableAPI api(stage->DefinePrim(SdfPath("/" + std::string(c.type)), TfToken(c.type)));
        EXPECT_EQ(static_cast<bool>(api), c.connectable) << c.type;
        EXPECT_EQ(api.IsContainer(), c.container) << c.type;
    }
}

// /World/Group/Mesh with materials /Looks/A, /Looks/B and a preview-only /Looks/P.
class MaterialBinding : public ::testing::Test {
protected:
    // /World is not defined by name; it comes into being as the ancestor of the group, and a later
    // test fetches it by path.
    void SetUp() override {
        for (const char* name : {"A", "B", "P"})
            UsdShadeMaterial::Define(stage, SdfPath(std::string("/Looks/") + name));
        group = UsdGeomXform::Define(stage, SdfPath("/World/Group")).GetPrim();
        mesh = UsdGeomMesh::Define(stage, SdfPath("/World/Group/Mesh")).GetPrim();
    }
    UsdShadeMaterial Looks(const char* name) const {
        return UsdShadeMaterial::Get(stage, SdfPath(std::string("/Looks/") + name));
    }
    // Resolves the mesh's material and returns its path. No binding gives an invalid material with
    // an empty path, so tests compare against "" for unbound. Legacy bindings, those without the
    // applied schema, count unless a test passes false.
    std::string Bound(const TfToken& purpose = UsdShadeTokens->allPurpose, bool legacy = true) const {
        return UsdShadeMaterialBindingAPI(mesh).ComputeBoundMaterial(purpose, nullptr, legacy).GetPath().GetString();
    }

    UsdStageRefPtr stage = UsdStage::CreateInMemory();
    UsdPrim group, mesh;
};

TEST_F(MaterialBinding, NearestBindingWinsUnlessAnAncestorIsStronger) {
    EXPECT_EQ(Bound(), "");
    UsdShadeMaterialBindingAPI::Apply(group).Bind(Looks("A"));
    EXPECT_EQ(Bound(), "/Looks/A") << "inherited from the parent";
    const auto meshBinding = UsdShadeMaterialBindingAPI::Apply(mesh);
    meshBinding.Bind(Looks("B"));
    EXPECT_EQ(Bound(), "/Looks/B") << "the prim's own binding is nearer";
    // Binds the same material again on the group, now with a strength that overrides descendants,
    // so the mesh's own binding to B loses to A.
    UsdShadeMaterialBindingAPI(group).Bind(Looks("A"), UsdShadeTokens->strongerThanDescendants);
    EXPECT_EQ(UsdShadeMaterialBindingAPI::GetMaterialBindingStrength(
                  UsdShadeMaterialBindingAPI(group).GetDirectBindingRel()),
              UsdShadeTokens->strongerThanDescendants);
    // The optional output names the relationship that won, which shows that the answer came from
    // the group and not from the mesh.
    UsdRelationship rel;
    EXPECT_EQ(meshBinding.ComputeBoundMaterial(UsdShadeTokens->allPurpose, &rel).GetPath(), SdfPath("/Looks/A"));
    EXPECT_EQ(rel.GetPath(), SdfPath("/World/Group.material:binding"));
    // Back to the fallback strength: the mesh's own binding wins again.
    UsdShadeMaterialBindingAPI(group).Bind(Looks("A"));
    EXPECT_EQ(Bound(), "/Looks/B");
}

// A binding for the requested purpose is looked for all the way up the ancestors before the
// all-purpose one is considered.
TEST_F(MaterialBinding, PurposesFallBackToTheAllPurposeBinding) {
    const auto api = UsdShadeMaterialBindingAPI::Apply(mesh);
    api.Bind(Looks("A"));
    EXPECT_EQ(Bound(UsdShadeTokens->preview), "/Looks/A");
    // The group's preview binding beats the mesh's all-purpose binding although the mesh is
    // nearer.
    UsdShadeMaterialBindingAPI::Apply(group).Bind(Looks("P"), UsdShadeTokens->fallbackStrength,
                                                  UsdShadeTokens->preview);
    EXPECT_EQ(Bound(UsdShadeTokens->preview), "/Looks/P") << "a purpose binding of an ancestor";
    // Nothing is bound for the full purpose, so it falls back to the mesh's all-purpose binding
    // and ignores the preview one.
    EXPECT_EQ(Bound(UsdShadeTokens->full), "/Looks/A");
    EXPECT_EQ(Bound(), "/Looks/A");
    // Direct bindings look at one prim only: the mesh still reports A, and the group's binding
    // keeps the purpose it was made with.
    EXPECT_EQ(api.GetDirectBinding().GetMaterialPath(), SdfPath("/Looks/A"));
    EXPECT_EQ(UsdShadeMaterialBindingAPI(group).GetDirectBinding(UsdShadeTokens->preview).GetMaterialPurpose(),
              UsdShadeTokens->preview);
}

TEST_F(MaterialBinding, LegacyBindingsNeedNoAppliedSchema) {
    // Authors the relationship by hand, so the API schema is never applied and the last argument
    // of the lookup decides whether the binding counts.
    mesh.CreateRelationship(UsdShadeTokens->materialBinding, false).SetTargets({SdfPath("/Looks/B")});
    EXPECT_FALSE(mesh.HasAPI<UsdShadeMaterialBindingAPI>());
    EXPECT_EQ(Bound(UsdShadeTokens->allPurpose, true), "/Looks/B");
    EXPECT_EQ(Bound(UsdShadeTokens->allPurpose, false), "");
    // A target that is not a material binds nothing.
    mesh.GetRelationship(UsdShadeTokens->materialBinding).SetTargets({SdfPath("/World")});
    EXPECT_EQ(Bound(), "");
}

// A collection binding on /World binds the members of its collection:
// the nearest include or exclude at or above a prim decides, an
// "explicitOnly" collection holds its named prims alone, and a prim's
// collection binding comes before its direct one.
TEST_F(MaterialBinding, ACollectionBindingBindsTheCollectionsMembers) {
    const UsdPrim world = stage->GetPrimAtPath(SdfPath("/World"));
    UsdShadeMaterialBindingAPI::Apply(world);
    // Rewrites all three collection properties on every call, so no case inherits targets or a
    // rule from the one before.
    const auto collection = [&](const SdfPathVector& includes, const SdfPathVector& excludes, const char* rule) {
        world.CreateRelationship(TfToken("collection:set:includes"), false).SetTargets(includes);
        world.CreateRelationship(TfToken("collection:set:excludes"), false).SetTargets(excludes);
        world.CreateAttribute(TfToken("collection:set:expansionRule"), SdfValueTypeNames->Token, false, SdfVariabilityUniform)
            .Set(TfToken(rule));
    };
    // A collection binding has two targets: first the collection, then the material to give its
    // members.
    world.CreateRelationship(TfToken("material:binding:collection:set"), false)
        .SetTargets({SdfPath("/World.collection:set"), SdfPath("/Looks/A")});
    // A direct binding on the same prim serves as the other outcome: /Looks/A means the mesh is a
    // member of the collection, and /Looks/B means it is not.
    UsdShadeMaterialBindingAPI(world).Bind(Looks("B"));
    const SdfPath root("/World"), groupPath("/World/Group"), meshPath("/World/Group/Mesh");
    // Including /World but excluding the group gives B, since the exclude is nearer to the mesh.
    // Including the mesh while excluding the group gives A, since the include is on the mesh
    // itself. With "explicitOnly", including the group does not reach the mesh below it, so that
    // case gives B.
    const struct {
        SdfPathVector includes, excludes;
        const char* rule;
        const char* bound;
    } cases[] = {
        {{root}, {}, "expandPrims", "/Looks/A"},
        {{root}, {groupPath}, "expandPrims", "/Looks/B"},
        {{root}, {groupPath}, "explicitOnly", "/Looks/B"},
        {{meshPath}, {groupPath}, "expandPrims", "/Looks/A"},
        {{meshPath}, {}, "explicitOnly", "/Looks/A"},
        {{groupPath}, {}, "explicitOnly", "/Looks/B"},
        {{}, {}, "expandPrims", "/Looks/B"},
    };
    for (const auto& c : cases) {
        collection(c.includes, c.excludes, c.rule);
        // The pointer difference prints the row's index, which identifies the failing case.
        EXPECT_EQ(Bound(), c.bound) << (&c - cases);
    }
}

TEST_F(MaterialBinding, BindSubsetsAreTheMaterialBindFamilyInChildOrder) {
    const auto api = UsdShadeMaterialBindingAPI::Apply(mesh);
    api.CreateMaterialBindSubset(TfToken("top"), VtIntArray{0, 1});
    // Placed between the two binding subsets and given another family name, so the list must skip
    // it while keeping the order of the others.
    const UsdGeomSubset other = UsdGeomSubset::Define(stage, SdfPath("/World/Group/Mesh/other"));
    other.CreateFamilyNameAttr(VtValue(TfToken("uvIslands")));
    api.CreateMaterialBindSubset(TfToken("bottom"), VtIntArray{2});
    std::vector<std::string> names;
    for (const UsdGeomSubset& subset : api.GetMaterialBindSubsets())
        names.push_back(subset.GetPrim().GetName().GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"top", "bottom"}));
    VtIntArray indices;
    // The first subset is "top", so its indices are the two faces passed when it was created.
    ASSERT_TRUE(api.GetMaterialBindSubsets()[0].GetIndicesAttr().Get(&indices));
    EXPECT_EQ(indices, (VtIntArray{0, 1}));
    // A subset resolves its own binding before its mesh's.
    api.Bind(Looks("A"));
    const UsdPrim bottom = stage->GetPrimAtPath(SdfPath("/World/Group/Mesh/bottom"));
    // The mesh is bound to A and the subset to B, so getting B shows that the subset's own binding
    // is found before its parent's.
    UsdShadeMaterialBindingAPI::Apply(bottom).Bind(Looks("B"));
    EXPECT_EQ(UsdShadeMaterialBindingAPI(bottom).ComputeBoundMaterial().GetPath(), SdfPath("/Looks/B"));
}

}  // namespace
