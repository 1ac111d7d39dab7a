/*
 * Exports nodes that hold lists of materials or textures and checks the entries, ids, blend modes,
 * masks and opacities that arrive. The number of entries comes from a count parameter, or for the
 * multi nodes also from the length of their id list. Unconnected entries are filled with shared
 * clay or default plug-ins, and connected ones are wrapped when their type doesn't fit the slot.
 * Recording parameters must be attached before the export, to a plug-in with the name that the
 * node will get.
 */
#include "shader_export_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class MaterialListsTest : public ShaderExportTest {
protected:
    // The clay material is created up front, because unconnected material entries are expected to
    // refer to it.
    MaterialListsTest() { exporter.createClayMaterial(); }
    // The list keeps growing through a test, so a test that exports more than once compares
    // against everything reported so far.
    std::vector<std::string> errors() const { return progress.textsAt(KUtils::kMessageError); }
};

struct MaterialIdsRow {
    const char* label;
    ShaderParams params;
    std::vector<int> ids;
};

TEST_F(MaterialListsTest, MaterialIdsComeFromIdsListOrTheEntryIndex) {
    // An id that is negative or absent becomes the entry's index: {5, -1, 7} gives 1 in the
    // middle, and a count of 4 with the single id 2 gives 2, 1, 2, 3. An "ids_list" that is no
    // integer array counts as absent, so a count of 2 gives 0, 1.
    const std::vector<MaterialIdsRow> rows{
        {"ids alone", {{"ids_list", VtValue(VtIntArray{5, -1, 7})}}, {5, 1, 7}},
        {"count past ids", {{"mtls_list_count", VtValue(4)}, {"ids_list", VtValue(VtIntArray{2})}}, {2, 1, 2, 3}},
        {"count, ids of another type", {{"mtls_list_count", VtValue(2)}, {"ids_list", VtValue(3.0f)}}, {0, 1}},
    };
    for (const MaterialIdsRow& row : rows) {
        SCOPED_TRACE(row.label);
        HdMaterialNetwork network;
        network.nodes = {shaderNode("/M/Multi", "kelo:MtlMulti", row.params)};
        const Kelo::PluginOutput multi = exportLast(network);
        EXPECT_EQ(intsOf(multi, "ids_list"), row.ids);
    }
}

TEST_F(MaterialListsTest, MaterialEntriesAreMaterialsAndUnconnectedOnesTheClayMaterial) {
    const Kelo::Plugin multi = make("|M|Multi", "MtlMulti");
    RecordingParam& materials = record(multi, "mtls_list");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Diffuse", "kelo:BRDFDiffuse"), shaderNode("/M/Single", "kelo:MtlSingleBRDF"),
                     shaderNode("/M/Multi", "kelo:MtlMulti", {{"mtls_list_count", VtValue(3)}})};
    // Input 2 is left open between two connected ones. The clay material has to take its place so
    // that the third material keeps its position in the list.
    network.relationships = {shaderLink("/M/Diffuse", "", "/M/Multi", "mtls_list_1"),
                             shaderLink("/M/Single", "", "/M/Multi", "mtls_list_3")};
    exportLast(network);
    EXPECT_EQ(namesIn(materials.lastValues),
              (std::vector<std::string>{"|M|Diffuse|mtl", "|data|mtl|clay", "|M|Single"}));
    EXPECT_EQ(referenceOf(find("|M|Diffuse|mtl"), "brdf"), "|M|Diffuse");
}

TEST_F(MaterialListsTest, AMultiNodeWithoutACountReportsTheMaterialAndSetsNothing) {
    std::vector<std::string> expected;
    for (const char* type : {"kelo:MtlMulti", "kelo:TexMulti"}) {
        SCOPED_TRACE(type);
        HdMaterialNetwork network;
        // Adding 5 to the pointer skips the "kelo:" prefix, so "kelo:MtlMulti" becomes "MtlMulti".
        // The empty id list is authored to show that it counts as no list at all.
        network.nodes = {shaderNode(std::string("/Looks/Odd/") + (type + 5), type, {{"ids_list", VtValue(VtIntArray{})}})};
        // The writer is built by hand to give it the material path that must open the error
        // message.
        HdKeloShaderExporter writer(exporter, SdfPath("/Looks/Odd"), emptyMap, settings);
        const ShaderNetworkView view(network);
        const std::string list = std::string(type) == "kelo:MtlMulti" ? "mtls_list" : "textures_list";
        const Kelo::Plugin multi = make(exporter.getPluginName(network.nodes[0].path), type + 5);
        RecordingParam& entries = record(multi, list.c_str());
        writer.exportNode(view, view.terminal(), ShaderConnection{}, 0);
        // The messages of both passes pile up in the same log, so the expected list grows too: the
        // second pass compares two entries.
        expected.push_back("/Looks/Odd: " + list + "_count or ids_list must present!");
        EXPECT_EQ(errors(), expected);
        EXPECT_EQ(entries.lastValues.count(), 0);
        EXPECT_TRUE(writes.empty());
    }
}

TEST_F(MaterialListsTest, TextureEntriesAreColourTexturesOrTheClayTexture) {
    const Kelo::Plugin multi = make("|M|Multi", "TexMulti");
    RecordingParam& textures = record(multi, "textures_list");
    HdMaterialNetwork network;
    // No count is authored, so the three ids set the number of entries to 3. Input 3 is
    // unconnected and ends up as the clay texture.
    network.nodes = {shaderNode("/M/Checker", "kelo:TexChecker"), shaderNode("/M/Color", "kelo:TexAColor"),
                     shaderNode("/M/Multi", "kelo:TexMulti", {{"ids_list", VtValue(VtIntArray{3, 4, 9})}})};
    network.relationships = {shaderLink("/M/Checker", "", "/M/Multi", "textures_list_1"),
                             shaderLink("/M/Color", "", "/M/Multi", "textures_list_2")};
    exportLast(network);
    // The checker has to be wrapped, under the index 0 for input 1, whereas the TexAColor already
    // has the type the list wants.
    EXPECT_EQ(namesIn(textures.lastValues), (std::vector<std::string>{"|M|Multi|texture_0", "|M|Color", "|data|tex|clay"}));
    EXPECT_EQ(referenceOf(find("|M|Multi|texture_0"), "texture"), "|M|Checker");
    EXPECT_EQ(intsOf(multi, "ids_list"), (std::vector<int>{3, 4, 9}));
}

TEST_F(MaterialListsTest, LayeredTexturesTakeTheirBlendModesAsAuthoredOrNormalBlends) {
    const Kelo::Plugin layered = make("|M|Layers", "TexLayered");
    RecordingParam& textures = record(layered, "textures");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Checker", "kelo:TexChecker"),
                     shaderNode("/M/Layers", "kelo:TexLayered", {{"textures_count", VtValue(2)}})};
    network.relationships = {shaderLink("/M/Checker", "", "/M/Layers", "textures_2")};
    exportLast(network);
    EXPECT_EQ(namesIn(textures.lastValues), (std::vector<std::string>{"|data|tex|clay", "|M|Layers|texture_1"}));
    // Without authored modes the list still gets one 0 per layer, keeping it as long as the
    // texture list.
    EXPECT_EQ(intsOf(layered, "blend_modes"), (std::vector<int>{0, 0}));

    // Three modes are authored for two layers, and they arrive unchanged: the list isn't cut to
    // the count.
    network.nodes[1].parameters[TfToken("blend_modes")] = VtValue(VtIntArray{1, 5, 6});
    exportLast(network);
    EXPECT_EQ(intsOf(layered, "blend_modes"), (std::vector<int>{1, 5, 6}));
}

TEST_F(MaterialListsTest, ALayeredNodeWithoutACountIsLeftAlone) {
    for (const char* type : {"TexLayered", "TexLayeredMax"}) {
        SCOPED_TRACE(type);
        const Kelo::Plugin layered = make(std::string("|M|") + type, type);
        RecordingParam& textures = record(layered, "textures");
        HdMaterialNetwork network;
        network.nodes = {shaderNode("/M/Checker", "kelo:TexChecker"),
                         shaderNode(std::string("/M/") + type, (std::string("kelo:") + type).c_str())};
        network.relationships = {shaderLink("/M/Checker", "", std::string("/M/") + type, "textures_1")};
        exportLast(network);
        EXPECT_EQ(textures.lastValues.count(), 0);
        // Unlike a multi node, a layered node without a count is passed over in silence, even with
        // a texture connected to its first input.
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(MaterialListsTest, UnconnectedMasksShareOneWhiteMaskAcrossMaterials) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Color", "kelo:TexAColor"), shaderNode("/M/Checker", "kelo:TexChecker"),
                     shaderNode("/M/Stack", "kelo:TexLayeredMax",
                                {{"textures_count", VtValue(2)}, {"opacities", VtValue(VtFloatArray{0.5f})}})};
    network.relationships = {shaderLink("/M/Color", "", "/M/Stack", "textures_1"),
                             shaderLink("/M/Checker", "", "/M/Stack", "masks_2")};
    const Kelo::Plugin stack = make("|M|Stack", "TexLayeredMax");
    RecordingParam& textures = record(stack, "textures");
    RecordingParam& masks = record(stack, "masks");
    exportLast(network);
    EXPECT_EQ(namesIn(textures.lastValues), (std::vector<std::string>{"|M|Color", "|data|tex|clay"}));
    // Input 1 has no mask and gets the shared white one. Input 2 has a checker, which is wrapped
    // as "mask_1" under its own node's name.
    EXPECT_EQ(namesIn(masks.lastValues), (std::vector<std::string>{"|data|tex|default_mask", "|M|Stack|mask_1"}));
    EXPECT_EQ(floatsOf(stack, "opacities"), (std::vector<float>{0.5f}));
    EXPECT_EQ(intsOf(stack, "blend_modes"), (std::vector<int>{0, 0}));
    KUtils::AColor white;
    facade->getParamAColor(find("|data|tex|default_mask").handle, "texture", white);
    EXPECT_FLOAT_EQ(white.color.g, 1.0f);
    EXPECT_FLOAT_EQ(white.alpha, 1.0f);

    // A second material under another root must refer to the same default mask instead of making
    // one below "|N".
    HdMaterialNetwork other;
    other.nodes = {shaderNode("/N/Stack", "kelo:TexLayeredMax", {{"textures_count", VtValue(1)}})};
    const Kelo::Plugin otherStack = make("|N|Stack", "TexLayeredMax");
    RecordingParam& otherMasks = record(otherStack, "masks");
    exportLast(other);
    EXPECT_EQ(namesIn(otherMasks.lastValues), (std::vector<std::string>{"|data|tex|default_mask"}));
    // With no opacities authored, the list is filled with 1 for the single layer.
    EXPECT_EQ(floatsOf(otherStack, "opacities"), (std::vector<float>{1.0f}));
}

}  // namespace
