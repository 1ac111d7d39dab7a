/*
 * Checks the helpers that rename primvars, replace non-finite vectors, pad velocity lists and word
 * dirty bits for the log. The tests walk small tables of inputs or build lists with vectorListOf,
 * then compare the results exactly. The NaN checks and the padding change the lists they are
 * handed, so those tests look at the same lists again after the call. The NaN test runs on the
 * exporter fixture because its warnings are read back from the fixture's progress object.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/primvar_checks.h"

#include <cmath>
#include <limits>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A list of its own storage holding `vectors`.
Kelo::KUtils::VectorRefList vectorListOf(std::initializer_list<KUtils::Vector> vectors) {
    // The list must allocate before the copy: std::copy writes through data() and makes no room of
    // its own.
    Kelo::KUtils::VectorRefList list;
    list.allocate(static_cast<std::int32_t>(vectors.size()));
    std::copy(vectors.begin(), vectors.end(), list.data());
    return list;
}

// Compares exactly. NaN equals nothing, itself included, so a component left as NaN fails the
// check.
bool sameVector(const KUtils::Vector& a, const KUtils::Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(PrimvarNames, VisibilityAttributesBecomeTheirPrimvarsOthersTheRendererNames) {
    struct PrimvarNameCase {
        const char* in;
        const char* out;
    };
    for (const PrimvarNameCase& c : {PrimvarNameCase{"kelo:VolumeRenderStats_caust_mult", "kelo_caust_mult"},
                                     PrimvarNameCase{"kelo:MtlRenderStats_camera_visibility", "kelo_camera_visibility"},
                                     PrimvarNameCase{"kelo:MtlRenderStats_shadows_visibility", "kelo_shadows_visibility"},
                                     PrimvarNameCase{"st", "uv"}, PrimvarNameCase{"uv", "uv"},
                                     PrimvarNameCase{"displayOpacity", "Alpha"}, PrimvarNameCase{"displayColor", "Cd"},
                                     PrimvarNameCase{"width", "width"}}) {
        // The token form and the string form of the mapping must agree on each row. `uv` and
        // `width` show that a name with nothing to map comes back as it went in.
        EXPECT_EQ(mapVisibilityPrimvar(TfToken(c.in)).GetString(), c.out) << c.in;
        EXPECT_EQ(mapPrimvarNameString(c.in), c.out) << c.in;
    }
}

class PrimvarChecksTest : public ExporterTest {};

TEST_F(PrimvarChecksTest, NonFiniteVectorsBecomeZeroWithOneWarningPerList) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad component clears its whole vector: {1, 2, inf} must become {0, 0, 0}, not {1, 2, 0}.
    // The list object is const, yet its elements are rewritten in place.
    const Kelo::KUtils::VectorRefList points = vectorListOf({{1, 2, inf}, {4, 5, 6}, {nan, 0, 0}});
    checkVectorsForNaN(exporter, "/World/Mesh", points, "points");
    EXPECT_TRUE(sameVector(points[0], {0, 0, 0}));
    EXPECT_TRUE(sameVector(points[1], {4, 5, 6}));
    EXPECT_TRUE(sameVector(points[2], {0, 0, 0}));

    const Kelo::KUtils::VectorRefList finite = vectorListOf({{1, 2, 3}});
    checkVectorsForNaN(exporter, "/World/Mesh", finite, "normals");
    EXPECT_TRUE(sameVector(finite[0], {1, 2, 3}));

    // Warnings count per list, not per call: the first and third samples hold a bad value and the
    // second is finite, so this one call adds two lines.
    checkVectorSamplesForNaN(exporter, "/World/Curve",
                             {vectorListOf({{-inf, 0, 0}}), vectorListOf({{0, 0, 0}}), vectorListOf({{0, nan, 0}})},
                             "");
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
              (std::vector<std::string>{"/World/Mesh: Invalid (NaN) values found for \"points\".",
                                        "/World/Curve: Invalid (NaN) values found.",
                                        "/World/Curve: Invalid (NaN) values found."}));
}

TEST(PrimvarChecks, ShortVelocityListsArePaddedToTheLongestPointList) {
    const std::vector<Kelo::KUtils::VectorRefList> points{vectorListOf({{}, {}, {}, {}}),
                                                          vectorListOf({{}, {}, {}, {}, {}, {}})};
    const Kelo::KUtils::VectorRefList full = vectorListOf({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
    std::vector<Kelo::KUtils::VectorRefList> velocities{vectorListOf({{7, 8, 9}}), full,
                                                        vectorListOf({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}),
                                                        Kelo::KUtils::VectorRefList()};
    // The target length is 6, from the longest point list, not the 4 of the first sample. A single
    // velocity is repeated for all six points, while a list of three keeps its values and gets
    // zeros at indices 3 to 5.
    padVelocitySamples(points, velocities);
    ASSERT_EQ(velocities[0].count(), 6);
    for (std::int32_t i = 0; i < 6; ++i) EXPECT_TRUE(sameVector(velocities[0][i], {7, 8, 9})) << i;
    // Equal addresses show that a list of full length is not replaced by a padded copy.
    EXPECT_EQ(velocities[1].data(), full.data()) << "a full list stays as it is";
    ASSERT_EQ(velocities[2].count(), 6);
    EXPECT_TRUE(sameVector(velocities[2][2], {3, 3, 3}));
    for (std::int32_t i = 3; i < 6; ++i) EXPECT_TRUE(sameVector(velocities[2][i], {0, 0, 0})) << i;
    // An empty list is left empty and does not turn into six zeros.
    EXPECT_EQ(velocities[3].count(), 0);
}

TEST(PrimvarChecks, DirtyBitsAndInterpolationsHaveTheirLogTexts) {
    struct DirtyTextCase {
        std::uint32_t bits;
        const char* text;
    };
    // The low 23 bits together, 0x7FFFFF, give the one word `all`, and a bit above them is still
    // named after it. Separate bits are named from the lowest up, whatever the order they are
    // combined in.
    for (const DirtyTextCase& c : {DirtyTextCase{0, ""}, DirtyTextCase{0x7FFFFF, "all"},
                                   DirtyTextCase{0x10000000 | 0x200 | 0x20, "Points Transform velocity"},
                                   DirtyTextCase{0x7FFFFF | 0x1000000, "all displacement"},
                                   DirtyTextCase{0x2 | 0x1 | 0x2000000 | 0x20000000, "InitRepr Varying asset volume"}})
        EXPECT_EQ(dirtyBitsText(c.bits), c.text) << std::hex << c.bits;

    EXPECT_EQ(hdInterpolationName(HdInterpolationConstant), "HdInterpolationConstant");
    EXPECT_EQ(hdInterpolationName(HdInterpolationFaceVarying), "HdInterpolationFaceVarying");
    EXPECT_EQ(hdInterpolationName(HdInterpolationInstance), "HdInterpolationInstance");
    EXPECT_EQ(hdInterpolationName(HdInterpolationCount), "HdInterpolationCount");
    // The array's element type decides, not its content: an array without elements passes, a lone
    // string does not.
    EXPECT_TRUE(isStringOrTokenArray(VtValue(VtArray<TfToken>{TfToken("a")})));
    EXPECT_TRUE(isStringOrTokenArray(VtValue(VtArray<std::string>{})));
    EXPECT_FALSE(isStringOrTokenArray(VtValue(std::string("a"))));
}

}  // namespace
