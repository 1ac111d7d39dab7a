/*
 * Exports shader prims of inline stages through DirectShading and checks the plug-in graph that
 * results: types, names, links, converter chains and warnings. Tests follow the graph from a
 * returned plug-in through its parameters, mostly with linkOf and param. The fixture's stage and
 * DirectShading belong together and are replaced by each call of shadingFor, so a reference from
 * an earlier call must not be used after a later one.
 */
#include "usdprovider/direct/shader_network.h"

#include <kelo/parameter_list.h>
#include <kutils/plugin_api/plugin_desc.h>
#include <kutils/reporting/progress_callback.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_assets.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

TEST(ShaderIds, IdsBecomePluginTypes) {
    // The type is what follows the first "kelo:", wherever that stands: "foo kelo:TexNoise" gives
    // "TexNoise", and "kelo:a kelo:b" keeps its second marker. An id that names no plug-in passes
    // through unchanged, apart from "UsdPreviewSurface", which maps to its MaterialX node name.
    const std::pair<const char*, const char*> cases[] = {
        {"UsdPreviewSurface", "ND_UsdPreviewSurface_surfaceshader"},
        {"ND_KeloTexDirt", "TexDirt"},
        {"ND_image_color3", "ND_image_color3"},
        {"foo kelo:TexNoise", "TexNoise"},
        {"kelo:a kelo:b", "a kelo:b"},
        {"UsdUVTexture", "UsdUVTexture"},
        {"", ""},
    };
    for (const auto& [id, type] : cases) EXPECT_EQ(DirectShading::shaderIdToPluginType(id), type) << id;
}

// What a plug-in parameter links to: the plug-in's type and name and the output.
struct Link {
    std::string type, name, output;
    bool operator==(const Link&) const = default;
};
// Lets GoogleTest print both links in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Link& link) {
    return out << link.type << " '" << link.name << "' ." << link.output;
}

class ShaderNetwork : public StubPluginsTest {
protected:
    DirectShading& shadingFor(const char* usda) {
        stage = stageFromUsda(usda);
        // The callback looks up the shading member when it is called, not when it is made. During
        // the constructor that member does not hold the new object yet, so the callback may only
        // run once the assignment is done.
        shading = std::make_unique<DirectShading>(exporterFor(stage, [this](const UsdAttribute& file) {
            return shading->exportBitmapTexture(file, false, "");
        }));
        return *shading;
    }
    UsdShadeConnectableAPI shader(const char* path) const {
        return UsdShadeConnectableAPI(stage->GetPrimAtPath(SdfPath(path)));
    }
    // Turns a missing parameter into "(none)" and a parameter without an object into "(null)", so
    // a failed comparison tells the two apart. A null output name becomes an empty string. The
    // plug-in may be null, which also gives "(none)".
    static Link linkOf(Plugin* plugin, const char* parameter, int element = 0) {
        KeloPluginParameter* found = plugin ? getKeloPluginInterface(plugin)->getParameter(parameter) : nullptr;
        if (!found) return {"(none)", "", ""};
        const char* output = nullptr;
        auto* linked = static_cast<Plugin*>(found->getObject(element, 0.0, &output));
        if (!linked) return {"(null)", "", ""};
        const char* name = linked->getPluginName();
        return {getPluginTypeName(linked), name ? name : "", output ? output : ""};
    }
    // Unlike linkOf this has no null check on the plug-in; the result is null if the plug-in has
    // no such parameter.
    static KeloPluginParameter* param(Plugin* plugin, const char* name) {
        return getKeloPluginInterface(plugin)->getParameter(name);
    }

    UsdStageRefPtr stage;
    std::unique_ptr<DirectShading> shading;
};

// "Op" covers an output name its source does not declare as a plug-in output, one it does, and an
// input of an unsupported type. "Loop1" and "Loop2" feed each other. "Nothing" has no type at all,
// while "Bare" is a Shader without an id.
constexpr const char* kNetwork = R"(#usda 1.0
def Material "Mat" {
    def Shader "Col" { uniform token info:id = "kelo:TexAColor"  color4f outputs:g  float outputs:product }
    def Shader "Ops" { uniform token info:id = "kelo:TexFloatOp"  float outputs:product }
    def Shader "Op" {
        uniform token info:id = "kelo:TexFloatOp"
        float inputs:float_a.connect = </Mat/Col.outputs:g>
        float inputs:float_b.connect = </Mat/Ops.outputs:product>
        half inputs:mode = 1
    }
    def Shader "Diffuse" {
        uniform token info:id = "kelo:BRDFDiffuse"
        color3f inputs:color = (0.5, 0.25, 1)
        string inputs:color_tex = "maps/wood.png"
    }
    def Shader "Loop1" { uniform token info:id = "kelo:TexFloatOp"  float inputs:float_a.connect = </Mat/Loop2.outputs:product>  float outputs:product }
    def Shader "Loop2" { uniform token info:id = "kelo:TexFloatOp"  float inputs:float_a.connect = </Mat/Loop1.outputs:product>  float outputs:product }
    def "Nothing" {}
    def Shader "Bare" {}
}
)";

TEST_F(ShaderNetwork, InputsBecomeLinksValuesAndMessages) {
    DirectShading& shading = shadingFor(kNetwork);
    Plugin* op = shading.exportShaderBrdf(shader("/Mat/Op"), 0.0);
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->getPluginName(), "|Mat|Op|brdf");
    // "g" is no output of the source: a colour operator picks the channel.
    EXPECT_EQ(linkOf(op, "float_a"), (Link{"TexAColorOp", "|Mat|Op|tex", "green"}));
    // The same shader exported as a texture gets the channel operator as well.
    EXPECT_EQ(linkOf(shading.exportTextureShader(shader("/Mat/Op"), 0.0, false), "float_a").type, "TexAColorOp");
    // A float output the source has keeps its name; the source is a texture.
    EXPECT_EQ(linkOf(op, "float_b"), (Link{"TexFloatOp", "|Mat|Ops|tex", "product"}));
    EXPECT_EQ(param(op, "mode"), nullptr);
    // Op has been exported twice by now, as a BRDF and as a texture, yet the warning stands there
    // once.
    EXPECT_EQ(progress.textsAt(kMessageWarning), std::vector<std::string>{"Unsupported parameter: mode (type half)\n"});

    Plugin* diffuse = shading.exportShaderBrdf(shader("/Mat/Diffuse"), 0.0);
    EXPECT_EQ(param(diffuse, "color")->getColor(0, 0.0), (Color{0.5f, 0.25f, 1.0f}));
    // A plain string on a texture parameter becomes a bitmap texture named after the shader that
    // holds it. No such file exists, and the link is made all the same.
    EXPECT_EQ(linkOf(diffuse, "color_tex"), (Link{"TexBitmap", "|Mat|Diffuse|tex", ""}));

    // A network that leads back to itself ends with the shader met again.
    Plugin* loop = shading.exportShaderBrdf(shader("/Mat/Loop1"), 0.0);
    ASSERT_NE(loop, nullptr);
    Plugin* inner = nullptr;
    {
        const char* output = nullptr;
        inner = static_cast<Plugin*>(param(loop, "float_a")->getObject(0, 0.0, &output));
    }
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->getPluginName(), "|Mat|Loop2|tex");
    // Loop1 as a BRDF links to Loop2 as a texture, whose float_a would lead back to Loop1. The
    // export stops there: the parameter exists but holds no plug-in, so following the links comes
    // to an end.
    EXPECT_NE(param(inner, "float_a")->getType(0, 0.0), kParamPlugin);

    for (int twice = 0; twice < 2; ++twice) {
        // The two nulls have different causes. An untyped prim is no shader at all; a Shader
        // without an id falls back to its prim type, "Shader", and no plug-in of that type can be
        // made.
        EXPECT_EQ(shading.exportShaderBrdf(shader("/Mat/Nothing"), 0.0), nullptr);
        EXPECT_EQ(shading.exportShaderBrdf(shader("/Mat/Bare"), 0.0), nullptr);
    }
    // The cached nulls say nothing more; what is left out is named by its
    // prim and layer.
    const std::string layer = stage->GetRootLayer()->GetIdentifier();
    // The list still starts with the warning for Op, as the recorder gathers messages over the
    // whole test. Each failing prim adds one message although it was exported twice.
    EXPECT_EQ(progress.textsAt(kMessageWarning),
              (std::vector<std::string>{"Unsupported parameter: mode (type half)\n",
                                        "Unsupported shader type: \"\" of </Mat/Nothing> in @" + layer + "@",
                                        "Failed to create plugin of type: \"Shader\" for </Mat/Bare> in @" + layer + "@"}));
}

TEST_F(ShaderNetwork, AParameterWithoutAnInputOfItsNameTakesItsFirstFurtherNameTheShaderHas) {
    // "shadowColor" of a sun answers to "shadow_color" too.
    DirectShading& shading = shadingFor(R"(#usda 1.0
def Shader "ByAlias" {
    uniform token info:id = "kelo:SunLight"
    color3f inputs:shadow_color = (0.25, 0.5, 0.75)
}
def Shader "ByName" {
    uniform token info:id = "kelo:SunLight"
    color3f inputs:shadowColor = (1, 0, 0)
    color3f inputs:shadow_color = (0, 1, 0)
}
)");
    // Only the alias is authored, so its value must arrive under the parameter's own name.
    Plugin* byAlias = shading.exportShaderNode(shader("/ByAlias"), 0.0);
    ASSERT_NE(param(byAlias, "shadowColor"), nullptr);
    EXPECT_EQ(param(byAlias, "shadowColor")->getColor(0, 0.0), (Color{0.25f, 0.5f, 0.75f}));
    Plugin* byName = shading.exportShaderNode(shader("/ByName"), 0.0);
    ASSERT_NE(param(byName, "shadowColor"), nullptr);
    // Both names are authored with different colours: red from the parameter's own name wins over
    // green from the alias.
    EXPECT_EQ(param(byName, "shadowColor")->getColor(0, 0.0), (Color{1.0f, 0.0f, 0.0f}));
}

TEST_F(ShaderNetwork, OutputsAdaptThroughConverters) {
    DirectShading& shading = shadingFor(R"(#usda 1.0
def Shader "Vec" { uniform token info:id = "kelo:TexVectorOp" }
def Shader "Int" { uniform token info:id = "kelo:TexSwitchInt" }
def Shader "Col" { uniform token info:id = "kelo:TexAColor" }
)");
    struct Case {
        const char* shader;
        const char* output;
        bool toColor;
        std::vector<std::string> chain;  // converter types, outermost first
    };
    // A vector has no direct way to a float: cross_product first goes through TexVectorToColor and
    // then TexColorToFloat. An integer takes two steps to a colour in the same way. A source that
    // already has the wanted kind comes back without a converter.
    const Case cases[] = {
        {"/Vec", "cross_product", false, {"TexColorToFloat", "TexVectorToColor", "TexVectorOp"}},
        {"/Vec", "cross_product", true, {"TexVectorToColor", "TexVectorOp"}},
        {"/Int", "", true, {"TexFloatToColor", "TexIntToFloat", "TexSwitchInt"}},
        {"/Col", "", false, {"TexColorToFloat", "TexAColor"}},
        {"/Col", "", true, {"TexAColor"}},
    };
    for (const Case& c : cases) {
        // A copy, since the adapters take the output name by reference and change it.
        std::string output = c.output;
        Plugin* source = shading.exportTextureShader(shader(c.shader), 0.0, false);
        Plugin* adapted = c.toColor ? shading.adaptToColor(source, output) : shading.adaptToFloat(source, output);
        std::vector<std::string> chain;
        // Walks from the outermost converter inwards along "input" and stops at the first plug-in
        // without such a parameter, which is the source itself.
        for (Plugin* at = adapted; at;) {
            chain.emplace_back(getPluginTypeName(at));
            KeloPluginParameter* input = param(at, "input");
            const char* inner = nullptr;
            at = input ? static_cast<Plugin*>(input->getObject(0, 0.0, &inner)) : nullptr;
        }
        EXPECT_EQ(chain, c.chain) << c.shader << c.toColor;
        // A converter is read through its default output, so the source's output name must be
        // cleared; left as "cross_product" it would be looked up on the converter.
        EXPECT_EQ(output, "") << c.shader;
    }
    std::string unknown = "no_such_output";
    // An output the source does not have gives null instead of a converter on some other output.
    EXPECT_EQ(shading.adaptToFloat(shading.exportTextureShader(shader("/Col"), 0.0, false), unknown), nullptr);
}

// The stage declares three list entries but connects only the first and the third.
TEST_F(ShaderNetwork, NumberedInputsCloseUpAndMaterialsAreWrapped) {
    DirectShading& shading = shadingFor(R"(#usda 1.0
def Material "Mat" {
    def Shader "B1" { uniform token info:id = "kelo:BRDFDiffuse"  token outputs:out }
    def Shader "B3" { uniform token info:id = "kelo:BRDFDiffuse"  token outputs:out }
    def Shader "Multi" {
        uniform token info:id = "kelo:MtlMulti"
        int inputs:mtls_list_count = 3
        token inputs:mtls_list_1.connect = </Mat/B1.outputs:out>
        token inputs:mtls_list_3.connect = </Mat/B3.outputs:out>
    }
}
)");
    Plugin* multi = shading.exportShaderBrdf(shader("/Mat/Multi"), 0.0);
    ASSERT_NE(multi, nullptr);
    KeloPluginParameter* list = param(multi, "mtls_list");
    ASSERT_NE(list, nullptr);
    // The gap closes up, so the list has two entries and not the declared three: B3 moves from
    // number 3 to index 1.
    ASSERT_EQ(list->getCount(0.0), 2);
    // The list takes materials, so each BRDF is wrapped in a MtlSingleBRDF, whose name adds "|mtl"
    // to that of the BRDF.
    EXPECT_EQ(linkOf(multi, "mtls_list", 0), (Link{"MtlSingleBRDF", "|Mat|B1|brdf|mtl", ""}));
    EXPECT_EQ(linkOf(multi, "mtls_list", 1), (Link{"MtlSingleBRDF", "|Mat|B3|brdf|mtl", ""}));
    // MtlMulti is a material already, so wrapping hands back the same plug-in.
    EXPECT_EQ(shading.wrapAsMaterial(multi, ""), multi);
}

// First the plug-in type a displaced mesh node gets from its two switches, then how the radius of
// a dirt texture and its multiplier are joined.
TEST_F(ShaderNetwork, NodeKindsByTheirSwitches) {
    struct Case {
        int displace, subdivide;
        const char* type;  // null: no plug-in
    };
    // Subdivision decides first: with it on, the type is GeomStaticSmoothedMesh whatever the
    // displacement switch says. With both off there is no plug-in. The first element spells out
    // Case so that the element type of the list can be deduced.
    for (const Case c : {Case{0, 0, nullptr}, {1, 0, "GeomDisplacedMesh"}, {0, 1, "GeomStaticSmoothedMesh"},
                         {1, 1, "GeomStaticSmoothedMesh"}}) {
        const std::string usda = "#usda 1.0\ndef Shader \"D\" { uniform token info:id = \"kelo:GeomDisplacedMesh\"\n"
                                 "int inputs:kelo_displ_use = " + std::to_string(c.displace) +
                                 "\nint inputs:render_as_subdivision = " + std::to_string(c.subdivide) + " }\n";
        DirectShading& shading = shadingFor(usda.c_str());
        Plugin* made = shading.exportShaderNode(shader("/D"), 0.0);
        // Null on either side is compared as "none", since a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(made ? std::string(getPluginTypeName(made)) : "none", c.type ? c.type : "none");
    }

    DirectShading& shading = shadingFor(R"(#usda 1.0
def Material "Mat" {
    float inputs:occlusion = 0.5
    def Shader "Noise" { uniform token info:id = "kelo:TexFloatOp"  float outputs:product }
    def Shader "Dirt" {
        uniform token info:id = "kelo:TexDirt"
        float inputs:radius.connect = </Mat/Noise.outputs:product>
        float inputs:radius_mult.connect = </Mat.inputs:occlusion>
    }
}
)");
    // The radius is connected to a texture, and its multiplier to an input of the enclosing
    // material, which has to be resolved to its value of 0.5.
    Plugin* dirt = shading.exportShaderBrdf(shader("/Mat/Dirt"), 0.0);
    ASSERT_NE(dirt, nullptr);
    const Link radius = linkOf(dirt, "radius");
    EXPECT_EQ(radius.type, "TexFloatOp");
    const char* output = nullptr;
    // The radius does not link to the noise directly but to an operator in between, which holds
    // the noise in float_a and the multiplier in float_b.
    auto* product = static_cast<Plugin*>(param(dirt, "radius")->getObject(0, 0.0, &output));
    EXPECT_EQ(param(product, "mode")->getInt(0, 0.0), 0);
    EXPECT_EQ(linkOf(product, "float_a"), (Link{"TexFloatOp", "|Mat|Noise|tex", ""}));
    EXPECT_FLOAT_EQ(param(product, "float_b")->getFloat(0, 0.0), 0.5f);
}

// "Tex" and "Again" reach the same file and UV set by different routes: one through the material's
// input, one directly. "OtherSet" differs from them only in the primvar its reader names. "Placed"
// gives its file as a string, so no "@" marks it and ScratchAssets makes no file for it.
constexpr const char* kTextures = R"(#usda 1.0
def Material "Mat" {
    asset inputs:file = @maps/brick.png@
    def Shader "Reader" { uniform token info:id = "UsdPrimvarReader_float2"  token inputs:varname = "st"  float2 outputs:result }
    def Shader "Reader2" { uniform token info:id = "UsdPrimvarReader_float2"  token inputs:varname = "uv2"  float2 outputs:result }
    def Shader "Place" { uniform token info:id = "UsdTransform2d"  float2 outputs:result }
    def Shader "Tex" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file.connect = </Mat.inputs:file>
        float2 inputs:st.connect = </Mat/Reader.outputs:result>
    }
    def Shader "Again" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @maps/brick.png@
        float2 inputs:st.connect = </Mat/Reader.outputs:result>
    }
    def Shader "OtherSet" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @maps/brick.png@
        float2 inputs:st.connect = </Mat/Reader2.outputs:result>
    }
    def Shader "Placed" {
        uniform token info:id = "UsdUVTexture"
        string inputs:file = "maps/placed.png"
        float2 inputs:st.connect = </Mat/Place.outputs:result>
    }
    def Shader "NoFile" { uniform token info:id = "UsdUVTexture" }
    def Shader "Colors" { uniform token info:id = "UsdPrimvarReader_float3"  token inputs:varname = "paint" }
}
)";

TEST_F(ShaderNetwork, TextureShadersBecomeBitmapChainsPerFileAndUvSet) {
    // Lives to the end of the test, because its destructor deletes the folder with the files the
    // stage refers to.
    const ScratchAssets assets;
    // The text is a temporary that is gone after this statement, so shadingFor must not keep the
    // pointer.
    DirectShading& shading = shadingFor(assets.place(kTextures).c_str());
    Plugin* tex = shading.exportTextureShader(shader("/Mat/Tex"), 0.0, false);
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(getPluginTypeName(tex), "TexBitmap");
    EXPECT_STREQ(tex->getPluginName(), "|Mat|Tex|tex");
    // The UV generator and the buffer take their names from the material prim, while the texture
    // itself is named after its shader.
    EXPECT_EQ(linkOf(tex, "uvwgen"), (Link{"UVWGenMayaPlace2dTexture", "|Mat|uvw", ""}));
    EXPECT_EQ(linkOf(tex, "bitmap"), (Link{"BitmapBuffer", "|Mat|bmap", ""}));
    const char* output = nullptr;
    auto* uvw = static_cast<Plugin*>(param(tex, "uvwgen")->getObject(0, 0.0, &output));
    auto* buffer = static_cast<Plugin*>(param(tex, "bitmap")->getObject(0, 0.0, &output));
    EXPECT_EQ(param(uvw, "uvw_channel")->getInt(0, 0.0), 0);
    // The set name comes from the varname of the connected primvar reader.
    EXPECT_STREQ(param(uvw, "uv_set_name")->getString(0, 0.0), "st");
    // Only the end of the name is known here, since the file lies in a scratch folder that differs
    // from run to run.
    EXPECT_NE(std::string(param(buffer, "file")->getString(0, 0.0)).find("brick.png"), std::string::npos);
    EXPECT_EQ(param(buffer, "filter_type")->getInt(0, 0.0), 5);
    EXPECT_EQ(param(buffer, "transfer_function")->getInt(0, 0.0), 2);

    // The same plug-in comes back for another shader prim: textures are shared by resolved file
    // and UV set, not by prim.
    EXPECT_EQ(shading.exportTextureShader(shader("/Mat/Again"), 0.0, false), tex);
    Plugin* otherSet = shading.exportTextureShader(shader("/Mat/OtherSet"), 0.0, false);
    ASSERT_NE(otherSet, nullptr);
    // Same file but another UV set, so sharing the first texture would read the wrong coordinates.
    EXPECT_NE(otherSet, tex);
    auto* otherUvw = static_cast<Plugin*>(param(otherSet, "uvwgen")->getObject(0, 0.0, &output));
    EXPECT_STREQ(param(otherUvw, "uv_set_name")->getString(0, 0.0), "uv2");

    // A UsdTransform2d is no known source of coordinates. The bitmap is still made and gets a UV
    // generator, which names no set, and the warning tells of the type.
    Plugin* placed = shading.exportTextureShader(shader("/Mat/Placed"), 0.0, false);
    ASSERT_NE(placed, nullptr);
    auto* placedUvw = static_cast<Plugin*>(param(placed, "uvwgen")->getObject(0, 0.0, &output));
    EXPECT_EQ(param(placedUvw, "uv_set_name"), nullptr);
    EXPECT_EQ(progress.textsAt(kMessageWarning), std::vector<std::string>{"Unknown UVWGen type: UsdTransform2d\n"});

    // Without a file there is nothing to read, so no texture is made.
    EXPECT_EQ(shading.exportTextureShader(shader("/Mat/NoFile"), 0.0, false), nullptr);
    Plugin* colors = shading.exportTextureShader(shader("/Mat/Colors"), 0.0, false);
    ASSERT_NE(colors, nullptr);
    // A colour primvar reader used as a texture itself becomes a TexUserColor that looks up the
    // primvar by name.
    EXPECT_STREQ(getPluginTypeName(colors), "TexUserColor");
    EXPECT_STREQ(param(colors, "user_attribute")->getString(0, 0.0), "paint");
}

}  // namespace
