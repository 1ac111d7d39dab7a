/*
 * Checks how OSL inputs become one flat list of names and values, and how a pattern id node passes
 * on its patterns and its user attribute. The OSL tests call the input writer directly on a
 * plug-in of their choosing, while the pattern tests go through the ordinary node export.
 * Recorders attached beforehand capture what is written, and attribute names that the geometry
 * must supply are collected in the export settings.
 */
#include "shader_export_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class OslPatternNodesTest : public ShaderExportTest {
protected:
    // Runs the OSL writer over the network's last node onto `target`.
    void exportOsl(const HdMaterialNetwork& network, const Kelo::Plugin& target) {
        HdKeloShaderExporter writer = writerFor();
        const ShaderNetworkView view(network);
        exportOslInputParameters(writer, target, view, view.terminal());
    }
    // The text's pointer can be null, and building a std::string from null is undefined, so null
    // is read as an empty string.
    static std::string textOf(const Kelo::Value& value) {
        const KUtils::CharString text = value.getString();
        return text.ptr() ? text.ptr() : "";
    }
};

TEST_F(OslPatternNodesTest, OslInputsAlternateNamesWithTheirPluginsListsOrNumbers) {
    // The placeholder types hold no OSL texture; any plug-in carries the list.
    const Kelo::Plugin osl = make("|M|Osl", "TexAColor");
    RecordingParam& parameters = record(osl, "input_parameters");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Checker", "kelo:TexChecker"),
                     shaderNode("/M/Osl", "kelo:TexOSL",
                                {{"input_parameters_count", VtValue(4)},
                                 {"input_parameters_name_0", VtValue(std::string("scale"))},
                                 {"input_parameters_value_0", VtValue(0.5f)},
                                 {"input_parameters_name_2", VtValue(std::string("steps"))},
                                 {"input_parameters_value_2", VtValue(3)},
                                 {"input_parameters_name_3", VtValue(std::string("weights"))},
                                 {"input_parameters_value_3", VtValue(VtFloatArray{0.25f, 0.75f})}})};
    network.relationships = {shaderLink("/M/Checker", "", "/M/Osl", "input_parameters_value_1")};
    exportOsl(network, osl);

    const KUtils::SharedArray<KeloUsdValue>& list = parameters.lastValues;
    // The assertion stops the test on a wrong length, before the fixed indexes below could run
    // past the end.
    ASSERT_EQ(list.count(), 8);
    EXPECT_EQ(textOf(list[0]), "scale");
    EXPECT_EQ(list[1].kind(), KeloUsdValue::NUMBER);
    EXPECT_DOUBLE_EQ(list[1].getNumber(), 0.5);
    // Input 1 is connected but has no name. It still takes up a name entry, an empty string,
    // because leaving it out would shift the later names onto value positions.
    EXPECT_EQ(list[2].kind(), KeloUsdValue::STRING);
    EXPECT_EQ(textOf(list[2]), "");
    EXPECT_EQ(list[3].getObjectId().handle, find("|M|Checker").handle);
    EXPECT_EQ(textOf(list[4]), "steps");
    // The integer 3 arrives in the same number kind as the float of input 0.
    EXPECT_EQ(list[5].kind(), KeloUsdValue::NUMBER);
    EXPECT_DOUBLE_EQ(list[5].getNumber(), 3.0);
    EXPECT_EQ(listOf(list[7].getFloatList()), (std::vector<float>{0.25f, 0.75f}));
}

TEST_F(OslPatternNodesTest, AZeroCountLeavesTheListAlone) {
    const Kelo::Plugin osl = make("|M|Osl", "TexAColor");
    record(osl, "input_parameters");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Osl", "kelo:TexOSL",
                                {{"input_parameters_count", VtValue(0)},
                                 {"input_parameters_name_0", VtValue(std::string("scale"))}})};
    exportOsl(network, osl);
    EXPECT_TRUE(writes.empty());
}

TEST_F(OslPatternNodesTest, PatternIdsWriteTheirPatternsAndTheirAttributeOnlyWhenNamed) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Ids", "kelo:TexPatternID",
                                {{"user_attribute", VtValue(std::string("tag"))},
                                 {"patterns", VtValue(VtArray<std::string>{"wood*", "metal"})}})};
    const Kelo::Plugin ids = make("|M|Ids", "TexPatternID");
    record(ids, "patterns");
    exportLast(network);
    // Calling front() on an empty log is undefined, so the test has to stop here if nothing was
    // written.
    ASSERT_FALSE(writes.empty());
    EXPECT_TRUE(writes.front().starts_with("patterns strings")) << writes.front();
    EXPECT_NE(writes.front().find("metal"), std::string::npos) << writes.front();
    EXPECT_TRUE(settings.userAttributeNames.contains(TfToken("tag")));

    // Fresh settings are needed, since the fixture's own already hold "tag" from the first export
    // and could not show that an empty attribute name adds nothing.
    HdKeloPrimExportSettings unnamed;
    HdMaterialNetwork plain;
    plain.nodes = {shaderNode("/N/Ids", "kelo:TexPatternID", {{"user_attribute", VtValue(std::string())}})};
    HdKeloShaderExporter writer(exporter, SdfPath("/N"), emptyMap, unnamed);
    const ShaderNetworkView view(plain);
    ASSERT_TRUE(writer.exportNode(view, view.terminal(), ShaderConnection{}, 0).handle);
    EXPECT_TRUE(unnamed.userAttributeNames.empty());
}

}  // namespace
