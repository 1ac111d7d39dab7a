/*
 * Checks how ramp, remap, falloff and dirt nodes turn into plug-ins and parameter lists, including
 * the helper plug-ins the export makes beside them. A test builds a small network with the node
 * under test last, exports it with exportLast, then looks plug-ins up by name or reads what was
 * written. Parameters that have to be watched are wrapped by record before the export, and their
 * writes are read from lastValues or from the shared log, writes. That log grows over the exports
 * of one test, so it is cleared wherever an earlier line could satisfy or upset a later check.
 */
#include "shader_export_fixture.h"

#include "pxr/base/gf/vec3f.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class RampNodesTest : public ShaderExportTest {
protected:
    // Reads the colour held by a ramp entry's own texture plug-in, found by its full name such as
    // |M|Ramp|ramp_tex_1.
    KUtils::AColor colorOf(const std::string& name) {
        KUtils::AColor color;
        facade->getParamAColor(find(name).handle, "texture", color);
        return color;
    }
    // Compares only the start of a logged line, since a line ends with its time, as in
    // "use_blend_input bool 0 t=0". A shorter text such as "color_colors int" therefore matches an
    // int write of whatever value.
    bool wrote(const std::string& line) const {
        return std::any_of(writes.begin(), writes.end(), [&](const std::string& w) { return w.starts_with(line); });
    }
};

// With neither colours nor positions authored there is no list to take a length from, so 64
// entries are written. The input suffix counts from one and the entry names from zero: colors_3
// lands in ramp_tex_2.
TEST_F(RampNodesTest, AGradientRampWithoutKeysProbesSixtyFourBlackEntries) {
    const Kelo::Plugin ramp = make("|M|Grad", "TexGradRamp");
    RecordingParam& colors = record(ramp, "colors");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Checker", "kelo:TexChecker"), shaderNode("/M/Grad", "kelo:TexGradRamp")};
    network.relationships = {shaderLink("/M/Checker", "", "/M/Grad", "colors_3")};
    exportLast(network);
    const std::vector<std::string> names = namesIn(colors.lastValues);
    ASSERT_EQ(names.size(), 64u);
    EXPECT_EQ(names[0], "|M|Grad|ramp_tex_0");
    EXPECT_EQ(names[2], "|M|Grad|ramp_tex_2");
    EXPECT_EQ(names[63], "|M|Grad|ramp_tex_63");
    EXPECT_EQ(referenceOf(find("|M|Grad|ramp_tex_2"), "texture"), "|M|Checker");
    EXPECT_FLOAT_EQ(colorOf("|M|Grad|ramp_tex_63").color.r, 0.0f);
    // An entry without a connection is opaque black: its colour is 0 but its alpha is 1.
    EXPECT_FLOAT_EQ(colorOf("|M|Grad|ramp_tex_63").alpha, 1.0f);
    // The 64 entries concern the colours alone; the positions and interpolation lists stay empty.
    EXPECT_TRUE(floatsOf(ramp, "positions").empty());
    EXPECT_TRUE(intsOf(ramp, "interpolation").empty());
}

// Three colours and five positions give five entries, so entries 3 and 4 have a position but no
// authored colour and fall back to black. A connected position replaces the authored number at its
// index and leaves its neighbours as they were.
TEST_F(RampNodesTest, ARampHasAnEntryForItsLongestKeyListWithConnectedPositionsAsFloats) {
    const Kelo::Plugin ramp = make("|M|Ramp", "TexRamp");
    RecordingParam& colors = record(ramp, "colors");
    RecordingParam& positions = record(ramp, "positions");
    HdMaterialNetwork network;
    network.nodes = {
        shaderNode("/M/Count", "kelo:TexInt"),
        shaderNode("/M/Ramp", "kelo:TexRamp",
                   {{"colors", VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)})},
                    {"positions", VtValue(VtFloatArray{0.0f, 0.25f, 0.5f, 0.75f, 1.0f})},
                    {"type", VtValue(3)}})};
    // The suffix counts from one, so positions_2 replaces index 1, the authored 0.25.
    network.relationships = {shaderLink("/M/Count", "", "/M/Ramp", "positions_2")};
    exportLast(network);
    ASSERT_EQ(colors.lastValues.count(), 5);
    EXPECT_FLOAT_EQ(colorOf("|M|Ramp|ramp_tex_1").color.g, 1.0f);
    // Entry 3 is the first one past the three authored colours; the channel sum of 0 stands for
    // black.
    EXPECT_FLOAT_EQ(colorOf("|M|Ramp|ramp_tex_3").color.r + colorOf("|M|Ramp|ramp_tex_3").color.g +
                        colorOf("|M|Ramp|ramp_tex_3").color.b,
                    0.0f);
    ASSERT_EQ(positions.lastValues.count(), 5);
    EXPECT_FLOAT_EQ(static_cast<float>(positions.lastValues[3].getNumber()), 0.75f);
    // The connected entry holds a plug-in instead of a number. The source is an integer texture,
    // so the list gets the TexIntToFloat converter placed in front of it, not the source itself.
    const ::Plugin* second = positions.lastValues[1].getObjectId().handle;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(typeOf(find(second->getPluginName())), "TexIntToFloat");
    // The ramp's other settings are still written from the node.
    EXPECT_EQ(intOf(ramp, "type"), 3);
}

TEST_F(RampNodesTest, ARemapOfValueTypeOneClearsItsColourCurveAndOfANonZeroTypeWritesOnlyItsRamps) {
    const Kelo::Plugin remap = make("|M|Remap", "TexRemap");
    // The checks read the writes log, and these four are the parameters whose lines they look for.
    for (const char* name : {"color_positions", "color_colors", "color_types", "float_values"}) record(remap, name);
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Remap", "kelo:TexRemap",
                                {{"value_type", VtValue(1)}, {"float_values", VtValue(VtFloatArray{0.5f})}})};
    exportLast(network);
    // A list is cleared by writing the integer 0 in place of an array, which is why the log shows
    // an int for a list parameter.
    for (const char* name : {"color_positions", "color_colors", "color_types"})
        EXPECT_TRUE(wrote(std::string(name) + " int 0")) << name;
    EXPECT_FALSE(find("|M|Remap|float3_to_color").handle);

    // Without this the "int 0" lines of the first export would still be in the log, and the check
    // that color_colors was not cleared would fail.
    writes.clear();
    network.nodes[0].parameters[TfToken("value_type")] = VtValue(0);
    // The value type now selects the colour curve, yet the non-zero type takes precedence: the
    // authored float ramp is written, nothing is cleared and no joiner is made.
    network.nodes[0].parameters[TfToken("type")] = VtValue(2);
    exportLast(network);
    EXPECT_TRUE(wrote("float_values floats [0.5]"));
    EXPECT_FALSE(wrote("color_colors int"));
    EXPECT_FALSE(find("|M|Remap|float3_to_color").handle);
}

TEST_F(RampNodesTest, AColourCurveRunsAsThreeChannelCurvesThatConsumersReachThroughTheJoiner) {
    // A facade over a render option is a renderer the colour curve is built for.
    facade = std::make_unique<KUtils::KeloUsdKeloRenderer>(*scene, store, nullptr, 1);
    // Assigning the new facade destroys the one held before, so attached is pointed at the new
    // object before anything is exported.
    attached = facade.get();
    HdMaterialNetwork network;
    network.nodes = {
        shaderNode("/M/Input", "kelo:TexChecker"),
        shaderNode("/M/Remap", "kelo:TexRemap",
                   {{"value_type", VtValue(0)},
                    {"color_colors", VtValue(VtArray<GfVec3f>{GfVec3f(0.1f, 0.2f, 0.3f), GfVec3f(0.4f, 0.5f, 0.6f),
                                                              GfVec3f(0.7f, 0.8f, 0.9f)})},
                    {"color_positions", VtValue(VtFloatArray{0.0f, 0.5f, 1.0f})},
                    {"color_types", VtValue(VtIntArray{1, 1, 1})}}),
        shaderNode("/M/Diffuse", "kelo:BRDFDiffuse")};
    network.relationships = {shaderLink("/M/Input", "", "/M/Remap", "input_color"),
                             shaderLink("/M/Remap", "out_color", "/M/Diffuse", "color")};
    exportLast(network);

    const Kelo::Plugin joiner = find("|M|Remap|float3_to_color");
    EXPECT_EQ(typeOf(joiner), "Float3ToAColor");
    EXPECT_EQ(facade->getParamInt(joiner.handle, "invert"), 0);
    // The remap itself turns into a float curve: the positions and types authored for the colour
    // curve are written to its float lists.
    EXPECT_EQ(floatsOf(find("|M|Remap"), "float_positions"), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(intsOf(find("|M|Remap"), "float_types"), (std::vector<int>{1, 1, 1}));
    // One row per colour component, one column per key. The keys' red values 0.1, 0.4 and 0.7 form
    // the first curve, green the second and blue the third.
    const std::vector<std::vector<float>> channels{{0.1f, 0.4f, 0.7f}, {0.2f, 0.5f, 0.8f}, {0.3f, 0.6f, 0.9f}};
    // Component plug-ins and the joiner's inputs count from one, the table from zero, hence c - 1
    // below.
    for (int c = 1; c <= 3; ++c) {
        const std::string component = "|M|Remap|component|" + std::to_string(c);
        SCOPED_TRACE(component);
        EXPECT_EQ(typeOf(find(component)), "TexRemap");
        EXPECT_EQ(referenceOf(joiner, ("float" + std::to_string(c)).c_str()), component);
        EXPECT_EQ(floatsOf(find(component), "float_values"), channels[static_cast<std::size_t>(c - 1)]);
        EXPECT_EQ(floatsOf(find(component), "float_positions"), (std::vector<float>{0.0f, 0.5f, 1.0f}));
        // The curves share one input: the remap's connection is repeated on each component,
        // otherwise a channel would have nothing to look up.
        EXPECT_EQ(referenceOf(find(component), "input_color"), "|M|Input");
    }
    // The network links the surface to /M/Remap, but the reference goes to the joiner, because the
    // remap no longer yields the whole colour by itself.
    EXPECT_EQ(referenceOf(find("|M|Diffuse"), "color"), "|M|Remap|float3_to_color");
}

// The fixture's own facade is used here, not one built over a render option. The same value type
// then splits nothing: the colour positions are written as authored on the remap and no joiner
// appears.
TEST_F(RampNodesTest, WithoutARendererAColourCurveKeepsOnlyTheRampLists) {
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Remap", "kelo:TexRemap",
                                {{"value_type", VtValue(0)}, {"color_positions", VtValue(VtFloatArray{0.0f, 1.0f})}})};
    exportLast(network);
    EXPECT_EQ(floatsOf(find("|M|Remap"), "color_positions"), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_FALSE(find("|M|Remap|float3_to_color").handle);
}

TEST_F(RampNodesTest, AFalloffBlendIsItsInputOrACurveOverAFalloffOfItsOwnSettings) {
    const Kelo::Plugin falloff = make("|M|Falloff", "TexFalloff");
    // The recorder is needed for its lines in the writes log; the reference itself is not read.
    RecordingParam& useInput = record(falloff, "use_blend_input");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Falloff", "kelo:TexFalloff",
                                {{"use_blend_curve", VtValue(false)}, {"use_blend_input", VtValue(true)}})};
    exportLast(network);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(writes.empty()) << writes.front();

    // Without a curve switch but with the input off, everything is copied.
    network.nodes[0].parameters.erase(TfToken("use_blend_curve"));
    network.nodes[0].parameters[TfToken("use_blend_input")] = VtValue(false);
    exportLast(network);
    EXPECT_TRUE(wrote("use_blend_input bool 0"));

    // A connected blend input with no switch is set with the switch off.
    writes.clear();
    network.nodes[0].parameters.erase(TfToken("use_blend_input"));
    // Inserted at the front so that the falloff stays last, which is what exportLast exports. From
    // here on the falloff is nodes[1].
    network.nodes.insert(network.nodes.begin(), shaderNode("/M/Noise", "kelo:TexChecker"));
    network.relationships = {shaderLink("/M/Noise", "", "/M/Falloff", "blend_input")};
    exportLast(network);
    EXPECT_EQ(writes, (WriteLog{"use_blend_input bool 0 t=0"}));
    EXPECT_EQ(referenceOf(falloff, "blend_input"), "|M|Noise");
    static_cast<void>(useInput);

    // Values without positions make no curve.
    network.relationships.clear();
    network.nodes[1].parameters[TfToken("values")] = VtValue(VtFloatArray{0.0f, 1.0f});
    exportLast(network);
    EXPECT_FALSE(find("|M|Falloff|sub_curve").handle);

    // With both values and positions present the curve is built. It reads the blend of a second
    // falloff, sub_falloff, because reading the first one, whose blend_input it feeds, would close
    // a loop.
    network.nodes[1].parameters[TfToken("positions")] = VtValue(VtFloatArray{0.0f, 1.0f});
    network.nodes[1].parameters[TfToken("type")] = VtValue(2);
    exportLast(network);
    const Kelo::Plugin curve = find("|M|Falloff|sub_curve");
    const Kelo::Plugin sub = find("|M|Falloff|sub_falloff");
    std::string output;
    EXPECT_EQ(referenceOf(curve, "input_value", 0, &output), "|M|Falloff|sub_falloff");
    // The link has to name this output; the falloff's blend drives the curve, not its finished
    // colour.
    EXPECT_EQ(output, "blend_output");
    EXPECT_EQ(floatsOf(curve, "float_values"), (std::vector<float>{0.0f, 1.0f}));
    // The second falloff carries the node's own settings, here type 2, so its blend is the one the
    // node describes. Its blend input is off, which makes it compute that blend itself.
    EXPECT_EQ(intOf(sub, "type"), 2);
    EXPECT_FALSE(facade->getParamBool(sub.handle, "use_blend_input"));
    EXPECT_EQ(referenceOf(falloff, "blend_input"), "|M|Falloff|sub_curve");
}

TEST_F(RampNodesTest, ADirtRadiusIsScaledWhenTexturedAndItsNodeListsWaitForTheSync) {
    FixtureGeometry table{"/World/Table"};
    // The handle is set before the geometry is registered; it is the value the sync later writes
    // into the node list.
    table.state.nodeHandle = make("/World/Table", "Node");
    exporter.addGeometry(SdfPath(table.path), &table);
    const Kelo::Plugin dirt = make("|M|Dirt", "TexDirt");
    RecordingParam& renderNodes = record(dirt, "render_nodes");
    RecordingParam& affected = record(dirt, "affect_result_nodes");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/Noise", "kelo:TexChecker"),
                     shaderNode("/M/Dirt", "kelo:TexDirt",
                                {{"radius", VtValue(2.0f)},
                                 {"lop_render_nodes", VtValue(std::string("/World/*"))},
                                 {"lop_affect_result_nodes", VtValue(std::string("/Elsewhere"))}})};
    network.relationships = {shaderLink("/M/Noise", "", "/M/Dirt", "radius")};
    exportLast(network);
    const Kelo::Plugin scaled = find("|M|Dirt|radius_mult");
    EXPECT_EQ(typeOf(scaled), "TexFloatOp");
    EXPECT_EQ(intOf(scaled, "mode"), 0);
    // A connected radius would normally hide the authored 2.0. The number is kept as the second
    // operand of an operator placed between the noise and the dirt.
    EXPECT_FLOAT_EQ(facade->getParamFloat(scaled.handle, "float_b"), 2.0f);
    EXPECT_EQ(referenceOf(dirt, "radius"), "|M|Dirt|radius_mult");
    // The export alone leaves the list empty. Node patterns are resolved in runSyncEvents, so a
    // check for entries belongs after that call.
    EXPECT_EQ(renderNodes.lastValues.count(), 0);
    exporter.runSyncEvents();
    ASSERT_EQ(renderNodes.lastValues.count(), 1);
    EXPECT_EQ(renderNodes.lastValues[0].getObjectId().handle, table.state.nodeHandle.handle);
    EXPECT_EQ(affected.lastValues.count(), 0);

    network.relationships.clear();
    network.nodes[1].parameters.erase(TfToken("radius"));
    // With nothing connected there is no operator to hold the factor, so radius_mult is written
    // straight to the radius.
    network.nodes[1].parameters[TfToken("radius_mult")] = VtValue(4.0f);
    exportLast(network);
    EXPECT_FLOAT_EQ(facade->getParamFloat(dirt.handle, "radius"), 4.0f);
}

}  // namespace
