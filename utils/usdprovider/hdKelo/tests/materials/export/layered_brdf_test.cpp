#include "shader_export_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using LayeredBrdfTest = ShaderExportTest;

TEST_F(LayeredBrdfTest, AMissingLayerIsTheClayBrdfAndANumberWeightIsAConstantTexture) {
    // The clay BRDF has to exist beforehand, since the layered export uses it for a missing layer
    // but doesn't create it.
    exporter.getOrCreatePlugin("|data|brdf|clay", "BRDFDiffuse");
    // The name is the node path "/M/Layered" with bars for slashes. The export finds this plug-in
    // by it and so writes to the recorders attached below.
    const Kelo::Plugin layered = exporter.getOrCreatePlugin("|M|Layered", "BRDFLayered");
    RecordingParam& brdfs = record(layered, "brdfs");
    RecordingParam& weights = record(layered, "weights");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Coat", "kelo:BRDFDiffuse"),
                     shaderNode("/M/Layered", "kelo:BRDFLayered",
                                {{"brdfs_count", VtValue(2)}, {"weights_1", VtValue(0.25f)}})};
    network.relationships = {shaderLink("/M/Coat", "", "/M/Layered", "brdfs_1")};
    exportLast(network);
    EXPECT_EQ(namesIn(brdfs.lastValues), (std::vector<std::string>{"|M|Coat", "|data|brdf|clay"}));
    // Inputs count from 1 and helper plug-ins from 0, so "weights_1" gives "weight_0". The second
    // layer has neither a BRDF nor a weight, and its weight entry is empty.
    EXPECT_EQ(namesIn(weights.lastValues), (std::vector<std::string>{"|M|Layered|weight_0", ""}));
    KUtils::AColor weight;
    facade->getParamAColor(find("|M|Layered|weight_0").handle, "texture", weight);
    EXPECT_FLOAT_EQ(weight.color.r, 0.25f);
    // The number fills the alpha as well as the colour.
    EXPECT_FLOAT_EQ(weight.alpha, 0.25f);
}

TEST_F(LayeredBrdfTest, WeightsAreColourTexturesOrTheSharedDefault) {
    const Kelo::Plugin layered = exporter.getOrCreatePlugin("|M|Layered", "BRDFLayered");
    RecordingParam& brdfs = record(layered, "brdfs");
    RecordingParam& weights = record(layered, "weights");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/A", "kelo:BRDFDiffuse"), shaderNode("/M/B", "kelo:BRDFDiffuse"),
                     shaderNode("/M/C", "kelo:BRDFDiffuse"), shaderNode("/M/Color", "kelo:TexAColor"),
                     shaderNode("/M/Checker", "kelo:TexChecker"),
                     shaderNode("/M/Layered", "kelo:BRDFLayered", {{"brdfs_count", VtValue(3)}})};
    network.relationships = {
        shaderLink("/M/A", "", "/M/Layered", "brdfs_1"),        shaderLink("/M/B", "", "/M/Layered", "brdfs_2"),
        shaderLink("/M/C", "", "/M/Layered", "brdfs_3"),        shaderLink("/M/Color", "", "/M/Layered", "weights_1"),
        shaderLink("/M/Checker", "", "/M/Layered", "weights_2"),
    };
    exportLast(network);
    EXPECT_EQ(namesIn(brdfs.lastValues), (std::vector<std::string>{"|M|A", "|M|B", "|M|C"}));
    // The three entries show the three cases: a TexAColor is used directly, a checker is wrapped
    // in a texture named after its index (input 2 gives "weight_1"), and a connected layer without
    // a weight gets the shared default.
    EXPECT_EQ(namesIn(weights.lastValues),
              (std::vector<std::string>{"|M|Color", "|M|Layered|weight_1", "|data|tex|default_weight"}));
    EXPECT_EQ(referenceOf(find("|M|Layered|weight_1"), "texture"), "|M|Checker");
    // Without a clay BRDF in the scene a missing layer is an empty entry.
    EXPECT_FALSE(find("|data|brdf|clay").handle);
}

TEST_F(LayeredBrdfTest, NoCountOrACountOfZeroWritesNoLayer) {
    const Kelo::Plugin layered = exporter.getOrCreatePlugin("|M|Layered", "BRDFLayered");
    record(layered, "brdfs");
    record(layered, "weights");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Layered", "kelo:BRDFLayered")};
    exportLast(network);
    EXPECT_TRUE(writes.empty());
    // Two empty lists, which the exporter's list setter does not hand on.
    network.nodes[0].parameters[brdfsCountToken()] = VtValue(0);
    exportLast(network);
    EXPECT_TRUE(writes.empty());
    // A count of 1 is enough to write both lists, even though nothing is connected. The log also
    // fixes the order, brdfs before weights.
    network.nodes[0].parameters[brdfsCountToken()] = VtValue(1);
    exportLast(network);
    EXPECT_EQ(writes, (WriteLog{"brdfs values 1 t=0", "weights values 1 t=0"}));
}

TEST_F(LayeredBrdfTest, NormalMapBumpTypesConvertTheBumpMap) {
    // An expected type of 6 marks the cases in which a helper is put in; the loop uses it to
    // decide whether to look at one.
    struct BumpCase {
        const char* name;
        int bumpType;
        const char* sourceType;
        const char* expectedMap;
        int expectedType;
    };
    // Types 1 and 6 on a plain bitmap need the helper, while 0 and 5 pass the bitmap through. In
    // case E the source already is a normal bump, so it is left as it is despite its type of 1.
    // Each case has its own root path, so no plug-in of an earlier case is picked up.
    for (const BumpCase& c : {BumpCase{"A", 1, "kelo:TexBitmap", "|A|Bitmap|1|normal_bump", 6},
                              BumpCase{"B", 6, "kelo:TexBitmap", "|B|Bitmap|6|normal_bump", 6},
                              BumpCase{"C", 0, "kelo:TexBitmap", "|C|Bitmap", 0},
                              BumpCase{"D", 5, "kelo:TexBitmap", "|D|Bitmap", 5},
                              BumpCase{"E", 1, "kelo:TexNormalBump", "|E|Bitmap", 1},
                              BumpCase{"F", 2, "kelo:TexTriPlanar", "|F|Bitmap", 2}}) {
        const std::string root = std::string("/") + c.name;
        HdMaterialNetwork network;
        network.nodes = {shaderNode(root + "/Bitmap", c.sourceType),
                         shaderNode(root + "/Mtl", "kelo:BRDFKeloMtl", {{"bump_type", VtValue(c.bumpType)}})};
        network.relationships = {shaderLink(root + "/Bitmap", "", root + "/Mtl", "bump_map")};
        const Kelo::PluginOutput mtl = exportLast(network);
        EXPECT_EQ(referenceOf(mtl, "bump_map"), c.expectedMap) << c.name;
        EXPECT_EQ(intOf(mtl, "bump_type"), c.expectedType) << c.name;
        if (c.expectedType == 6) {
            const Kelo::Plugin helper = find(c.expectedMap);
            // The material's own bump type becomes 6, and the authored one moves to the helper. In
            // case A the material ends with 6 and the helper with a map type of 1.
            EXPECT_EQ(intOf(helper, "map_type"), c.bumpType) << c.name;
            EXPECT_EQ(referenceOf(helper, "bump_tex_color"), "|" + std::string(c.name) + "|Bitmap");
            EXPECT_EQ(referenceOf(helper, "normal_uvwgen"), "");
        }
    }
}

TEST_F(LayeredBrdfTest, TwoMaterialsBumpingWithOneTextureShareItsHelper) {
    const Kelo::PluginOutput texture = outputOfPlugin(exporter.getOrCreatePlugin("|t", "TexBitmap"));
    // The helper's name is made from the texture's name and the bump type, so the same pair finds
    // the same plug-in again while type 2 gets another.
    const Kelo::PluginOutput first = applyNormalBump(exporter, texture, 1);
    const Kelo::PluginOutput second = applyNormalBump(exporter, texture, 1);
    EXPECT_EQ(first.handle, second.handle);
    EXPECT_EQ(nameOf(first), "|t|1|normal_bump");
    EXPECT_NE(applyNormalBump(exporter, texture, 2).handle, first.handle);
    // Giving the helper itself as the source returns it unchanged, so a second conversion doesn't
    // stack.
    EXPECT_EQ(applyNormalBump(exporter, first, 1).handle, first.handle);
}

}  // namespace
