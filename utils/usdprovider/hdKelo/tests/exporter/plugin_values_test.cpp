/*
 * Checks how USD values are converted on their way into plug-in parameters. The large table goes
 * through setPluginValue, which takes the parameter's declared type from the type meta, converts
 * the value and writes it, or writes nothing if no conversion applies. Recorders turn each
 * arriving write into text that is compared with the table. The later tests call the conversion
 * helpers directly for indices, matrix flags and list layout.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/plugin_values.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// One row of the table: the value is offered to the named parameter of a plug-in of this type. The
// expected text starts with the kind of value written, which can differ from the parameter's name.
struct ValueCase {
    const char* type;
    const char* parameter;
    VtValue value;
    const char* arrives;  // the recorded write, empty when nothing is written
};

// Gives 1, 2, 3 and so on, so that any element landing in the wrong place of a matrix is visible.
VtArray<float> floats(int count) {
    VtArray<float> values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<float>(i + 1));
    return values;
}

// Rows hold a scale of 1, 2 and 3, with the translation 10, 20, 30 in the last row as Gf matrices
// keep it. A matrix parameter receives the three scale rows, and a transform the translation as
// well.
const GfMatrix4d kPlaced(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1);

TEST_F(ExporterTest, UsdValuesAreConvertedByTheParametersPropertyCode) {
    // A scalar parameter takes the first element of an array, and an empty array writes nothing.
    // Fractions go up to the next integer: 2.2 becomes 3 and -2.7 becomes -2. A missing third
    // component is filled with 1 for a colour but 0 for a vector, so (1, 2) arrives as 1,2,1 or
    // 1,2,0. Twelve floats make a transform from three rows and an offset, while nine or sixteen
    // are refused. List parameters need an array: a single value is not wrapped into one.
    const std::vector<ValueCase> cases{
        {"PluginParameterStore", "float", VtValue(VtArray<float>{0.5f, 0.7f}), "float 0.5"},
        {"PluginParameterStore", "float", VtValue(VtArray<float>{}), ""},
        {"PluginParameterStore", "int", VtValue(2.2f), "int 3"},
        {"PluginParameterStore", "int", VtValue(-2.7f), "int -2"},
        {"PluginParameterStore", "int", VtValue(std::string("0x10")), "int 16"},
        {"PluginParameterStore", "int", VtValue(std::string("abc")), ""},
        {"PluginParameterStore", "float", VtValue(GfVec3f(0.3f, 0.6f, 0.9f)), "float 0.6"},
        {"PluginParameterStore", "double", VtValue(2.5), "float 2.5"},
        {"PluginParameterStore", "bool", VtValue(VtArray<int>{0, 1}), "bool 0"},
        {"PluginParameterStore", "color", VtValue(0.25), "color 0.25,0.25,0.25"},
        {"PluginParameterStore", "acolor", VtValue(0.25), "acolor 0.25,0.25,0.25 1"},
        {"PluginParameterStore", "acolor", VtValue(GfVec2f(1, 2)), "acolor 1,2,1 1"},
        {"PluginParameterStore", "param_name", VtValue(TfToken("tok")), "string tok"},
        {"PluginParameterStore", "object", VtValue(1), ""},
        {"PluginParameterStore", "missing", VtValue(1), ""},
        {"PluginParameterStore", "int", VtValue(), ""},
        {"GeomVaruzu", "gizmo_center", VtValue(GfVec2f(1, 2)), "vector 1,2,0"},
        {"GeomVaruzu", "gizmo_center", VtValue(VtArray<GfVec4d>{GfVec4d(4, 5, 6, 7)}), "vector 4,5,6"},
        {"GeomVaruzu", "gizmo_rotate", VtValue(kPlaced), "matrix 1,0,0 0,2,0 0,0,3"},
        {"GeomVaruzu", "gizmo_rotate", VtValue(floats(12)), "matrix 1,2,3 4,5,6 7,8,9"},
        {"Node", "transform", VtValue(kPlaced), "transform 1,0,0 0,2,0 0,0,3 | 10,20,30"},
        {"Node", "transform", VtValue(floats(12)), "transform 1,2,3 4,5,6 7,8,9 | 10,11,12"},
        {"Node", "transform", VtValue(floats(9)), ""},
        {"Node", "transform", VtValue(floats(16)), ""},
        {"Node", "transform", VtValue(VtArray<GfMatrix4d>{kPlaced}), "transform 1,0,0 0,2,0 0,0,3 | 10,20,30"},
        {"GeomVaruzu", "gizmo_rotate", VtValue(GfMatrix3f(0, 1, 0, 2, 0, 0, 0, 0, 3)), "matrix 0,1,0 2,0,0 0,0,3"},
        {"GeomVaruzu", "gizmo_rotate", VtValue(GfMatrix4f(kPlaced)), "matrix 1,0,0 0,2,0 0,0,3"},
        {"GeomVaruzu", "gizmo_rotate", VtValue(VtArray<GfMatrix4f>{GfMatrix4f(kPlaced)}), "matrix 1,0,0 0,2,0 0,0,3"},
        {"Node", "transform", VtValue(VtArray<GfMatrix4f>{GfMatrix4f(kPlaced)}),
         "transform 1,0,0 0,2,0 0,0,3 | 10,20,30"},
        {"Node", "transform", VtValue(GfMatrix4f(kPlaced)), ""},
        {"EnvironmentFog", "color_tex", VtValue(GfVec3f(0.5f, 0.25f, 1)), "acolor 0.5,0.25,1 1"},
        {"EnvironmentFog", "emission_mult_tex", VtValue(4), "float 4"},
        {"UVWGenRandomizer", "seed_tex", VtValue(true), "int 1"},
        {"TexTriPlanar", "frame_offset", VtValue(GfVec3d(1, 2, 3)), "vector 1,2,3"},
        {"TexSwitchMatrix", "default_texture", VtValue(kPlaced), ""},
        {"ExtChannel", "data_int", VtValue(VtArray<bool>{true, false}), "ints [1 0]"},
        {"ExtChannel", "data_int", VtValue(3), ""},
        {"ExtChannel", "data_float", VtValue(VtArray<double>{0.5, 0.25}), "floats [0.5 0.25]"},
        {"ExtChannel", "data_double", VtValue(VtArray<double>{0.5}), ""},
        {"ExtChannel", "data_vector", VtValue(VtArray<int>{1, 2}), "vectors [1,1,1 2,2,2]"},
        {"ExtChannel", "data_vector", VtValue(VtArray<GfVec2d>{GfVec2d(1, 2)}), "vectors [1,2,0]"},
        {"ExtChannel", "data_vector", VtValue(VtArray<GfVec3f>{}), ""},
        {"ExtChannel", "data_color", VtValue(VtArray<GfVec4f>{GfVec4f(0.5f, 0.25f, 1, 0)}), "colors [0.5,0.25,1]"},
        {"ExtChannel", "data_acolor", VtValue(VtArray<GfVec4f>{GfVec4f(1, 1, 1, 1)}), ""},
        {"ExtChannel", "data_string", VtValue(VtArray<TfToken>{TfToken("a"), TfToken("b")}), "strings [a b]"},
        {"ExtChannel", "data_string", VtValue(VtArray<std::string>{}), ""},
        {"ExtChannel", "data_string", VtValue(std::string("a")), ""},
        {"NURBSCurve", "boundary", VtValue(VtArray<bool>{false, true}), "ints [0 1]"},
        {"KeloSceneAsset", "mw_channels", VtValue(VtArray<int>{1}), ""},
    };
    for (const ValueCase& c : cases) {
        // Rows of the same type reach the same plug-in by its name, so writes and params are
        // emptied before the next parameter is recorded.
        const Kelo::Plugin plugin = make(std::string("|") + c.type, c.type);
        writes.clear();
        params.clear();
        record(plugin, c.parameter);
        exporter.setPluginValue(plugin, exporter.getPluginTypeMeta(c.type), c.parameter, c.value, 0);
        const std::string arrives = c.arrives;
        // An empty arrives stands for an empty log. Otherwise the parameter name goes in front:
        // for "int 3" on parameter int, the expected entry is "int int 3 t=0".
        const WriteLog expected = arrives.empty() ? WriteLog{}
                                                  : WriteLog{std::string(c.parameter) + " " + arrives + " t=0"};
        EXPECT_EQ(writes, expected) << c.type << "." << c.parameter << " " << c.value.GetTypeName();
    }
}

// Takes away one requirement at a time, first the type meta, then the plug-in, then the attached
// renderer. Each call must return quietly, and the shared log is checked once at the end.
TEST_F(ExporterTest, UsdValuesNeedTypeMetaAndARenderer) {
    const Kelo::Plugin plugin = make("|store", "PluginParameterStore");
    record(plugin, "int");
    exporter.setPluginValue(plugin, nullptr, "int", VtValue(1), 0);
    const Kelo::PluginMetaImpl* meta = exporter.getPluginTypeMeta("PluginParameterStore");
    exporter.setPluginValue(Kelo::Plugin{}, meta, "int", VtValue(1), 0);
    // Plug-in and meta are both valid from here on, so the missing renderer alone has to stop the
    // write.
    attached = nullptr;
    exporter.setPluginValue(plugin, meta, "int", VtValue(1), 0);
    EXPECT_TRUE(writes.empty());
}

TEST(PluginValueConversions, IndexPicksTheElementOfLongerArrays) {
    const VtValue vectors(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)});
    KUtils::Vector v;
    ASSERT_TRUE(vtValueToVector(vectors, v, 1, 1));
    EXPECT_EQ(v, (KUtils::Vector{0, 1, 0}));
    // With two elements, index 2 is past the end and the conversion reports failure.
    EXPECT_FALSE(vtValueToVector(vectors, v, 2, 1));
    // An array of one element serves every index, so index 9 still yields (5, 6, 7).
    ASSERT_TRUE(vtValueToVector(VtValue(VtArray<GfVec3f>{GfVec3f(5, 6, 7)}), v, 9, 1));
    EXPECT_EQ(v, (KUtils::Vector{5, 6, 7}));
    KUtils::Transform t;
    // The same bound holds for transforms: two matrices, index 2, no result.
    EXPECT_FALSE(vtValueToTransform(VtValue(VtArray<GfMatrix4d>{kPlaced, kPlaced}), t, 2, 1));
}

TEST(PluginValueConversions, MatrixFlagsNormaliseThenSwap) {
    // The rows have lengths 2, 3 and 4, and the second and third axes are exchanged, so both
    // scaling and axis order show in the result. The translation 7, 8, 9 has no place in a 3x3
    // matrix and is dropped.
    const GfMatrix4d m(2, 0, 0, 0, 0, 0, 3, 0, 0, 4, 0, 0, 7, 8, 9, 1);
    KUtils::Matrix out;
    gfMatrixToKeloTransform(out, m, 0);
    EXPECT_EQ(out, (KUtils::Matrix{{2, 0, 0}, {0, 0, 3}, {0, 4, 0}}));
    // With flags 3 the rows are first brought to length 1, giving (1,0,0), (0,0,1), (0,1,0);
    // swapping the last two then yields the identity.
    gfMatrixToKeloTransform(out, m, 3);
    EXPECT_EQ(out, (KUtils::Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
}

TEST(PluginValueConversions, ArrayCopiesLeaveALeadingSlotWhenAsked) {
    Kelo::KUtils::IntRefList ints;
    // Asking for the leading slot makes the list one longer than the array and starts the data at
    // index 1. The content of slot 0 is left unchecked here.
    copyIntArrayToIntList(VtArray<int>{4, 5}, ints, true);
    ASSERT_EQ(ints.count(), 3);
    EXPECT_EQ(ints[1], 4);
    EXPECT_EQ(ints[2], 5);
    // The list is reused on purpose: a copy replaces the old content, so the count falls from 3 to
    // 0, and then becomes 1 when just the leading slot is asked for.
    copyIntArrayToIntList(VtArray<int>{}, ints, false);
    EXPECT_EQ(ints.count(), 0);
    copyIntArrayToIntList(VtArray<int>{}, ints, true);
    EXPECT_EQ(ints.count(), 1);
    Kelo::KUtils::StringRefList texts;
    copyTokenArrayToStringList(VtArray<TfToken>{TfToken("x")}, texts, true);
    ASSERT_EQ(texts.count(), 2);
    EXPECT_STREQ(texts[1].ptr(), "x");
    Kelo::KUtils::VectorRefList vectors;
    // A single number fills all three components of its vector, so 1.5 becomes (1.5, 1.5, 1.5).
    copyDoubleArrayToVectorList(VtArray<double>{1.5}, vectors, false);
    ASSERT_EQ(vectors.count(), 1);
    EXPECT_EQ(vectors[0], (KUtils::Vector{1.5f, 1.5f, 1.5f}));
}

}  // namespace
