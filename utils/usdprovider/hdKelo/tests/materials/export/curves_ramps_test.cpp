/*
 * Tests the export of Bezier curves and ramps from Hydra shader nodes to plug-in parameters. The
 * curve tests pass positions, values and types to the writer and read the resulting flat float
 * list back, six floats to a point. Later tests go through the shader exporter, to check the curve
 * input of a texture, a curve node in a network, and ramps whose keys come from lists or from
 * connected textures.
 */
#include "shader_export_fixture.h"

#include "pxr/base/gf/vec3f.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class CurveTest : public ShaderExportTest {
protected:
    // Made by the base fixture's exporter, which is constructed before this member, and anew for
    // each test, so no points carry over between tests.
    Kelo::Plugin curve = exporter.getOrCreatePlugin("|curve", "TexBezierCurve");

    void write(const ShaderParams& params) {
        writeBezierCurve(exporter, shaderNode("/M/C", "kelo:TexBezierCurve", params), TfToken("curve_points"),
                         TfToken("curve_values"), TfToken("curve_types"), curve);
    }
    static void expectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
        // The sizes are checked first, because the loop indexes both lists. A failed ASSERT leaves
        // this helper only, not the calling test.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "at " << i;
    }
};

TEST_F(CurveTest, ThreePointsFitTheNaturalSpline) {
    write({{"curve_points", VtValue(VtArray<float>{0.0f, 0.5f, 1.0f})},
           {"curve_values", VtValue(VtArray<float>{0.0f, 1.0f, 0.0f})},
           {"curve_types", VtValue(VtArray<int>{1, 1, 1})}});
    // A point is written as x, y, then the incoming and outgoing tangent as offsets. Tangents
    // reach a third of the interval: 0.5 / 3 = 1/6. The natural spline through these points has
    // slopes 3, 0 and -3, so the first outgoing tangent is (1/6, 3 * 1/6) = (1/6, 0.5).
    const float sixth = 1.0f / 6.0f;
    expectNear(floatsOf(curve, "points"), {0.0f, 0.0f, -sixth, -0.5f, sixth, 0.5f,   //
                                           0.5f, 1.0f, -sixth, 0.0f, sixth, 0.0f,    //
                                           1.0f, 0.0f, -sixth, 0.5f, sixth, -0.5f});
    EXPECT_EQ(intsOf(curve, "types"), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(facade->getParamBool(curve.handle, "use_end_tangents"));
    EXPECT_EQ(intOf(curve, "out_of_range_type"), 0);
}

TEST_F(CurveTest, DirectControlPointsAreWrittenAsTheyAre) {
    VtArray<float> points;
    for (int i = 0; i < 12; ++i) points.push_back(static_cast<float>(i));
    // Two types and twelve floats make six floats for each point, so the list already holds the
    // tangents. It needs no values and is not fitted.
    write({{"curve_points", VtValue(points)},
           {"curve_types", VtValue(VtArray<int>{2, 3})},
           {"use_end_tangents", VtValue(false)},
           {"out_of_range_type", VtValue(2)}});
    EXPECT_EQ(floatsOf(curve, "points").size(), 12u);
    EXPECT_FLOAT_EQ(floatsOf(curve, "points")[11], 11.0f);
    EXPECT_EQ(intsOf(curve, "types"), (std::vector<int>{2, 3}));
    EXPECT_FALSE(facade->getParamBool(curve.handle, "use_end_tangents"));
    EXPECT_EQ(intOf(curve, "out_of_range_type"), 2);
}

TEST_F(CurveTest, AHundredPointCurveIsFittedWhole) {
    VtArray<float> x, y;
    VtArray<int> types;
    for (int i = 0; i < 100; ++i) {
        x.push_back(static_cast<float>(i) / 99.0f);
        y.push_back(std::sin(x.back() * 3.0f));
        types.push_back(1);
    }
    write({{"curve_points", VtValue(x)}, {"curve_values", VtValue(y)}, {"curve_types", VtValue(types)}});
    const std::vector<float> points = floatsOf(curve, "points");
    ASSERT_EQ(points.size(), 600u);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_FLOAT_EQ(points[6 * i], x[i]);
        EXPECT_FLOAT_EQ(points[6 * i + 1], y[i]);
        // A smooth curve's slopes follow the sine's derivative.
        const float slope = points[6 * i + 5] / points[6 * i + 4];
        // The end points get a wider tolerance: a natural spline has no curvature there, while the
        // sine at x = 1 has a second derivative of about -1.27.
        EXPECT_NEAR(slope, 3.0f * std::cos(x[i] * 3.0f), i == 0 || i == 99 ? 0.1f : 0.01f) << "at " << i;
    }
    EXPECT_EQ(intsOf(curve, "types").size(), 100u);
}

TEST_F(CurveTest, CurvesWithoutIntervalsWriteOnlyTheirFlags) {
    struct IntervalCase {
        const char* name;
        VtArray<float> x;
        VtArray<float> y;
        VtArray<int> types;
    };
    // One point spans no interval, and two points at 0.5 span one of zero length. Two positions
    // with one value cannot be paired, and three types would need 18 floats, not twelve. The cases
    // share one plug-in, so a list written by one would also fail the later ones.
    for (const IntervalCase& c : {IntervalCase{"one point", {0.5f}, {1.0f}, {1}},
                                  IntervalCase{"equal positions", {0.0f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.0f}, {1, 1, 1}},
                                  IntervalCase{"mismatched lists", {0.0f, 1.0f}, {0.0f}, {1, 1}},
                                  IntervalCase{"twelve floats and three types", VtArray<float>(12, 0.1f), {}, {1, 1, 1}}}) {
        write({{"curve_points", VtValue(c.x)}, {"curve_values", VtValue(c.y)}, {"curve_types", VtValue(c.types)}});
        EXPECT_TRUE(floatsOf(curve, "points").empty()) << c.name;
        EXPECT_TRUE(intsOf(curve, "types").empty()) << c.name;
        EXPECT_TRUE(facade->getParamBool(curve.handle, "use_end_tangents")) << c.name;
    }
}

TEST_F(CurveTest, ACurveInputIsWiredBothWaysOnlyWhenUsed) {
    const Kelo::Plugin noise = exporter.getOrCreatePlugin("|M|Noise", "TexChecker");
    HdKeloShaderExporter writer = writerFor();
    // Without use_curve_input the result is empty and no sub-curve plug-in is made.
    EXPECT_TRUE(writer.exportCurveInput(noise, shaderNode("/M/Noise", "kelo:TexVessorNoise")).empty());
    EXPECT_FALSE(find("|M|Noise|sub_curve").handle);

    writer.exportCurveInput(noise, shaderNode("/M/Noise", "kelo:TexVessorNoise",
                                              {{"use_curve_input", VtValue(true)},
                                               {"curve_points", VtValue(VtArray<float>{0.0f, 1.0f})},
                                               {"curve_values", VtValue(VtArray<float>{1.0f, 0.0f})},
                                               {"curve_types", VtValue(VtArray<int>{0, 0})}}));
    const Kelo::Plugin sub = find("|M|Noise|sub_curve");
    ASSERT_TRUE(sub.handle);
    std::string output;
    // The sub-curve reads its input from the noise plug-in's curve_output. Its two points give 2 *
    // 6 = 12 floats.
    EXPECT_EQ(referenceOf(sub, "input_float", 0, &output), "|M|Noise");
    EXPECT_EQ(output, "curve_output");
    EXPECT_EQ(floatsOf(sub, "points").size(), 12u);
}

TEST_F(CurveTest, ABezierCurveNodeKeepsItsFittedPoints) {
    HdMaterialNetwork network;
    // The node's position list has the same name as the plug-in's point list. A plain copy of the
    // parameters would replace the 18 fitted floats with the three positions.
    network.nodes = {shaderNode("/M/Curve", "kelo:TexBezierCurve",
                                {{"points", VtValue(VtArray<float>{0.0f, 0.5f, 1.0f})},
                                 {"values", VtValue(VtArray<float>{0.0f, 1.0f, 0.0f})},
                                 {"types", VtValue(VtArray<int>{1, 1, 1})}})};
    const Kelo::PluginOutput out = exportLast(network);
    // The node's positions are not copied over the fitted points.
    EXPECT_EQ(floatsOf(out, "points").size(), 18u);
}

TEST_F(CurveTest, RampsWriteKeyListsOrTheirConnectedKeyTextures) {
    // Created before the export, so that its parameters can be recorded; the export then has to
    // reuse the plug-in of this name.
    const Kelo::Plugin ramp = exporter.getOrCreatePlugin("|M|Ramp", "MtlMayaRamp");
    RecordingParam& transp = record(ramp, "transp_colors");
    RecordingParam& reflectivity = record(ramp, "reflectivity_values");
    HdMaterialNetwork network;
    network.nodes = {shaderNode("/M/One", "kelo:TexChecker"), shaderNode("/M/Three", "kelo:TexChecker"),
                     shaderNode("/M/Gray", "kelo:TexAColor"),
                     shaderNode("/M/Ramp", "kelo:MtlMayaRamp",
                                {{"color_positions", VtValue(VtArray<float>{0.0f, 1.0f})},
                                 {"color_colors", VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 0, 1)})},
                                 {"color_interpolations", VtValue(VtArray<int>{1, 1})},
                                 {"transp_positions", VtValue(VtArray<float>{0.0f, 0.5f, 1.0f})}})};
    // Key numbers in the input names start at 1. Key 2 of the three transparency keys is left
    // unconnected on purpose, and 64 is the last key that is probed.
    network.relationships = {shaderLink("/M/One", "", "/M/Ramp", "transp_colors_1"),
                             shaderLink("/M/Three", "", "/M/Ramp", "transp_colors_3"),
                             shaderLink("/M/Gray", "", "/M/Ramp", "reflectivity_values_64")};
    exportLast(network);

    KUtils::KeloPluginParameter* colors = parameterOf(ramp, "color_colors");
    ASSERT_NE(colors, nullptr);
    const KUtils::SharedArray<KUtils::Color> list = colors->getColorList(0.0);
    ASSERT_EQ(list.count(), 2);
    EXPECT_FLOAT_EQ(list[1].b, 1.0f);
    EXPECT_EQ(floatsOf(ramp, "color_positions"), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(intsOf(ramp, "color_interpolations"), (std::vector<int>{1, 1}));
    // The list holds the connected textures in key order and closes the gap at key 2.
    EXPECT_EQ(namesIn(transp.lastValues), (std::vector<std::string>{"|M|One", "|M|Three"}));
    // A ramp with neither positions nor interpolations probes keys 1 to 64;
    // its float keys take a colour texture through a colour-to-float adapter.
    ASSERT_EQ(namesIn(reflectivity.lastValues).size(), 1u);
    // The adapter takes its name from the texture, with a suffix, and stands in the list in the
    // texture's place.
    EXPECT_EQ(namesIn(reflectivity.lastValues)[0], "|M|Gray|color_to_float");
}

}  // namespace
