/*
 * Runs single nodes and small networks through the generic node writer and checks both of its
 * results: the parameters on the plug-ins, and the export settings that gather primvar names, mesh
 * light values and the volume. The settings belong to the fixture, so they carry over between
 * exports inside one test. Where a test must tell a written value from an untouched one, it
 * creates the plug-in first and gives it a value to be kept or replaced. The last tests call the
 * helpers for output selection and colour wrapping directly.
 */
#include "shader_export_fixture.h"

#include "pxr/base/gf/vec3f.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Exports the network's last node through the generic writer.
class PluginNodeTest : public ShaderExportTest {
protected:
    // With one node in the network, that node is also the last one, which is the one exportLast
    // exports.
    static HdMaterialNetwork single(const HdMaterialNode& only) {
        HdMaterialNetwork network;
        network.nodes = {only};
        return network;
    }
};

TEST_F(PluginNodeTest, AUvGeneratorAuthoringNothingReadsTheUvSet) {
    const Kelo::PluginOutput out = exportLast(single(shaderNode("/M/Place", "kelo:UVWGenMayaPlace2dTexture")));
    EXPECT_EQ(nameOf(out), "|M|Place");
    EXPECT_EQ(intOf(out, "uvw_channel"), 0);
    // Nothing was authored, so channel 0 falls back to the set name "uv". The same name is put
    // into the settings as a primvar to be supplied.
    EXPECT_EQ(stringOf(out, "uv_set_name"), "uv");
    EXPECT_EQ(settings.userAttributeNames, (std::set<TfToken>{TfToken("uv")}));
    EXPECT_EQ(settings.allUvSets, 0);
    // Its unconnected "uvwgen" is a UV generator's own input, not a projection.
    EXPECT_FALSE(find("|data|uvwgen|default_projection").handle);
}

TEST_F(PluginNodeTest, AUvGeneratorOfChannelMinusOneReadsEveryUvSet) {
    const Kelo::Plugin place = exporter.getOrCreatePlugin("|M|Place", "UVWGenMayaPlace2dTexture");
    // The preset name shows that a channel of -1 leaves "uv_set_name" alone, where the default
    // case above writes "uv". The wish for every set is recorded in allUvSets and not as a primvar
    // name.
    exporter.setString(place, "uv_set_name", "kept");
    exportLast(single(shaderNode("/M/Place", "kelo:UVWGenMayaPlace2dTexture", {{"uvw_channel", VtValue(-1)}})));
    EXPECT_EQ(stringOf(place, "uv_set_name"), "kept");
    EXPECT_EQ(intOf(place, "uvw_channel"), -1);
    EXPECT_EQ(settings.allUvSets, 1);
    EXPECT_TRUE(settings.userAttributeNames.empty());
}

TEST_F(PluginNodeTest, AnUnconnectedTextureGeneratorIsTheSharedProjectionButNotForAColourTexture) {
    const Kelo::PluginOutput checker = exportLast(single(shaderNode("/M/Checker", "kelo:TexChecker")));
    EXPECT_EQ(referenceOf(checker, "uvwgen"), "|data|uvwgen|default_projection");
    const Kelo::Plugin projection = find("|data|uvwgen|default_projection");
    EXPECT_EQ(intOf(projection, "type"), 6);
    EXPECT_EQ(intOf(projection, "object_space"), 1);
    const Kelo::PluginOutput color = exportLast(single(shaderNode("/M/Color", "kelo:TexAColor")));
    // A TexAColor is the exception: its unconnected generator stays empty, although the shared
    // projection already exists from the checker's export.
    EXPECT_EQ(referenceOf(color, "uvwgen"), "");
}

TEST_F(PluginNodeTest, ColourSpacesAndTheTransferAliasAreReadFromTheNode) {
    const Kelo::PluginOutput texture = exportLast(single(shaderNode(
        "/M/Tex", "ND_UsdUVTexture",
        {{"file", VtValue(std::string("/maps/a.png"))}, {"colorSpace:file", VtValue(std::string("sRGB"))}})));
    // The colour space authored as "colorSpace:file" ends up in a parameter of its own, named
    // after the input it belongs to.
    EXPECT_EQ(stringOf(texture, "file__colorspace__"), "sRGB");
    EXPECT_EQ(stringOf(texture, "file"), "/maps/a.png");

    const Kelo::PluginOutput buffer =
        exportLast(single(shaderNode("/M/Buffer", "kelo:BitmapBuffer", {{"color_space", VtValue(2)}})));
    // On a bitmap buffer, "color_space" is another name for the transfer function, so the 2 is
    // found there.
    EXPECT_EQ(intOf(buffer, "transfer_function"), 2);
    // The file writer sets the path even when none is given.
    EXPECT_EQ(stringOf(buffer, "file"), "");
}

TEST_F(PluginNodeTest, AFileParameterIsNormalisedAndItsTagsBecomePrimvars) {
    const Kelo::PluginOutput buffer = exportLast(single(shaderNode(
        "/M/Buffer", "kelo:BitmapBuffer", {{"file", VtValue(std::string("/maps/./x/../<UDIM>.<side>.exr"))}})));
    // The "." step is dropped and "x/.." cancels out, while the tags in angle brackets stay in the
    // path as they are. Their bare names, UDIM and side, become primvars.
    EXPECT_EQ(stringOf(buffer, "file"), "/maps/<UDIM>.<side>.exr");
    EXPECT_EQ(settings.userAttributeNames, (std::set<TfToken>{TfToken("UDIM"), TfToken("side")}));
}

TEST_F(PluginNodeTest, CountedListInputsAreSetOnlyWhenEveryOneIsConnected) {
    struct ListCase {
        const char* name;
        int count;
        bool secondConnected;
        std::vector<std::string> expected;
    };
    // In "gap", one of the two counted inputs is open, and the list is not written at all rather
    // than written short. In "none", the count of 0 wins over two existing connections.
    for (const ListCase& c : {ListCase{"both", 2, true, {"|both|A", "|both|B"}}, ListCase{"gap", 2, false, {}},
                              ListCase{"none", 0, true, {}}}) {
        const std::string root = std::string("/") + c.name;
        // The plug-in must exist under the node's name before the export, or the recorder would
        // not see the list.
        RecordingParam& maps = record(exporter.getOrCreatePlugin("|" + std::string(c.name) + "|Forest", "TexForestColor"),
                                      "maps_list");
        HdMaterialNetwork network;
        network.nodes = {shaderNode(root + "/A", "kelo:TexChecker"), shaderNode(root + "/B", "kelo:TexChecker"),
                         shaderNode(root + "/Forest", "kelo:TexForestColor",
                                    {{"maps_list_count", VtValue(c.count)}})};
        network.relationships = {shaderLink(root + "/A", "", root + "/Forest", "maps_list_1")};
        if (c.secondConnected) network.relationships.push_back(shaderLink(root + "/B", "", root + "/Forest", "maps_list_2"));
        // The log runs on across the cases, so it is cleared to let the size below count just this
        // export's writes.
        writes.clear();
        exportLast(network);
        EXPECT_EQ(namesIn(maps.lastValues), c.expected) << c.name;
        // With a gap the ordinary rules leave the unconnected list alone.
        EXPECT_EQ(writes.size(), c.expected.empty() ? 0u : 1u) << c.name;
    }
}

TEST_F(PluginNodeTest, ALightBrdfFillsTheMeshLightSettings) {
    exportLast(single(shaderNode("/M/Light", "kelo:BRDFLight",
                                 {{"direct_illumination", VtValue(false)}, {"lpe_label", VtValue(std::string("L"))}})));
    EXPECT_EQ(settings.directIllumination, 0);
    // The label is authored, but with direct illumination off it isn't taken over.
    EXPECT_TRUE(settings.lightLpeLabel.empty());

    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Tex", "kelo:TexChecker"),
                     shaderNode("/M/Light", "kelo:BRDFLight",
                                {{"direct_illumination", VtValue(true)},
                                 {"lpe_label", VtValue(std::string("L"))},
                                 {"colorMultiplier", VtValue(3.0f)},
                                 {"doubleSided", VtValue(true)},
                                 {"emitOnBackSide", VtValue(true)}})};
    network.relationships = {shaderLink("/M/Tex", "", "/M/Light", "color")};
    exportLast(network);
    EXPECT_EQ(settings.directIllumination, 1);
    EXPECT_EQ(settings.lightLpeLabel, "L");
    EXPECT_EQ(nameOf(settings.lightColorTexture), "|M|Tex");
    EXPECT_FLOAT_EQ(settings.colorMultiplier, 3.0f);
    // The multiplier is a plain number, so the float is set and its texture stays empty; the
    // colour input shows the opposite case, with a connected texture.
    EXPECT_FALSE(settings.colorMultiplierTexture.handle);
    // Both flags, doubleSided and emitOnBackSide, are authored true for this one result.
    EXPECT_TRUE(settings.emitBothSides);
}

TEST_F(PluginNodeTest, AnEnabledFogNodeBecomesTheMaterialsVolume) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Fog", "kelo:EnvironmentFog", {{"enabled", VtValue(true)}}),
                     shaderNode("/M/Surface", "kelo:BRDFDiffuse", {{"usd_env_fog_mode", VtValue(1)}})};
    network.relationships = {shaderLink("/M/Fog", "", "/M/Surface", "usd_env_fog")};
    exportLast(network);
    EXPECT_EQ(settings.volumeKind, 2);
    EXPECT_EQ(settings.volumeMode, 1);
    EXPECT_EQ(settings.volumeName, "|M|Fog");
    EXPECT_EQ(nameOf(settings.volumePlugin), "|M|Fog");
    // The node authors "enabled" as true, yet the plug-in carries false. The fog reaches the
    // material through the settings' volume fields instead, with the mode taken from the surface's
    // "usd_env_fog_mode".
    EXPECT_FALSE(facade->getParamBool(settings.volumePlugin.handle, "enabled"));
}

TEST_F(PluginNodeTest, MaterialXNodesResetWhatTheyLeaveOutAndReadTheirDefault) {
    const Kelo::Plugin image = exporter.getOrCreatePlugin("|M|Image", "ND_image_color3");
    // The preset "clamp" must not survive: a MaterialX input that the node leaves out is reset to
    // its default, here "periodic". Otherwise a value from an earlier export would linger.
    exporter.setString(image, "uaddressmode", "clamp");
    exportLast(single(shaderNode("/M/Image", "ND_image_color3",
                                 {{"default", VtValue(GfVec3f(0.25f, 0.5f, 1.0f))}})));
    EXPECT_EQ(stringOf(image, "uaddressmode"), "periodic");
    KUtils::Color fallback;
    // The input "default" is stored under the name "default_", with the underscore.
    facade->getParamColor(image.handle, "default_", fallback);
    EXPECT_FLOAT_EQ(fallback.g, 0.5f);
    EXPECT_FLOAT_EQ(fallback.b, 1.0f);

    exportLast(single(shaderNode("/M/Coords", "ND_texcoord_vector2")));
    // A texture coordinate node that names no set asks for both of the usual primvar names.
    EXPECT_TRUE(settings.userAttributeNames.contains(TfToken("uv")));
    EXPECT_TRUE(settings.userAttributeNames.contains(TfToken("st")));

    // A native node keeps what the plug-in has.
    const Kelo::Plugin checker = exporter.getOrCreatePlugin("|M|Checker", "TexChecker");
    // The opposite of the MaterialX case: a "kelo:" node writes nothing for an input it leaves
    // out, so 0.125 stays.
    exporter.setFloat(checker, "alpha_mult", 0.125f);
    exportLast(single(shaderNode("/M/Checker", "kelo:TexChecker")));
    EXPECT_FLOAT_EQ(facade->getParamFloat(checker.handle, "alpha_mult"), 0.125f);
}

TEST_F(PluginNodeTest, APrimvarNamingParameterAddsItsPrimvar) {
    exportLast(single(shaderNode("/M/User", "kelo:TexUserColor", {{"user_attribute", VtValue(std::string("dirt"))}})));
    EXPECT_TRUE(settings.userAttributeNames.contains(TfToken("dirt")));
    EXPECT_EQ(stringOf(find("|M|User"), "user_attribute"), "dirt");
}

TEST_F(PluginNodeTest, ABrdfOnAMaterialSlotIsWrappedAndElsewhereIsNot) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Brdf", "kelo:BRDFDiffuse"), shaderNode("/M/Inner", "kelo:MtlSingleBRDF"),
                     shaderNode("/M/Override", "kelo:MtlOverride")};
    // The same BRDF feeds two inputs, so the slot and not the BRDF decides about the wrapper:
    // "shadow_mtl" takes a material and gets "|M|Brdf|mtl", while "brdf" takes the BRDF as it is.
    network.relationships = {shaderLink("/M/Brdf", "", "/M/Override", "shadow_mtl"),
                             shaderLink("/M/Inner", "", "/M/Override", "base_mtl"),
                             shaderLink("/M/Brdf", "", "/M/Inner", "brdf")};
    const Kelo::PluginOutput override = exportLast(network);
    EXPECT_EQ(referenceOf(override, "shadow_mtl"), "|M|Brdf|mtl");
    EXPECT_EQ(referenceOf(override, "base_mtl"), "|M|Inner");
    EXPECT_EQ(referenceOf(find("|M|Inner"), "brdf"), "|M|Brdf");
}

TEST_F(PluginNodeTest, AConnectionsOutputNameChoosesAChannelOrANamedOutput) {
    const Kelo::PluginOutput texture = outputOfPlugin(exporter.getOrCreatePlugin("|t", "TexBitmap"));
    const Kelo::PluginOutput brdf = outputOfPlugin(exporter.getOrCreatePlugin("|b", "BRDFDiffuse"));
    const auto through = [&](const Kelo::PluginOutput& source, const char* output) {
        return resolveTextureOutput(exporter, source, ShaderConnection{SdfPath("/u"), TfToken(output), {}, {}});
    };
    // A single channel of a texture needs a helper plug-in, named after the source and the
    // channel, with mode 1 for green. The same output name on a BRDF returns the BRDF itself.
    EXPECT_EQ(nameOf(through(texture, "g")), "|t|output_green");
    EXPECT_EQ(intOf(through(texture, "g"), "mode"), 1);
    EXPECT_EQ(nameOf(through(brdf, "g")), "|b");
    const Kelo::PluginOutput alpha = through(texture, "out_alpha");
    EXPECT_EQ(nameOf(alpha), "|t");
    // A named output needs no helper: the plug-in stays the same and the name travels in the
    // output field. For "rgb" that field stays empty, meaning the whole result.
    EXPECT_EQ(alpha.output, "out_alpha");
    EXPECT_EQ(through(texture, "rgb").output, "");
    // An empty source gives an empty result, so no channel helper is made for nothing.
    EXPECT_FALSE(through(Kelo::PluginOutput{}, "r").handle);
}

TEST_F(PluginNodeTest, AColourTextureIsItsOwnWrapper) {
    const Kelo::Plugin owner = exporter.getOrCreatePlugin("|o", "TexLayered");
    const Kelo::PluginOutput color = outputOfPlugin(exporter.getOrCreatePlugin("|c", "TexAColor"));
    // The owner, list name and index play no part here, because a TexAColor is returned unchanged.
    EXPECT_EQ(nameOf(wrapAsTexAColor(exporter, owner, "texture", 0, color)), "|c");
    const Kelo::PluginOutput checker = outputOfPlugin(exporter.getOrCreatePlugin("|k", "TexChecker"));
    const Kelo::Plugin wrapped = wrapAsTexAColor(exporter, owner, "mask", 2, checker);
    // The wrapper's name joins the owner, the list name and the index: "|o", "mask" and 2 give
    // "|o|mask_2". That keeps the wrappers of different entries apart.
    EXPECT_EQ(nameOf(wrapped), "|o|mask_2");
    EXPECT_EQ(referenceOf(wrapped, "texture"), "|k");
}

}  // namespace
