/*
 * Checks the export of whole material networks: surfaces and their wrappers, shared bitmap
 * textures, displacement, warnings, cycles and AOV bindings. Most tests build a network, send it
 * through exportSurface and then read the plug-ins back by name, where a scene path such as
 * /M/Surface has become |M|Surface. Others call a single step, such as exportImageNode or
 * readCount, on a writer from writerFor. Plug-ins are found again by name, so repeated exports
 * share them, and a test that needs fresh ones has to use new paths.
 */
#include "shader_export_fixture.h"
#include "hdKelo/materials/texture_transfer.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A preview surface whose diffuse colour is a UV texture read through a
// primvar reader and a UV transform, and whose displacement is connected.
HdMaterialNetwork previewNetwork(const std::string& root, const std::string& file) {
    // Nodes are listed with the sources first and the surface last, the order in which a Hydra
    // network keeps its terminal at the end. The root is a parameter so that two materials can
    // read the same file.
    HdMaterialNetwork network;
    network.nodes = {
        shaderNode(root + "/Reader", "UsdPrimvarReader_float2", {{"varname", VtValue(std::string("st"))}}),
        shaderNode(root + "/Xform", "UsdTransform2d", {{"scale", VtValue(GfVec2f(3.0f, 3.0f))}}),
        shaderNode(root + "/Tex", "UsdUVTexture",
                {{"file", VtValue(file)},
                 {"sourceColorSpace", VtValue(TfToken("sRGB"))},
                 {"scale", VtValue(GfVec4f(2.0f, 2.0f, 2.0f, 1.0f))}}),
        shaderNode(root + "/Height", "UsdUVTexture", {{"file", VtValue(std::string("/maps/height.exr"))}}),
        shaderNode(root + "/Surface", "UsdPreviewSurface", {{"roughness", VtValue(0.25f)}}),
    };
    network.relationships = {
        shaderLink(root + "/Reader", "result", root + "/Xform", "in"),
        shaderLink(root + "/Xform", "result", root + "/Tex", "st"),
        shaderLink(root + "/Tex", "rgb", root + "/Surface", "diffuseColor"),
        shaderLink(root + "/Height", "r", root + "/Surface", "displacement"),
    };
    return network;
}

// The result is a chain: the render stats refer to the material through base_mtl, and the material
// refers to the surface shader through brdf. The material handle given to geometry is the
// outermost link.
TEST_F(ShaderExportTest, APreviewSurfaceBecomesItsRenderStatsOverASingleBrdfMaterial) {
    exportSurface("/World/Looks/Mat", previewNetwork("/World/Looks/Mat", "/maps/wood.png"), settings);

    const Kelo::Plugin stats = settings.materialHandle;
    // The outer plug-in is named after the material's path and the inner one after the surface
    // node, so neither name can collide with the surface's own.
    EXPECT_EQ(nameOf(stats), "|World|Looks|Mat|ipr");
    EXPECT_EQ(typeOf(stats), "MtlRenderStats");
    const Kelo::Plugin material = find("|World|Looks|Mat|Surface|mtl");
    EXPECT_EQ(typeOf(material), "MtlSingleBRDF");
    EXPECT_EQ(referenceOf(stats, "base_mtl"), "|World|Looks|Mat|Surface|mtl");
    EXPECT_EQ(referenceOf(material, "brdf"), "|World|Looks|Mat|Surface");
    const Kelo::Plugin surface = find("|World|Looks|Mat|Surface");
    EXPECT_EQ(typeOf(surface), "ND_UsdPreviewSurface_surfaceshader");
    EXPECT_FLOAT_EQ(facade->getParamFloat(surface.handle, "roughness"), 0.25f);

    // The texture is shared by its path; sRGB, scaled by the node's operator.
    const std::string texture = bitmapTextureName("/maps/wood.png", kTextureTransferSrgb);
    EXPECT_EQ(intOf(find(texture + "|bitmap"), "transfer_function"), 2);
    EXPECT_EQ(stringOf(find(texture + "|bitmap"), "file"), "/maps/wood.png");
    EXPECT_EQ(referenceOf(find(texture), "uvwgen"), texture + "|uvwgen");
    // The generator gets the mesh's set name, not the reader's varname: the authored "st" is
    // looked up as "uv".
    EXPECT_EQ(stringOf(find(texture + "|uvwgen"), "uv_set_name"), "uv");
    const Kelo::Plugin scale = find("|World|Looks|Mat|Tex|scale");
    // The texture is shared between materials, so a node's scale cannot be written on it. An
    // operator named after the node holds it instead, with the texture as its first operand.
    EXPECT_EQ(intOf(scale, "mode"), 2);
    EXPECT_EQ(referenceOf(scale, "color_a"), texture);
    EXPECT_EQ(referenceOf(surface, "diffuseColor"), "|World|Looks|Mat|Tex|scale");
    // The reader's "st" is the mesh's "uv"; the transform between is passed over.
    EXPECT_EQ(settings.userAttributeNames, (std::set<TfToken>{TfToken("st"), TfToken("uv")}));

    // The displacement is the surface plug-in's own displacement output.
    EXPECT_EQ(nameOf(settings.displacementTexture), "|World|Looks|Mat|Surface");
    EXPECT_EQ(settings.displacementTexture.output, "out_displacement");
    // Compared for equality, so the request must hold the displacement flag and no other.
    EXPECT_EQ(settings.requestFlags, HdKeloPrimExportSettings::requestDisplacement);
    // Zero is what a surface without displacement leaves here, so a real one must differ. The
    // value also has to fit in 32 bits.
    EXPECT_NE(settings.displacementHash, 0u);
    EXPECT_LE(settings.displacementHash, 0xFFFFFFFFu);
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}

TEST_F(ShaderExportTest, TwoMaterialsOfOneFileShareOneTextureTrioAndExportingAgainMakesNothingNew) {
    exportSurface("/A", previewNetwork("/A", "/maps/wood.png"), settings);
    // Taken after the first material, so the difference below covers the second and third exports
    // together. A difference of 4 thus also shows that the third made nothing.
    const int afterFirst = pluginCount();
    HdKeloPrimExportSettings second;
    exportSurface("/B", previewNetwork("/B", "/maps/wood.png"), second);
    HdKeloPrimExportSettings again;
    exportSurface("/B", previewNetwork("/B", "/maps/wood.png"), again);
    // Handles are compared, not names: the repeated export must return the very same plug-in.
    EXPECT_EQ(again.materialHandle.handle, second.materialHandle.handle);
    // The second material adds its surface, its two wrappers and its scale
    // operator; the textures, generators, buffers and channel picker are shared.
    EXPECT_EQ(pluginCount() - afterFirst, 4);
    EXPECT_TRUE(find(bitmapTextureName("/maps/wood.png", kTextureTransferSrgb)).handle);
    // Another spelling of the path is another texture.
    EXPECT_NE(bitmapTextureName("/maps/wood.png"), bitmapTextureName("/maps/Wood.png"));
    // The name is built from the text as given. Letter case and slash direction are not
    // normalised, so one file under two spellings is loaded as two textures.
    EXPECT_NE(bitmapTextureName("/maps/wood.png"), bitmapTextureName("\\maps\\wood.png"));
}

// Fixes the name format: a prefix and sixteen upper-case hexadecimal digits. Other code finds
// shared textures by calling the same function, so a change to the hash or its letter case changes
// every such name.
TEST_F(ShaderExportTest, TheTextureNameIsTheUpperCaseFnv1aHashOfThePathText) {
    // FNV-1a 64 of "a" is 0xAF63DC4C8601EC8C; of the empty text the offset basis.
    EXPECT_EQ(bitmapTextureName("a"), "|data|texture|AF63DC4C8601EC8C");
    EXPECT_EQ(bitmapTextureName(""), "|data|texture|CBF29CE484222325");
}

TEST_F(ShaderExportTest, SourceColourSpacesGiveTheirTransferFunctions) {
    // One row of the table. A null space leaves sourceColorSpace unauthored, which is not the same
    // input as "auto" although both are expected to give the same result.
    struct TransferCase {
        const char* space;
        int flags;
        int expected;
        const char* extension = ".png";
    };
    // Each row gets its own file, /maps/t0.png, /maps/t1.png and so on. Textures are shared by
    // path, so a repeated one could hand back a buffer that an earlier row had set up.
    int index = 0;
    // 8-bit formats are sRGB unless authored otherwise; floating-point ones linear.
    for (const TransferCase& c : {TransferCase{"sRGB", 0, 2}, TransferCase{"raw", 0, 0}, TransferCase{"auto", 0, 2},
                                  TransferCase{nullptr, 0, 2}, TransferCase{"auto", 0, 0, ".exr"},
                                  TransferCase{"sRGB", 0, 2, ".EXR"}, TransferCase{"sRGB", kTextureFlagNormalMap, 0},
                                  TransferCase{"sRGB", kTextureFlagLinear, 0}}) {
        const std::string file = "/maps/t" + std::to_string(index++) + c.extension;
        HdMaterialNetwork network;
        ShaderParams params{{"file", VtValue(file)}};
        // The order of precedence shows in the rows: a flag beats the authored space, as sRGB with
        // the normal map flag gives 0, and an authored space beats the extension, as sRGB on .EXR
        // gives 2. The extension decides just for "auto" and for no space.
        if (c.space) params.emplace_back("sourceColorSpace", VtValue(TfToken(c.space)));
        network.nodes = {shaderNode("/M/Tex", "UsdUVTexture", params)};
        HdKeloShaderExporter writer = writerFor();
        const ShaderNetworkView view(network);
        const Kelo::PluginOutput out = writer.exportImageNode(view, view.terminal(), c.flags);
        // The transfer function is part of the name, so one file read both as sRGB and as linear
        // makes two textures and neither changes the other.
        EXPECT_EQ(nameOf(out), bitmapTextureName(file, c.expected));
        const Kelo::Plugin buffer = find(bitmapTextureName(file, c.expected) + "|bitmap");
        EXPECT_EQ(intOf(buffer, "transfer_function"), c.expected) << (c.space ? c.space : "none") << " " << c.flags;
        // Negative colours are allowed by the linear flag alone. The raw and normal map rows also
        // end with transfer function 0 but keep this off.
        EXPECT_EQ(facade->getParamBool(buffer.handle, "allow_negative_colors"), (c.flags & kTextureFlagLinear) != 0);
    }
}

// A scale of 1 and a bias of 0 change nothing, so the shared texture itself is returned and no
// operator is made.
TEST_F(ShaderExportTest, ScaleAndBiasAddOperatorsOnlyWhenTheyChangeTheTexture) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Tex", "UsdUVTexture",
                          {{"file", VtValue(std::string("/maps/a.png"))},
                           {"scale", VtValue(GfVec4f(1.0f))},
                           {"bias", VtValue(GfVec4f(0.0f))}})};
    HdKeloShaderExporter writer = writerFor();
    const ShaderNetworkView plain(network);
    EXPECT_EQ(nameOf(writer.exportImageNode(plain, plain.terminal(), 0)), bitmapTextureName("/maps/a.png", kTextureTransferSrgb));

    // One non-zero component is enough for the operator. The scale is still 1, so the bias reads
    // the texture without a scale operator between them.
    network.nodes[0].parameters[TfToken("bias")] = VtValue(GfVec4f(0.5f, 0.0f, 0.0f, 0.0f));
    const ShaderNetworkView biased(network);
    const Kelo::PluginOutput out = writer.exportImageNode(biased, biased.terminal(), 0);
    EXPECT_EQ(nameOf(out), "|M|Tex|bias");
    // The bias operator has mode 3 where the scale operator has mode 2; swapping them would
    // multiply by the bias.
    EXPECT_EQ(intOf(out, "mode"), 3);
    EXPECT_FALSE(find("|M|Tex|scale").handle);
}

// The environment flag changes the type of generator, and its mapping is then set to the screen.
// The set of primvars is passed by reference and only added to, so one set can gather the tags of
// several textures.
TEST_F(ShaderExportTest, TheEnvironmentFlagMapsTheScreenAndAFileWithoutTagsAddsNoPrimvar) {
    std::set<TfToken> primvars;
    const Kelo::PluginOutput out =
        exportBitmapTexture(exporter, "/maps/sky.hdr", primvars, -1, kTextureFlagEnvironment, "map1");
    const Kelo::Plugin generator = find(nameOf(out) + "|uvwgen");
    EXPECT_EQ(typeOf(generator), "UVWGenEnvironment");
    EXPECT_EQ(stringOf(generator, "mapping_type"), "screen");
    EXPECT_TRUE(primvars.empty());
    exportBitmapTexture(exporter, "/maps/<UDIM>_<udim_b>.exr", primvars, kTextureTransferLinear, 0, "map1");
    // The tags are taken from between the angle brackets with their letter case kept, and both are
    // found in one path.
    EXPECT_EQ(primvars, (std::set<TfToken>{TfToken("UDIM"), TfToken("udim_b")}));
    // The texture was exported as linear and is found here by the name without a transfer
    // function, so leaving that argument out means linear.
    EXPECT_EQ(stringOf(find(bitmapTextureName("/maps/<UDIM>_<udim_b>.exr") + "|uvwgen"), "uv_set_name"), "map1");
}

// A picker's name is the source's name plus a suffix for the channel, and its mode is the channel
// number itself. Two inputs that read the same channel of one texture therefore meet in the same
// picker.
TEST_F(ShaderExportTest, ChannelPickersAreNamedByTheirChannel) {
    const Kelo::PluginOutput color = outputOfPlugin(exporter.getOrCreatePlugin("|c", "TexAColor"));
    struct ChannelCase {
        int channel;
        const char* name;
    };
    for (const ChannelCase& c : {ChannelCase{0, "|c|output_red"}, ChannelCase{1, "|c|output_green"},
                                 ChannelCase{3, "|c|output_alpha"}, ChannelCase{7, "|c|output_intensity"}}) {
        const Kelo::PluginOutput picker = makeChannelTexture(exporter, color, c.channel);
        EXPECT_EQ(nameOf(picker), c.name);
        EXPECT_EQ(intOf(picker, "mode"), c.channel);
        EXPECT_EQ(referenceOf(picker, "color_a"), "|c");
    }
}

// A surface that is already a material goes under the render stats directly. Wrapping it again
// would put a material where the wrapper expects a BRDF.
TEST_F(ShaderExportTest, AMaterialSurfaceIsNotWrappedAndABrdfIs) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Brdf", "kelo:BRDFDiffuse"), shaderNode("/M/Surface", "ND_KeloMtlSingleBRDF")};
    network.relationships = {shaderLink("/M/Brdf", "", "/M/Surface", "brdf")};
    exportSurface("/M", network, settings);
    EXPECT_EQ(referenceOf(settings.materialHandle, "base_mtl"), "|M|Surface");
    EXPECT_EQ(referenceOf(find("|M|Surface"), "brdf"), "|M|Brdf");
    EXPECT_FALSE(find("|M|Surface|mtl").handle);
    // Not a preview surface: the displacement fields are left as they were.
    EXPECT_EQ(settings.requestFlags, 0);
    EXPECT_FALSE(settings.displacementTexture.handle);

    HdKeloShaderExporter writer = writerFor("/Looks/Other");
    // The writer belongs to another material, yet the wrapper is named after the BRDF's plug-in.
    // Materials that share a BRDF so share its wrapper as well.
    const Kelo::Plugin wrapped = writer.wrapAsMaterial(SdfPath("/Looks/Other"), outputOfPlugin(find("|M|Brdf")));
    EXPECT_EQ(nameOf(wrapped), "|M|Brdf|mtl");
    EXPECT_EQ(referenceOf(wrapped, "brdf"), "|M|Brdf");
    // An output without a plug-in gives an empty result, so a failed surface export does not leave
    // a wrapper around nothing.
    EXPECT_FALSE(writer.wrapAsMaterial(SdfPath("/Looks/Other"), Kelo::PluginOutput{}).handle);
}

TEST_F(ShaderExportTest, AnUnconnectedPreviewDisplacementClearsTheDisplacementFields) {
    // Both fields start with values that cannot come from this network, 3 and 77, so the zeros
    // below show that the export cleared them and did not just leave them alone.
    settings.requestFlags = 3;
    settings.displacementHash = 77;
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Surface", "UsdPreviewSurface")};
    exportSurface("/M", network, settings);
    EXPECT_EQ(settings.requestFlags, 0);
    EXPECT_EQ(settings.displacementHash, 0u);
    EXPECT_FALSE(settings.displacementTexture.handle);
}

TEST_F(ShaderExportTest, AMapWithoutASurfaceLeavesTheMaterialEmptyAndExportsItsOtherTerminals) {
    HdMaterialNetworkMap map;
    map.map[HdMaterialTerminalTokens->displacement].nodes = {shaderNode("/M/D", "ND_displacement_float")};
    map.map[HdMaterialTerminalTokens->volume].nodes = {shaderNode("/M/V", "kelo:EnvironmentFog")};
    // Starts from a value other than the expected 2 to show that the volume terminal is exported
    // although there is no surface.
    settings.volumeKind = 5;
    HdKeloShaderExporter(exporter, SdfPath("/M"), map, settings).exportNetwork();
    EXPECT_FALSE(settings.materialHandle.handle);
    EXPECT_EQ(settings.volumeKind, 2);
    // Two terminals but one plug-in: a displacement network by itself, without a preview surface,
    // makes none and requests no displacement.
    EXPECT_EQ(pluginCount(), 1);
    EXPECT_EQ(settings.requestFlags, 0);
}

// One bad node must not cost the whole material: the surface and its wrappers are still made, and
// just the input that read the node stays empty. The message names the type, the node and the
// material.
TEST_F(ShaderExportTest, AnUnsupportedNodeWarnsWithItsPathAndLeavesItsInputUnconnected) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Odd", "SomethingElse"), shaderNode("/M/Surface", "UsdPreviewSurface")};
    network.relationships = {shaderLink("/M/Odd", "out", "/M/Surface", "diffuseColor")};
    exportSurface("/M", network, settings);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"Unsupported shader \"SomethingElse\" at \"/M/Odd\" in \"/M\""}));
    EXPECT_EQ(referenceOf(find("|M|Surface"), "diffuseColor"), "");
    EXPECT_EQ(nameOf(settings.materialHandle), "|M|ipr");
}

// With the stage's layers known, the warning names the one authoring the node.
TEST_F(ShaderExportTest, AnUnsupportedNodeWarnsWithTheLayerAuthoringIt) {
    // Answers differently for the node and for other paths, so the warning can name look.usda only
    // if the node's path, not the material's, was asked for.
    exporter.layerOf = [](const SdfPath& path) { return path == SdfPath("/M/Odd") ? "/shots/look.usda" : "/other.usda"; };
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Odd", "SomethingElse"), shaderNode("/M/Surface", "UsdPreviewSurface")};
    network.relationships = {shaderLink("/M/Odd", "out", "/M/Surface", "diffuseColor")};
    exportSurface("/M", network, settings);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Unsupported shader \"SomethingElse\" at \"/M/Odd\" in \"/M\" of @/shots/look.usda@"}));
}

// The walk goes Surface, A, B and then back to A, which is still being exported. That last step
// warns and gives nothing, so B's input is empty while A still reads B. Which link is dropped
// depends on where the walk enters the loop.
TEST_F(ShaderExportTest, ACycleEndsWithOneWarningAndAnEmptyInput) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/A", "kelo:TexAColorOp"), shaderNode("/M/B", "kelo:TexAColorOp"),
                     shaderNode("/M/Surface", "kelo:BRDFDiffuse")};
    network.relationships = {shaderLink("/M/A", "", "/M/B", "color_a"), shaderLink("/M/B", "", "/M/A", "color_a"),
                             shaderLink("/M/A", "", "/M/Surface", "color_tex")};
    exportSurface("/M", network, settings);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Shader network cycle through \"/M/A\" in \"/M\""}));
    EXPECT_EQ(referenceOf(find("|M|B"), "color_a"), "");
    EXPECT_EQ(referenceOf(find("|M|A"), "color_a"), "|M|B");
    EXPECT_EQ(referenceOf(find("|M|Surface"), "color_tex"), "|M|A");
}

TEST_F(ShaderExportTest, ANodeReadByManyInputsIsExportedOnce) {
    // Each operator reads the one below it through both of its inputs; the
    // bottom one reads an unsupported node, which warns each time it is
    // exported. A walk down every path would export it 2^depth times.
    constexpr int kDepth = 16;
    HdMaterialNetwork network;
    network.nodes.push_back(shaderNode("/M/Odd", "SomethingElse"));
    std::string below = "/M/Odd";
    for (int i = 0; i < kDepth; ++i) {
        const std::string node = "/M/Op" + std::to_string(i);
        network.nodes.push_back(shaderNode(node, "kelo:TexAColorOp"));
        network.relationships.push_back(shaderLink(below, "", node, "color_a"));
        // Both inputs read the same node, which doubles the number of paths at each level: 16
        // levels make 65536 ways down to the bottom.
        network.relationships.push_back(shaderLink(below, "", node, "color_b"));
        below = node;
    }
    network.nodes.push_back(shaderNode("/M/Surface", "kelo:BRDFDiffuse"));
    network.relationships.push_back(shaderLink(below, "", "/M/Surface", "color_tex"));
    exportSurface("/M", network, settings);

    // A single warning is the proof. The bottom operator reads the unsupported node, so exporting
    // it again along another path would add lines.
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"Unsupported shader \"SomethingElse\" at \"/M/Odd\" in \"/M\""}));
    // Starts at 1 because Op0 reads the unsupported node, which has no plug-in to refer to.
    for (int i = 1; i < kDepth; ++i) {
        const Kelo::Plugin op = find("|M|Op" + std::to_string(i));
        const std::string lower = "|M|Op" + std::to_string(i - 1);
        EXPECT_EQ(referenceOf(op, "color_a"), lower);
        EXPECT_EQ(referenceOf(op, "color_b"), lower);
    }
    EXPECT_EQ(referenceOf(find("|M|Surface"), "color_tex"), "|M|Op" + std::to_string(kDepth - 1));
}

// Covers three kinds of entry: the surface's own binding by aov_bind, numbered bindings that take
// a connected shader, and extra textures. Numbered entries count from 0 up to their count
// parameter, and one with an empty name is passed over before its shader is exported.
TEST_F(ShaderExportTest, AovBindingsAreRecordedForTheMaterialAndTheScene) {
    HdMaterialNetwork network;
    network.nodes = {
        shaderNode("/M/First", "kelo:TexAColor"),
        shaderNode("/M/Second", "kelo:TexAColor"),
        shaderNode("/M/Extra", "kelo:TexAColor"),
        shaderNode("/M/Surface", "kelo:BRDFDiffuse",
             {{"aov_bind", VtValue(std::string("diffuse_aov"))},
              {"aov_bind_output", VtValue(std::string("out_color"))},
              {"aov_bind_count", VtValue(2)},
              {"aov_bind_0_name", VtValue(std::string(""))},
              {"aov_bind_1_name", VtValue(std::string("second_aov"))},
              {"aov_extratex_count", VtValue(1)},
              {"aov_extratex_0_name", VtValue(std::string("mask"))}}),
    };
    network.relationships = {shaderLink("/M/First", "", "/M/Surface", "aov_bind_0_shader"),
                             shaderLink("/M/Second", "", "/M/Surface", "aov_bind_1_shader"),
                             shaderLink("/M/Extra", "", "/M/Surface", "aov_extratex_0_shader")};
    exportSurface("/M", network, settings);

    // Gives an empty output unless the set has exactly one member, so a duplicate fails the name
    // checks just as a missing entry does.
    const auto only = [](const HdKeloOutputSet& set) { return set.size() == 1 ? *set.begin() : Kelo::PluginOutput{}; };
    const HdKeloAovBindRecord diffuse = exporter.aovBinds("diffuse_aov");
    ASSERT_EQ(diffuse.outputs.size(), 1u);
    // Bindings are kept per owner within an AOV's record, while extra textures are asked for by
    // name alone, for the whole scene.
    EXPECT_EQ(nameOf(only(diffuse.outputs.at(settings.owner))), "|M|Surface");
    EXPECT_EQ(only(diffuse.outputs.at(settings.owner)).output, "out_color");
    EXPECT_FALSE(diffuse.use32Bit);
    EXPECT_EQ(nameOf(only(exporter.aovBinds("second_aov").outputs.at(settings.owner))), "|M|Second");
    EXPECT_EQ(nameOf(only(exporter.aovExtraTextures("mask"))), "|M|Extra");
    // The unnamed first binding exported nothing.
    EXPECT_FALSE(find("|M|First").handle);
    EXPECT_TRUE(exporter.aovBinds("").outputs.empty());

    // Exporting again records nothing twice.
    HdKeloPrimExportSettings again;
    exportSurface("/M", network, again);
    // The second export used other settings, yet the set still has one member, because the same
    // plug-in and output are recorded again.
    EXPECT_EQ(exporter.aovExtraTextures("mask").size(), 1u);
}

// A count out of range is still a count: readCount returns true and moves it to the nearest limit.
// Going below zero is silent, going above the maximum warns.
TEST_F(ShaderExportTest, CountsAreKeptWithinTheirLimit) {
    const HdMaterialNode counted = shaderNode("/M/N", "kelo:TexAColor",
                                        {{"below", VtValue(-4)}, {"above", VtValue(5000)}, {"text", VtValue(7.5)}});
    HdKeloShaderExporter writer = writerFor();
    // A value no case produces, so a call that leaves count alone can be told from one that writes
    // 0.
    int count = 99;
    EXPECT_TRUE(writer.readCount(counted, TfToken("below"), count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(writer.readCount(counted, TfToken("above"), count));
    EXPECT_EQ(count, HdKeloShaderExporter::kMaxNodeCount);
    EXPECT_EQ(warnings().size(), 1u);
    count = 99;
    // A missing parameter returns false and leaves the caller's number as it was, so callers can
    // set their default first.
    EXPECT_FALSE(writer.readCount(counted, TfToken("missing"), count));
    EXPECT_EQ(count, 99);
}

TEST_F(ShaderExportTest, AMaterialXImageIntoAStandardSurfaceReadsBackFromTheMaterialXTypes) {
    HdMaterialNetwork network;
    network.nodes = {
        shaderNode("/M/Image", "ND_image_color3",
             {{"file", VtValue(std::string("/maps//a/../wood.png"))},
              {"colorSpace:file", VtValue(std::string("srgb_texture"))},
              {"raw_width", VtValue(64)}}),
        shaderNode("/M/Surface", "ND_standard_surface_surfaceshader", {{"metalness", VtValue(0.75f)}}),
    };
    network.relationships = {shaderLink("/M/Image", "out", "/M/Surface", "base_color")};
    exportSurface("/M", network, settings);
    const Kelo::Plugin image = find("|M|Image");
    EXPECT_EQ(typeOf(image), "ND_image_color3");
    // The path is normalised on the way: the double slash collapses and "a/.." cancels out, so
    // "/maps//a/../wood.png" becomes "/maps/wood.png".
    EXPECT_EQ(stringOf(image, "file"), "/maps/wood.png");
    // The colour space authored as colorSpace:file moves to a parameter named after the file
    // input, and its text is kept unchanged.
    EXPECT_EQ(stringOf(image, "file__colorspace__"), "srgb_texture");
    EXPECT_EQ(intOf(image, "raw_width"), 0) << "raw pixels come only from the file writer";
    const Kelo::Plugin surface = find("|M|Surface");
    EXPECT_EQ(referenceOf(surface, "base_color"), "|M|Image");
    EXPECT_FLOAT_EQ(facade->getParamFloat(surface.handle, "metalness"), 0.75f);
    // A MaterialX standard surface is a shader and not a material, so it gets the same |mtl
    // wrapper as a preview surface.
    EXPECT_EQ(referenceOf(settings.materialHandle, "base_mtl"), "|M|Surface|mtl");
}

}  // namespace
