/*
 * Checks what the VtValue converters accept and what they write, for floats, colours, bools,
 * strings, doubles, paths and vectors. The table rows give a held value, an element index and
 * flags, then the expected success and the output afterwards. expectConversions runs them through
 * a converter from a given starting output, so a refused conversion must also leave that output
 * alone. An array of one element answers even at an index beyond it, while a longer array refuses
 * an index past its end.
 */
#include "hdKelo/converters.h"

#include "conversion_cases.h"

#include "pxr/base/gf/vec2d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec4d.h"
#include "pxr/base/gf/vec4f.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The starting output of the float rows. No successful row yields it, so a refusal that wrote
// something would show.
constexpr float kUntouched = -777.0f;

TEST(HdKeloFloatConverter, ConvertsEachHeldTypeInOrder) {
    // The flags decide which held types pass: an int is taken with 1 but not with 4, text with 1
    // but not with 2. The vec3 row is a mean, (1 + 2 + 3) / 3 = 2. Text that is empty or no number
    // is a failure, not a 0, and a token is refused even when its text is a number.
    const HdKeloTest::ConversionCase<float> cases[] = {
        {"float", VtValue(1.5f), 0, 7, true, 1.5f},
        {"one-element float array at 7", VtValue(VtFloatArray{0.5f}), 7, 1, true, 0.5f},
        {"float array at 2", VtValue(VtFloatArray{1, 2, 3}), 2, 1, true, 3.0f},
        {"float array past the end", VtValue(VtFloatArray{1, 2, 3}), 3, 1, false, kUntouched},
        {"double", VtValue(0.1), 0, 7, true, 0.1f},
        {"vec3 mean", VtValue(GfVec3f(1, 2, 3)), 0, 1, true, 2.0f},
        {"double array at 1", VtValue(VtDoubleArray{1.0, 2.5}), 1, 1, true, 2.5f},
        {"int", VtValue(4), 0, 1, true, 4.0f},
        {"int refused with flags 4", VtValue(4), 0, 4, false, kUntouched},
        {"text", VtValue(std::string("0.25")), 0, 1, true, 0.25f},
        {"text refused with flags 2", VtValue(std::string("0.25")), 0, 2, false, kUntouched},
        {"word", VtValue(std::string("abc")), 0, 1, false, kUntouched},
        {"empty text", VtValue(std::string()), 0, 1, false, kUntouched},
        {"half", VtValue(GfHalf(1.0f)), 0, 1, false, kUntouched},
        {"64-bit int", VtValue(std::int64_t{3}), 0, 1, false, kUntouched},
        {"token", VtValue(TfToken("1.0")), 0, 1, false, kUntouched},
        {"int array", VtValue(VtIntArray{1}), 0, 1, false, kUntouched},
        {"empty value", VtValue(), 0, 1, false, kUntouched},
    };
    // EXPECT_FLOAT_EQ allows four float steps, so a value narrowed from a double need not match
    // bit for bit.
    HdKeloTest::expectConversions<float>(cases, kUntouched, vtValueToFloat,
                                         [](float a, float b) { EXPECT_FLOAT_EQ(a, b); });
    float mean = 0.0f;
    ASSERT_TRUE(vtValueToFloat(VtValue(GfVec3f(0.3f, 0.3f, 0.3f)), mean, 0, 1));
    // Summing and dividing can round, so the mean may be off by 1e-7, about three float steps at
    // 0.3.
    EXPECT_NEAR(mean, 0.3f, 1e-7f);
}

TEST(HdKeloColorConverter, ConvertsVectorsArraysAndScalars) {
    // No successful row yields -1 in a channel, so even a partly written colour shows.
    const KUtils::AColor untouched{{-1, -1, -1}, -1};
    // Channels the value lacks become 1: the vec2 (0.5, 0.75) turns into (0.5, 0.75, 1) with alpha
    // 1. A lone float or double is spread as grey. Flags 4 let the vectors through but refuse the
    // lone double, and an int or text is refused even with flags 1, unlike in the float converter.
    const HdKeloTest::ConversionCase<KUtils::AColor> cases[] = {
        {"vec4f", VtValue(GfVec4f(1, 2, 3, 4)), 0, 4, true, {{1, 2, 3}, 4}},
        {"vec4d", VtValue(GfVec4d(0.5, 0.25, 1, 0)), 0, 4, true, {{0.5f, 0.25f, 1}, 0}},
        {"vec4f array", VtValue(VtVec4fArray{GfVec4f(1, 1, 1, 1), GfVec4f(2, 3, 4, 5)}), 1, 1, true, {{2, 3, 4}, 5}},
        {"vec4d array, one element", VtValue(VtVec4dArray{GfVec4d(6, 7, 8, 9)}), 3, 1, true, {{6, 7, 8}, 9}},
        {"vec3f gets alpha 1", VtValue(GfVec3f(0.1f, 0.2f, 0.3f)), 0, 4, true, {{0.1f, 0.2f, 0.3f}, 1}},
        {"vec3d", VtValue(GfVec3d(1, 0, 0)), 0, 1, true, {{1, 0, 0}, 1}},
        {"vec3f array", VtValue(VtVec3fArray{GfVec3f(1, 2, 3), GfVec3f(4, 5, 6)}), 0, 1, true, {{1, 2, 3}, 1}},
        {"vec3d array past the end", VtValue(VtVec3dArray{GfVec3d(), GfVec3d()}), 2, 1, false, untouched},
        {"vec2d", VtValue(GfVec2d(0.5, 0.75)), 0, 1, true, {{0.5f, 0.75f, 1}, 1}},
        {"vec2f", VtValue(GfVec2f(2, 3)), 0, 1, true, {{2, 3, 1}, 1}},
        {"vec2f array at 1", VtValue(VtVec2fArray{GfVec2f(1, 1), GfVec2f(7, 8)}), 1, 1, true, {{7, 8, 1}, 1}},
        {"vec2d array", VtValue(VtVec2dArray{GfVec2d(3, 4)}), 0, 1, true, {{3, 4, 1}, 1}},
        {"float is grey", VtValue(0.5f), 0, 1, true, {{0.5f, 0.5f, 0.5f}, 1}},
        {"double is grey", VtValue(2.0), 0, 1, true, {{2, 2, 2}, 1}},
        {"double refused with flags 4", VtValue(2.0), 0, 4, false, untouched},
        {"int", VtValue(1), 0, 1, false, untouched},
        {"bool", VtValue(true), 0, 1, false, untouched},
        {"text", VtValue(std::string("1 1 1")), 0, 1, false, untouched},
    };
    HdKeloTest::expectConversions<KUtils::AColor>(cases, untouched, vtValueToColor,
                                                  [](const KUtils::AColor& a, const KUtils::AColor& b) {
                                                      // Comparing channel by channel makes a failure name
                                                      // the channel that is off.
                                                      EXPECT_FLOAT_EQ(a.color.r, b.color.r);
                                                      EXPECT_FLOAT_EQ(a.color.g, b.color.g);
                                                      EXPECT_FLOAT_EQ(a.color.b, b.color.b);
                                                      EXPECT_FLOAT_EQ(a.alpha, b.alpha);
                                                  });
}

// The low 32 bits of 2^32 are all zero, so narrowing to a 32-bit int before the test would turn
// that row false. Index -1 is refused for two elements, while index 4 is accepted for one.
TEST(HdKeloBoolConverter, ReadsBoolsAndIntegersOnly) {
    // Flags are ignored: rows pass 7 as well as 1. A false result must leave
    // the output true.
    const HdKeloTest::ConversionCase<bool> cases[] = {
        {"true", VtValue(true), 0, 1, true, true},
        {"zero int", VtValue(0), 0, 7, true, false},
        {"nonzero int", VtValue(-3), 0, 1, true, true},
        {"64-bit 2^32 tests all bits", VtValue(std::int64_t{1} << 32), 0, 1, true, true},
        {"bool array at 1", VtValue(VtBoolArray{true, false}), 1, 1, true, false},
        {"int array, one element", VtValue(VtIntArray{5}), 4, 1, true, true},
        {"int array at -1", VtValue(VtIntArray{1, 1}), -1, 1, false, true},
        {"float", VtValue(1.0f), 0, 1, false, true},
        {"text", VtValue(std::string("1")), 0, 1, false, true},
        {"token", VtValue(TfToken("true")), 0, 1, false, true},
    };
    // Starting from true, the rows that expect false also prove that the output was written.
    HdKeloTest::expectConversions<bool>(cases, true, vtValueToBool, HdKeloTest::expectEqual);
}

TEST(HdKeloTextConverters, ReadStringsDoublesPathsAndVectors) {
    // Carries over from call to call: the refusal after "only" is checked against what that
    // success left.
    std::string text = "kept";
    EXPECT_TRUE(vtValueToString(VtValue(VtStringArray{"only"}), text, 5, 1));
    EXPECT_EQ(text, "only");
    EXPECT_FALSE(vtValueToString(VtValue(VtStringArray{"a", "b", "c"}), text, 3, 1));
    EXPECT_EQ(text, "only");
    // An empty token is a successful read of an empty string, not a failure.
    EXPECT_TRUE(vtValueToString(VtValue(TfToken()), text, 0, 1));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(vtValueToString(VtValue(SdfPath("/a/b")), text, 0, 1));
    EXPECT_EQ(text, "/a/b");
    EXPECT_FALSE(vtValueToString(VtValue(1), text, 0, 1));

    double number = -1.0;
    EXPECT_TRUE(vtValueToDouble(VtValue(VtFloatArray{1.0f, 0.5f}), number, 1));
    // 0.5 is exact in both float and double, so plain equality holds.
    EXPECT_EQ(number, 0.5);
    // An int is refused here, although the float converter takes one with flags 1.
    EXPECT_FALSE(vtValueToDouble(VtValue(3), number, 0));
    EXPECT_EQ(number, 0.5);

    SdfPath path;
    // The index picks the second string, which then becomes the path; a lone token works too, but
    // a number does not.
    EXPECT_TRUE(vtValueToPath(VtValue(VtStringArray{"/x", "/y"}), path, 1));
    EXPECT_EQ(path, SdfPath("/y"));
    EXPECT_TRUE(vtValueToPath(VtValue(TfToken("/z")), path, 0));
    EXPECT_EQ(path, SdfPath("/z"));
    EXPECT_FALSE(vtValueToPath(VtValue(2.0), path, 0));

    GfVec3f vec(-1, -1, -1);
    EXPECT_TRUE(vtValueToVec3f(VtValue(0.5f), vec, 0, 1));
    EXPECT_EQ(vec, GfVec3f(0.5f, 0.5f, 0.5f));
    // Flags 4 refuse the kind of lone float that flags 1 let through just before, yet still accept
    // vectors: the next call reads (1, 2, 3, 4) and drops the 4.
    EXPECT_FALSE(vtValueToVec3f(VtValue(2.0f), vec, 0, 4));
    EXPECT_TRUE(vtValueToVec3f(VtValue(VtVec4dArray{GfVec4d(1, 2, 3, 4)}), vec, 9, 4));
    EXPECT_EQ(vec, GfVec3f(1, 2, 3));
}

}  // namespace
