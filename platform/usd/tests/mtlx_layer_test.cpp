// MaterialX documents opened as layers: their materials, shaders, node
// graphs, values and connections, and the reasons a damaged document is
// refused.
#include "mtlx_reader.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdShade/material.h"
#include "pxr/usd/usdShade/shader.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

struct DamagedCase {
    const char* name;
    std::string text;
    const char* reason;
};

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
    };
    for (const DamagedCase& c : cases) {
        const std::string path = Write(std::string(c.name) + ".mtlx", c.text);
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FALSE(SdfLayer::FindOrOpen(path)) << c.name;
        EXPECT_TRUE(capture.Contains(c.reason)) << c.name;
        EXPECT_TRUE(capture.Contains(std::string(c.name) + ".mtlx")) << c.name << ": the file is named";
    }
}

// Each material holds its own copy of what it reaches, so a small document
// whose materials all reach one long chain of nodes would make materials x
// nodes prims: past the bound the document is refused with that reason.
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
    EXPECT_NE(error.find("chain.mtlx: it would make more than 800 prims"), std::string::npos) << error;
}

}  // namespace
