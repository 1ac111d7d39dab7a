// MaterialX documents opened as layers: their materials, shaders, node
// graphs, values and connections, and the reasons a damaged document is
// refused.
#include "layers/mtlx_reader.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/sdf/listOp.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdShade/material.h"
#include "pxr/usd/usdShade/materialBindingAPI.h"
#include "pxr/usd/usdShade/shader.h"
#include "usd/diagnostics.h"
#include "usd/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\" colorspace=\"lin_rec709\">\n" + body + "</materialx>\n";
}

// A look of a standard surface whose base colour is an image inside a node
// graph (its file under the graph's prefix, its gain an input of the graph)
// and whose roughness is a document-level node named by its definition.
const std::string kLook = Document(R"(
  <nodegraph name="NG_Wood" fileprefix="tex/">
    <input name="gain" type="float" value="0.5" />
    <image name="grain" type="color3">
      <input name="file" type="filename" value="wood.png" colorspace="srgb_texture" />
    </image>
    <multiply name="scaled" type="color3">
      <input name="in1" type="color3" nodename="grain" />
      <input name="in2" type="float" interfacename="gain" />
    </multiply>
    <output name="base_color_output" type="color3" nodename="scaled" />
  </nodegraph>
  <constant name="rough" type="float" nodedef="ND_constant_float">
    <input name="value" type="float" value="0.25" />
  </constant>
  <standard_surface name="SR_Wood" type="surfaceshader">
    <input name="base_color" type="color3" nodegraph="NG_Wood" output="base_color_output" />
    <input name="specular_roughness" type="float" nodename="rough" />
    <input name="coat_color" type="color3" value="0.1, 0.2, 0.3" />
    <input name="thin_walled" type="boolean" value="true" />
  </standard_surface>
  <surfacematerial name="Wood_mat" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_Wood" />
  </surfacematerial>
)");

class MtlxLayer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mtlx-layer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (_dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A stage of meshes at `prims` over the document "look.mtlx" written
    // beside it, as a sublayer.
    UsdStageRefPtr OpenOverLook(std::initializer_list<const char*> prims) {
        const SdfLayerRefPtr root = SdfLayer::CreateAnonymous("root.usda");
        root->InsertSubLayerPath((_dir / "look.mtlx").string());
        for (const char* prim : prims) root->CreatePrimSpec(SdfPath(prim), SdfSpecifierDef, TfToken("Mesh"));
        return UsdStage::Open(root);
    }

    std::filesystem::path _dir;
};

TEST_F(MtlxLayer, ADocumentsMaterialHoldsItsShadersAndNodeGraphs) {
    const UsdStageRefPtr stage = UsdStage::Open(Write("wood.mtlx", kLook));
    ASSERT_TRUE(stage);
    const UsdShadeMaterial material(stage->GetPrimAtPath(SdfPath("/MaterialX/Materials/Wood_mat")));
    ASSERT_TRUE(material);
    const UsdShadeShader surface = material.ComputeSurfaceSource({TfToken("mtlx")});
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface.GetPath(), SdfPath("/MaterialX/Materials/Wood_mat/SR_Wood"));
    TfToken id;
    EXPECT_TRUE(surface.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("ND_standard_surface_surfaceshader"));

    GfVec3f coat;
    EXPECT_TRUE(surface.GetInput(TfToken("coat_color")).Get(&coat));
    EXPECT_EQ(coat, GfVec3f(0.1f, 0.2f, 0.3f));
    bool thin = false;
    EXPECT_TRUE(surface.GetInput(TfToken("thin_walled")).Get(&thin));
    EXPECT_TRUE(thin);

    // Through the node graph's output to the multiply, and on to the image.
    const UsdShadeNodeGraph graph(stage->GetPrimAtPath(SdfPath("/MaterialX/Materials/Wood_mat/NG_Wood")));
    ASSERT_TRUE(graph);
    const UsdShadeShader scaled = graph.ComputeOutputSource(TfToken("base_color_output"));
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(scaled.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("ND_multiply_color3"));
    const UsdShadeSourceInfoVector sources =
        UsdShadeConnectableAPI::GetConnectedSources(scaled.GetInput(TfToken("in1")));
    ASSERT_EQ(sources.size(), 1u);
    const UsdShadeShader image(sources.front().source.GetPrim());
    EXPECT_TRUE(image.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("ND_image_color3"));
    const UsdAttribute file = image.GetInput(TfToken("file")).GetAttr();
    SdfAssetPath asset;
    EXPECT_TRUE(file.Get(&asset));
    EXPECT_EQ(asset.GetAssetPath(), "tex/wood.png");
    TfToken space;
    EXPECT_TRUE(file.GetMetadata(TfToken("colorSpace"), &space));
    EXPECT_EQ(space, TfToken("srgb_texture"));
    // The graph's interface input gives the multiply its value.
    float gain = 0.0f;
    for (const UsdAttribute& source : scaled.GetInput(TfToken("in2")).GetValueProducingAttributes())
        EXPECT_TRUE(source.Get(&gain));
    EXPECT_FLOAT_EQ(gain, 0.5f);

    // A node's own definition names its shader.
    const UsdShadeShader rough(stage->GetPrimAtPath(SdfPath("/MaterialX/Materials/Wood_mat/rough")));
    ASSERT_TRUE(rough);
    EXPECT_TRUE(rough.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("ND_constant_float"));
}

// A node graph nested in a node graph: the outer graph's output reads the
// inner one's, whose node reads the inner graph's input, which the outer
// graph's input feeds; both graphs are prims of the material, the inner
// under the outer, and the connections reach through both levels.
TEST_F(MtlxLayer, NodeGraphsNestedInNodeGraphsConnectThroughBothLevels) {
    const std::string path = Write("nested.mtlx", Document(R"(
  <nodegraph name="NG_Outer">
    <input name="base" type="color3" value="0.8, 0.1, 0.1" />
    <constant name="white" type="color3">
      <input name="value" type="color3" value="1, 1, 1" />
    </constant>
    <nodegraph name="NG_Inner">
      <input name="base" type="color3" interfacename="base" />
      <input name="scale" type="color3" nodename="white" />
      <multiply name="scaled" type="color3">
        <input name="in1" type="color3" interfacename="base" />
        <input name="in2" type="color3" interfacename="scale" />
      </multiply>
      <output name="out" type="color3" nodename="scaled" />
    </nodegraph>
    <output name="out" type="color3" nodegraph="NG_Inner" output="out" />
  </nodegraph>
  <UsdPreviewSurface name="SR_Red" type="surfaceshader">
    <input name="diffuseColor" type="color3" nodegraph="NG_Outer" output="out" />
  </UsdPreviewSurface>
  <surfacematerial name="Red_mat" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_Red" />
  </surfacematerial>
)"));
    const UsdStageRefPtr stage = UsdStage::Open(path);
    ASSERT_TRUE(stage);
    const SdfPath material("/MaterialX/Materials/Red_mat");
    const UsdShadeNodeGraph outer(stage->GetPrimAtPath(material.AppendChild(TfToken("NG_Outer"))));
    const UsdShadeNodeGraph inner(stage->GetPrimAtPath(material.AppendPath(SdfPath("NG_Outer/NG_Inner"))));
    ASSERT_TRUE(outer);
    ASSERT_TRUE(inner);
    // The surface reads the outer graph's output, which reads the inner's.
    const UsdShadeShader surface(stage->GetPrimAtPath(material.AppendChild(TfToken("SR_Red"))));
    UsdShadeSourceInfoVector sources = UsdShadeConnectableAPI::GetConnectedSources(surface.GetInput(TfToken("diffuseColor")));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources.front().source.GetPath(), outer.GetPath());
    sources = UsdShadeConnectableAPI::GetConnectedSources(outer.GetOutput(TfToken("out")).GetAttr());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources.front().source.GetPath(), inner.GetPath());
    // Through both levels to the multiply inside the inner graph.
    const UsdShadeShader scaled = outer.ComputeOutputSource(TfToken("out"));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled.GetPath(), inner.GetPath().AppendChild(TfToken("scaled")));
    TfToken id;
    EXPECT_TRUE(scaled.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("ND_multiply_color3"));
    // in1 reads the inner graph's input, which the outer graph's value feeds.
    GfVec3f base;
    for (const UsdAttribute& source : scaled.GetInput(TfToken("in1")).GetValueProducingAttributes())
        EXPECT_TRUE(source.Get(&base));
    EXPECT_EQ(base, GfVec3f(0.8f, 0.1f, 0.1f));
    // in2 reads the inner graph's input, which a node of the outer graph feeds.
    sources = UsdShadeConnectableAPI::GetConnectedSources(inner.GetInput(TfToken("scale")).GetAttr());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources.front().source.GetPath(), outer.GetPath().AppendChild(TfToken("white")));
}

struct DamagedCase {
    const char* name;
    std::string text;
    const char* reason;
};

using pellorn::usd::MtlxPreviewMaterial;

std::string BoundMaterial(const UsdStageRefPtr& stage, const char* prim) {
    const UsdShadeMaterial bound =
        UsdShadeMaterialBindingAPI(stage->GetPrimAtPath(SdfPath(prim))).ComputeBoundMaterial();
    return bound ? bound.GetPath().GetString() : std::string();
}

// A document of the materials "Red" and "Blue" and the elements `rest`.
std::string RedAndBlueDocument(const std::string& rest) {
    return Document(MtlxPreviewMaterial("Red", "1, 0, 0") + MtlxPreviewMaterial("Blue", "0, 0, 1") + rest);
}

// Each prim's bound material is the one named beside it ("" for none).
void ExpectBound(const UsdStageRefPtr& stage, std::initializer_list<std::pair<const char*, const char*>> expected) {
    for (const auto& [prim, material] : expected) EXPECT_EQ(BoundMaterial(stage, prim), material) << prim;
}

TEST_F(MtlxLayer, ADamagedDocumentIsRefusedWithItsReason) {
    const DamagedCase cases[] = {
        {"BadXml", "<?xml version=\"1.0\"?>\n<materialx>\n  <nodegraph name=\"a\">\n</materialx>\n", ".mtlx:4: "},
        {"NotMaterialX", "<?xml version=\"1.0\"?>\n<scene />\n", "not a MaterialX document"},
        {"MissingNode",
         Document("<surfacematerial name=\"M\" type=\"material\">\n"
                  "<input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Gone\" /></surfacematerial>\n"),
         "names the node 'SR_Gone', which the document does not hold"},
        {"BadValue",
         Document("<UsdPreviewSurface name=\"S\" type=\"surfaceshader\">\n"
                  "<input name=\"diffuseColor\" type=\"color3\" value=\"0.5, red\" /></UsdPreviewSurface>\n"
                  "<surfacematerial name=\"M\" type=\"material\">\n"
                  "<input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"S\" /></surfacematerial>\n"),
         "has the value \"0.5, red\", which is not a color3"},
        {"BadName",
         Document("<surfacematerial name=\"M-1\" type=\"material\" />\n"), "'M-1' is not a name a prim can take"},
        {"AssignsAMissingMaterial",
         Document("<look name=\"L\">\n<materialassign name=\"a\" material=\"Gone\" geom=\"/Box\" /></look>\n"),
         ".mtlx:4: <look name=\"L\">: 'a' names the material 'Gone', which the document does not hold"},
        {"AssignsToNoPrimPath",
         Document(MtlxPreviewMaterial("M", "1, 0, 0") +
                  "<look name=\"L\">\n<materialassign name=\"a\" material=\"M\" geom=\"Box/../x\" /></look>\n"),
         ".mtlx:10: <materialassign name=\"a\">: the geometry 'Box/../x' is not a prim path"},
        {"AssignsAMissingCollection",
         Document(MtlxPreviewMaterial("M", "1, 0, 0") +
                  "<look name=\"L\">\n<materialassign name=\"a\" material=\"M\" collection=\"C\" /></look>\n"),
         "names the collection 'C', which the document does not hold"},
        {"ShaderRefOfNoNode",
         "<?xml version=\"1.0\"?>\n<materialx version=\"1.37\">\n<material name=\"M\">\n"
         "  <shaderref name=\"SR\" />\n</material>\n</materialx>\n",
         ".mtlx:4: <shaderref name=\"SR\">: it names no node"},
        {"GraphsNestedTooDeep", [] {
             std::string open, close;
             for (int i = 0; i < 65; ++i) {
                 open += "<nodegraph name=\"g" + std::to_string(i) + "\">\n<output name=\"out\" type=\"color3\" " +
                         (i < 64 ? "nodegraph=\"g" + std::to_string(i + 1) + "\" " : std::string()) + "/>\n";
                 close += "</nodegraph>\n";
             }
             return Document(open + close +
                             "<UsdPreviewSurface name=\"S\" type=\"surfaceshader\">\n"
                             "<input name=\"diffuseColor\" type=\"color3\" nodegraph=\"g0\" /></UsdPreviewSurface>\n"
                             "<surfacematerial name=\"M\" type=\"material\">\n"
                             "<input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"S\" /></surfacematerial>\n");
         }(),
         "<nodegraph name=\"g64\">: node graphs nest deeper than 64"},
        {"IncludesAMissingDocument",
         Document("<xi:include href=\"gone.mtlx\" />\n"), ".mtlx:3: <xi:include href=\"gone.mtlx\">: cannot open"},
    };
    for (const DamagedCase& c : cases) {
        const std::string path = Write(std::string(c.name) + ".mtlx", c.text);
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FALSE(SdfLayer::FindOrOpen(path)) << c.name;
        EXPECT_TRUE(capture.Contains(c.reason)) << c.name;
        EXPECT_TRUE(capture.Contains(std::string(c.name) + ".mtlx")) << c.name << ": the file is named";
    }
}

// A node graph of a 1,000-node chain that 1,000 materials read is written
// once, in the first of them; the next ones hold a node graph referencing
// it until what those references compose meets the document's bound of
// prims, and the rest read the first one's: the document makes about as
// many prims as it has nodes and materials.
TEST_F(MtlxLayer, AGraphManyMaterialsReadIsWrittenOnce) {
    constexpr int kChain = 1000, kMaterials = 1000;
    std::string body = "<nodegraph name=\"NG\">\n";
    for (int i = 0; i < kChain; ++i) {
        body += "<add name=\"n" + std::to_string(i) + "\" type=\"float\">";
        if (i > 0) body += "<input name=\"in1\" type=\"float\" nodename=\"n" + std::to_string(i - 1) + "\" />";
        body += "</add>\n";
    }
    body += "<output name=\"out\" type=\"float\" nodename=\"n" + std::to_string(kChain - 1) + "\" />\n</nodegraph>\n";
    for (int m = 0; m < kMaterials; ++m) {
        const std::string n = std::to_string(m);
        body += "<UsdPreviewSurface name=\"S" + n + "\" type=\"surfaceshader\">"
                "<input name=\"roughness\" type=\"float\" nodegraph=\"NG\" output=\"out\" /></UsdPreviewSurface>\n"
                "<surfacematerial name=\"M" + n + "\" type=\"material\"><input name=\"surfaceshader\" "
                "type=\"surfaceshader\" nodename=\"S" + n + "\" /></surfacematerial>\n";
    }
    const std::string text = Document(body);
    ASSERT_LT(text.size(), 400u * 1000u);
    const auto start = std::chrono::steady_clock::now();
    SdfData data;
    std::string error;
    ASSERT_TRUE(pellorn::usd::ReadMtlxLayer(text, "shared.mtlx", data, &error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    std::size_t prims = 0;
    for (const SdfPath& path : data.GetSpecPaths()) prims += path.IsPrimPath();
    EXPECT_LT(prims, std::size_t{kChain + 2 * kMaterials + 64});
    const SdfPath graph("/MaterialX/Materials/M0/NG");
    EXPECT_TRUE(data.HasSpec(graph.AppendChild(TfToken("n0"))));
    const VtValue referenced = data.Get(SdfPath("/MaterialX/Materials/M1/NG"), SdfFieldKeys->References);
    ASSERT_TRUE(referenced.IsHolding<SdfReferenceListOp>());
    EXPECT_EQ(referenced.UncheckedGet<SdfReferenceListOp>().GetPrependedItems(),
              std::vector<SdfReference>{SdfReference(std::string(), graph)});
    EXPECT_FALSE(data.HasSpec(SdfPath("/MaterialX/Materials/M1/NG/n0")));
    EXPECT_FALSE(data.HasSpec(SdfPath("/MaterialX/Materials/M999/NG")));
    for (const char* input : {"/MaterialX/Materials/M0/S0.inputs:roughness", "/MaterialX/Materials/M999/S999.inputs:roughness"}) {
        const VtValue connections = data.Get(SdfPath(input), SdfFieldKeys->ConnectionPaths);
        ASSERT_TRUE(connections.IsHolding<SdfPathListOp>()) << input;
        EXPECT_EQ(connections.UncheckedGet<SdfPathListOp>().GetExplicitItems(),
                  SdfPathVector{graph.AppendProperty(TfToken("outputs:out"))});
    }
}

// Each material holds its own copy of the top-level nodes it reaches, so a
// small document whose materials all reach one long chain of such nodes
// would make materials x nodes prims: past the bound the document is
// refused with that reason, by default in proportion to its elements.
TEST_F(MtlxLayer, ADocumentThatWouldMakeTooManyPrimsIsRefused) {
    std::string body;
    constexpr int kChain = 40, kMaterials = 40;
    for (int i = 0; i < kChain; ++i) {
        body += "<add name=\"n" + std::to_string(i) + "\" type=\"float\">";
        if (i > 0) body += "<input name=\"in1\" type=\"float\" nodename=\"n" + std::to_string(i - 1) + "\" />";
        body += "</add>\n";
    }
    body += "<UsdPreviewSurface name=\"S\" type=\"surfaceshader\">"
            "<input name=\"roughness\" type=\"float\" nodename=\"n" + std::to_string(kChain - 1) +
            "\" /></UsdPreviewSurface>\n";
    for (int m = 0; m < kMaterials; ++m)
        body += "<surfacematerial name=\"M" + std::to_string(m) +
                "\" type=\"material\"><input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"S\" />"
                "</surfacematerial>\n";
    const std::string text = Document(body);
    SdfData data;
    std::string error;
    EXPECT_TRUE(pellorn::usd::ReadMtlxLayer(text, "chain.mtlx", data, &error)) << error;
    EXPECT_FALSE(pellorn::usd::ReadMtlxLayer(text, "chain.mtlx", data, &error, {}, kChain * kMaterials / 2));
    EXPECT_NE(error.find("chain.mtlx:"), std::string::npos) << error;
    EXPECT_NE(error.find(": it would make more than 800 prims"), std::string::npos) << error;
    // 100 materials reaching a 100-node chain: 10,200 prims from about 600
    // elements, past 8 for each.
    std::string wide;
    for (int i = 0; i < 100; ++i) {
        wide += "<add name=\"n" + std::to_string(i) + "\" type=\"float\">";
        if (i > 0) wide += "<input name=\"in1\" type=\"float\" nodename=\"n" + std::to_string(i - 1) + "\" />";
        wide += "</add>\n";
    }
    for (int m = 0; m < 100; ++m)
        wide += "<UsdPreviewSurface name=\"S" + std::to_string(m) +
                "\" type=\"surfaceshader\"><input name=\"roughness\" type=\"float\" nodename=\"n99\" />"
                "</UsdPreviewSurface>\n<surfacematerial name=\"M" + std::to_string(m) +
                "\" type=\"material\"><input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"S" +
                std::to_string(m) + "\" /></surfacematerial>\n";
    EXPECT_FALSE(pellorn::usd::ReadMtlxLayer(Document(wide), "wide.mtlx", data, &error));
    EXPECT_NE(error.find("wide.mtlx:"), std::string::npos) << error;
    EXPECT_NE(error.find(" elements (each material holds its own copy"), std::string::npos) << error;
}


// A sublayered document's look binds its materials to the prims its
// geometry names: by `geom`, through a collection (its included geometry
// and collections, less its excluded geometry), a later assignment of the
// same prim replacing an earlier one; an explicit binding of the stage's
// own is stronger.
TEST_F(MtlxLayer, ALooksAssignmentsBindItsMaterialsToTheGeometryItNames) {
    Write("look.mtlx",
          RedAndBlueDocument(R"(
  <collection name="inner" includegeom="/Set/C, /Set/D" />
  <collection name="outer" includegeom="/Set/B" includecollection="inner" excludegeom="/Set/D" />
  <look name="Studio">
    <materialassign name="a" material="Red" geom="/Set/A, /Set/E" />
    <materialassign name="b" material="Blue" collection="outer" />
    <materialassign name="e" material="Blue" geom="/Set/E" />
    <materialassign name="p" material="Red" geom="/Set/*" />
    <materialassign name="o" material="Blue" geom="/Other" />
    <materialassign name="r" material="Red" geom="/" />
  </look>
  <look name="Other">
    <materialassign name="o" material="Blue" geom="/Set/A" />
  </look>
)"));
    // The stage's own layer: the set's meshes, F bound by the stage itself.
    const SdfLayerRefPtr root = SdfLayer::CreateAnonymous("root.usda");
    root->InsertSubLayerPath((_dir / "look.mtlx").string());
    root->CreatePrimSpec(SdfPath("/Set"), SdfSpecifierDef, TfToken("Xform"));
    for (const char* mesh : {"A", "B", "C", "D", "E", "F", "G"})
        root->CreatePrimSpec(SdfPath("/Set").AppendChild(TfToken(mesh)), SdfSpecifierDef, TfToken("Mesh"));
    root->CreatePrimSpec(SdfPath("/Set/G/H"), SdfSpecifierDef, TfToken("Mesh"));
    root->CreatePrimSpec(SdfPath("/Other"), SdfSpecifierDef, TfToken("Mesh"));
    const SdfPath own("/Set/F.material:binding");
    root->CreatePropertySpec(own, SdfSpecTypeRelationship);
    SdfPathListOp target;
    target.SetExplicitItems({SdfPath("/MaterialX/Materials/Red")});
    root->SetField(own, SdfFieldKeys->TargetPaths, VtValue(target));
    SdfTokenListOp schemas;
    schemas.SetPrependedItems({TfToken("MaterialBindingAPI")});
    root->SetField(SdfPath("/Set/F"), SdfFieldKeys->ApiSchemas, VtValue(schemas));
    pellorn::usd::DiagnosticCapture capture;
    const UsdStageRefPtr stage = UsdStage::Open(root);
    ASSERT_TRUE(stage);
    // The pattern assigned last binds every prim it matches, by name
    // assigned before or not; the root itself is left out.
    ExpectBound(stage, {{"/Set/A", "/MaterialX/Materials/Red"},
                        {"/Set/B", "/MaterialX/Materials/Red"},
                        {"/Set/C", "/MaterialX/Materials/Red"},
                        {"/Set/D", "/MaterialX/Materials/Red"},
                        {"/Set/E", "/MaterialX/Materials/Red"},
                        {"/Set/F", "/MaterialX/Materials/Red"},
                        {"/Set/G/H", "/MaterialX/Materials/Red"},
                        {"/Other", "/MaterialX/Materials/Blue"}});
    EXPECT_TRUE(capture.Contains("look.mtlx:24: <materialassign name=\"r\">: the geometry '/' is the root"));
}

// A pattern whose first name holds wildcards matches the root prims of the
// stage the document is sublayered in, in the order of the look's
// assignments, alone or with deeper names; the document's own materials are
// no root of the stage. One document serves stages of other roots.
TEST_F(MtlxLayer, APatternOfTheRootsChildrenBindsTheStagesRootPrims) {
    Write("look.mtlx",
          RedAndBlueDocument(R"(
  <look name="Studio">
    <materialassign name="all" material="Blue" geom="/*" />
    <materialassign name="b" material="Red" geom="/B" />
    <materialassign name="geom" material="Red" geom="/[AC]*/Geom" />
    <materialassign name="c" material="Blue" geom="/C?" />
  </look>
)"));
    pellorn::usd::DiagnosticCapture capture;
    const UsdStageRefPtr stage = OpenOverLook({"/A", "/A/Geom", "/A/Other", "/B", "/B/Geom", "/Cx", "/Cx/Geom"});
    ASSERT_TRUE(stage);
    ExpectBound(stage, {{"/A", "/MaterialX/Materials/Blue"},
                        {"/A/Other", "/MaterialX/Materials/Blue"},
                        {"/A/Geom", "/MaterialX/Materials/Red"},
                        {"/B", "/MaterialX/Materials/Red"},
                        {"/B/Geom", "/MaterialX/Materials/Red"},
                        {"/Cx", "/MaterialX/Materials/Blue"},
                        {"/Cx/Geom", "/MaterialX/Materials/Blue"},
                        {"/MaterialX/Materials/Red", ""}});
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);

    const UsdStageRefPtr other = OpenOverLook({"/Z", "/Z/Geom"});
    ASSERT_TRUE(other);
    ExpectBound(other, {{"/Z", "/MaterialX/Materials/Blue"}, {"/Z/Geom", "/MaterialX/Materials/Blue"}});
    EXPECT_FALSE(other->GetPrimAtPath(SdfPath("/A")));
    ExpectBound(stage, {{"/A", "/MaterialX/Materials/Blue"}});
}

// A look sublayered in the layers of a referenced file binds inside the
// prim the reference takes, by its patterns of the root's children and by
// name, to materials standing inside that prim: the reference takes
// nothing else. (The referenced prims were left unbound.)
TEST_F(MtlxLayer, ALookInAReferencedFilesLayersBindsInsideThePrimTheReferenceTakes) {
    Write("look.mtlx",
          RedAndBlueDocument(R"(
  <look name="Studio">
    <materialassign name="all" material="Blue" geom="/*" />
    <materialassign name="geom" material="Red" geom="/Prop/Geom" />
  </look>
)"));
    const SdfLayerRefPtr asset = SdfLayer::CreateAnonymous("prop.usda");
    asset->InsertSubLayerPath((_dir / "look.mtlx").string());
    for (const char* prim : {"/Prop/Geom", "/Prop/Other"}) asset->CreatePrimSpec(SdfPath(prim), SdfSpecifierDef, TfToken("Mesh"));
    asset->SetDefaultPrim(TfToken("Prop"));
    const SdfLayerRefPtr root = SdfLayer::CreateAnonymous("root.usda");
    root->CreatePrimSpec(SdfPath("/Shelf"), SdfSpecifierDef, TfToken("Xform"));
    root->SetField(SdfPath("/Shelf"), SdfFieldKeys->References,
                   VtValue(SdfReferenceListOp::CreateExplicit({SdfReference(asset->GetIdentifier())})));
    pellorn::usd::DiagnosticCapture capture;
    const UsdStageRefPtr stage = UsdStage::Open(root);
    ASSERT_TRUE(stage);
    ExpectBound(stage, {{"/Shelf/Geom", "/Shelf/MaterialX/Materials/Red"},
                        {"/Shelf/Other", "/Shelf/MaterialX/Materials/Blue"},
                        {"/Shelf", "/Shelf/MaterialX/Materials/Blue"}});
    EXPECT_TRUE(UsdShadeMaterial(stage->GetPrimAtPath(SdfPath("/Shelf/MaterialX/Materials/Red"))).ComputeSurfaceSource(
        {TfToken("mtlx")}));
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/MaterialX")));
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);
}

// Patterns name the prims their names' wildcards match, each name's
// within that name, their descendants with them; a later assignment
// replaces an earlier one, and a collection's excluded prims stay out.
TEST_F(MtlxLayer, ALooksPatternsBindThePrimsTheyMatch) {
    Write("look.mtlx",
          RedAndBlueDocument(R"(
  <collection name="chairs" includegeom="/Room/Chair_*" excludegeom="/Room/Chair_2" />
  <look name="Studio">
    <materialassign name="t" material="Red" geom="/Room/T?ble" />
    <materialassign name="c" material="Blue" collection="chairs" />
    <materialassign name="l" material="Red" geom="/Room/Chair_1/Leg" />
    <materialassign name="s" material="Blue" geom="/Room/*a*a*a*a*a*a*a*a*" />
  </look>
)"));
    pellorn::usd::DiagnosticCapture capture;
    const UsdStageRefPtr stage =
        OpenOverLook({"/Room", "/Room/Table", "/Room/Table/Top", "/Room/Tables", "/Room/Chair_1", "/Room/Chair_1/Leg",
                      "/Room/Chair_1/Seat", "/Room/Chair_2", "/Room/Chair_2/Seat"});
    ASSERT_TRUE(stage);
    EXPECT_TRUE(capture.Contains("is a pattern of more than 8 stars, which is not read"));
    ExpectBound(stage, {{"/Room/Table", "/MaterialX/Materials/Red"},
                        {"/Room/Table/Top", "/MaterialX/Materials/Red"},
                        {"/Room/Tables", ""},
                        {"/Room/Chair_1/Seat", "/MaterialX/Materials/Blue"},
                        {"/Room/Chair_1/Leg", "/MaterialX/Materials/Red"},
                        {"/Room/Chair_2", ""},
                        {"/Room/Chair_2/Seat", ""},
                        {"/Room", ""}});
}

// A later assignment replaces the bindings earlier ones made on the prims
// it holds: a prim's own collection bindings (which come before its direct
// one) and its descendants' bindings, whether the earlier assignment bound
// by name, by a collection with excluded geometry or by a pattern.
TEST_F(MtlxLayer, ALaterAssignmentReplacesEarlierBindingsOfThePrimsItHolds) {
    Write("look.mtlx",
          RedAndBlueDocument(R"(
  <collection name="most" includegeom="/Set/A" excludegeom="/Set/A/Keep" />
  <look name="Studio">
    <materialassign name="c" material="Blue" collection="most" />
    <materialassign name="a" material="Red" geom="/Set/A" />
    <materialassign name="p" material="Blue" geom="/Set/B*" />
    <materialassign name="d" material="Blue" geom="/Set/C/D" />
    <materialassign name="s" material="Red" geom="/Set" />
    <materialassign name="e" material="Blue" geom="/Set/E" />
  </look>
)"));
    const UsdStageRefPtr stage =
        OpenOverLook({"/Set", "/Set/A", "/Set/A/Part", "/Set/A/Keep", "/Set/Bench", "/Set/C", "/Set/C/D", "/Set/E"});
    ASSERT_TRUE(stage);
    ExpectBound(stage, {{"/Set/A", "/MaterialX/Materials/Red"},
                        {"/Set/A/Part", "/MaterialX/Materials/Red"},
                        {"/Set/A/Keep", "/MaterialX/Materials/Red"},
                        {"/Set/Bench", "/MaterialX/Materials/Red"},
                        {"/Set/C/D", "/MaterialX/Materials/Red"},
                        {"/Set/E", "/MaterialX/Materials/Blue"}});
}

// A document of several looks binds each inside a variant of its name of
// the variant set "look" on the root prims it assigns, which select the
// look group's default; a stage selecting another look gets its bindings.
TEST_F(MtlxLayer, EachOfSeveralLooksIsAVariantOfTheRootPrimsItAssigns) {
    Write("look.mtlx",
          RedAndBlueDocument(R"(
  <lookgroup name="All" looks="Day, Night" default="Night" />
  <look name="Day">
    <materialassign name="d" material="Red" geom="/Set/A, /Lamp" />
    <materialassign name="p" material="Red" geom="/Set/B*" />
  </look>
  <look name="Night">
    <materialassign name="n" material="Blue" geom="/Set/A" />
  </look>
)"));
    for (const char* selection : {"", "Day", "Night"}) {
        const SdfLayerRefPtr root = SdfLayer::CreateAnonymous("root.usda");
        root->InsertSubLayerPath((_dir / "look.mtlx").string());
        for (const char* prim : {"/Set", "/Set/A", "/Set/B", "/Lamp"})
            root->CreatePrimSpec(SdfPath(prim), SdfSpecifierDef, TfToken("Mesh"));
        if (*selection)
            for (const char* prim : {"/Set", "/Lamp"})
                root->SetField(SdfPath(prim), SdfFieldKeys->VariantSelection,
                               VtValue(SdfVariantSelectionMap{{"look", selection}}));
        const UsdStageRefPtr stage = UsdStage::Open(root);
        ASSERT_TRUE(stage);
        const bool day = std::string(selection) == "Day";
        const std::string red = day ? "/MaterialX/Materials/Red" : "";
        SCOPED_TRACE(selection);
        ExpectBound(stage, {{"/Set/A", day ? "/MaterialX/Materials/Red" : "/MaterialX/Materials/Blue"},
                            {"/Set/B", red.c_str()},
                            {"/Lamp", red.c_str()}});
    }
}

// MaterialX 1.37 materials: a shaderref is a shader of the node it names,
// its bindinputs its inputs (a value, or a node graph's output), and the
// graph's nodes read their uniform `parameter`s as inputs.
TEST_F(MtlxLayer, AShaderRefMaterialOfVersion137IsAMaterialOfItsShader) {
    const UsdStageRefPtr stage = UsdStage::Open(Write("old.mtlx", R"(<?xml version="1.0"?>
<materialx version="1.37">
  <nodegraph name="NG_Brick">
    <image name="bricks" type="color3">
      <parameter name="file" type="filename" value="brick.png" />
    </image>
    <output name="out" type="color3" nodename="bricks" />
  </nodegraph>
  <material name="Brick">
    <shaderref name="SR_Brick" node="standard_surface">
      <bindinput name="base_color" type="color3" nodegraph="NG_Brick" output="out" />
      <bindparam name="thin_walled" type="boolean" value="true" />
      <bindinput name="specular" type="float" value="0.25" />
    </shaderref>
  </material>
</materialx>
)"));
    ASSERT_TRUE(stage);
    const UsdShadeMaterial material(stage->GetPrimAtPath(SdfPath("/MaterialX/Materials/Brick")));
    ASSERT_TRUE(material);
    const UsdShadeShader surface = material.ComputeSurfaceSource({TfToken("mtlx")});
    ASSERT_TRUE(surface);
    TfToken id;
    EXPECT_TRUE(surface.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("ND_standard_surface_surfaceshader"));
    float specular = 0.0f;
    EXPECT_TRUE(surface.GetInput(TfToken("specular")).Get(&specular));
    EXPECT_FLOAT_EQ(specular, 0.25f);
    bool thin = false;
    EXPECT_TRUE(surface.GetInput(TfToken("thin_walled")).Get(&thin));
    EXPECT_TRUE(thin);
    const UsdShadeSourceInfoVector sources =
        UsdShadeConnectableAPI::GetConnectedSources(surface.GetInput(TfToken("base_color")));
    ASSERT_EQ(sources.size(), 1u);
    const UsdShadeNodeGraph graph(sources.front().source.GetPrim());
    ASSERT_TRUE(graph);
    const UsdShadeShader image = graph.ComputeOutputSource(TfToken("out"));
    ASSERT_TRUE(image);
    SdfAssetPath file;
    EXPECT_TRUE(image.GetInput(TfToken("file")).GetAttr().Get(&file));
    EXPECT_EQ(file.GetAssetPath(), "brick.png");
}

// Included documents add their elements: relative to the including
// document, one that two include is read once, and the including
// document's own element of a name wins. A loop of includes and nesting
// past the bound are refused, naming the include's file and line.
TEST_F(MtlxLayer, IncludedDocumentsAddTheirElementsWithinTheirBounds) {
    std::filesystem::create_directories(_dir / "lib");
    Write("lib/red.mtlx", Document(MtlxPreviewMaterial("Red", "1, 0, 0") + MtlxPreviewMaterial("Mine", "0, 1, 0")));
    Write("lib/both.mtlx", Document("<xi:include href=\"red.mtlx\" />\n<xi:include href=\"./red.mtlx\" />\n"));
    const UsdStageRefPtr stage = UsdStage::Open(
        Write("main.mtlx", Document("<xi:include href=\"lib/both.mtlx\" />\n<xi:include href=\"lib/red.mtlx\" />\n" +
                                    MtlxPreviewMaterial("Mine", "0, 0, 1"))));
    ASSERT_TRUE(stage);
    EXPECT_TRUE(UsdShadeMaterial(stage->GetPrimAtPath(SdfPath("/MaterialX/Materials/Red"))));
    GfVec3f colour;
    EXPECT_TRUE(UsdShadeShader(stage->GetPrimAtPath(SdfPath("/MaterialX/Materials/Mine/SR_Mine")))
                    .GetInput(TfToken("diffuseColor"))
                    .Get(&colour));
    EXPECT_EQ(colour, GfVec3f(0, 0, 1)) << "the including document's own material";

    // Inside a package an include names a file of that package, never one
    // beside it.
    Write("outside.mtlx", Document(MtlxPreviewMaterial("Out", "1, 0, 0")));
    Write("pkg.usdz", pellorn::usd::MakeStoredPackage({{"look.mtlx", Document("<xi:include href=\"lib/in.mtlx\" />\n")},
                                                      {"lib/in.mtlx", Document(MtlxPreviewMaterial("In", "0, 1, 0"))}}));
    const UsdStageRefPtr packaged = UsdStage::Open((_dir / "pkg.usdz").string());
    ASSERT_TRUE(packaged);
    EXPECT_TRUE(UsdShadeMaterial(packaged->GetPrimAtPath(SdfPath("/MaterialX/Materials/In"))));
    Write("escape.usdz",
          pellorn::usd::MakeStoredPackage({{"look.mtlx", Document("<xi:include href=\"../outside.mtlx\" />\n")}}));

    Write("a.mtlx", Document("<xi:include href=\"b.mtlx\" />\n"));
    Write("b.mtlx", Document("\n<xi:include href=\"a.mtlx\" />\n"));
    for (int i = 0; i < 20; ++i)
        Write("deep" + std::to_string(i) + ".mtlx", Document("<xi:include href=\"deep" + std::to_string(i + 1) + ".mtlx\" />\n"));
    Write("deep20.mtlx", Document(""));
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {{"a.mtlx", "b.mtlx:4: <xi:include href=\"a.mtlx\">: "},
                   {"deep0.mtlx", "deep15.mtlx:3: <xi:include href=\"deep16.mtlx\">: includes nest deeper than 16"},
                   {"escape.usdz", "escape.usdz[look.mtlx]:3: <xi:include href=\"../outside.mtlx\">: "}};
    for (const auto& [file, reason] : refused) {
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FALSE(SdfLayer::FindOrOpen((_dir / file).string())) << file;
        EXPECT_TRUE(capture.Contains(reason)) << file;
    }
}

}  // namespace
