/*
 * Checks the converters that turn a VtValue into an int or a token, and the helpers that pick one
 * element from an array. The cases run from tables that pair an input with the expected return
 * value and output. Outputs start from a marker value, so the tests also show that a refused
 * conversion leaves the caller's variable alone.
 */
#include "hdKelo/converters.h"

#include "conversion_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Marks an output that was not written. It differs from the results expected of successful
// conversions, so a stray write shows up.
constexpr int kUntouchedInt = -777;

TEST(HdKeloIntConverter, ConvertsEachHeldTypeInOrder) {
    // After the name and value, a row gives the element index, the flags, whether it converts and
    // the expected int. Floats round up, so 0.25 gives 1 and -2.7 gives -2, but 3.0e9 is above
    // 2147483647 and is refused. A 64-bit value keeps its low 32 bits: 2^32 + 5 gives 5, and
    // 0xFFFFFFFF gives -1. Text follows C prefixes, so 0x10 is 16 and 010 is 8.
    const HdKeloTest::ConversionCase<int> cases[] = {
        {"true", VtValue(true), 0, 1, true, 1},
        {"false", VtValue(false), 0, 7, true, 0},
        {"int", VtValue(-12), 0, 7, true, -12},
        {"64-bit keeps the low 32 bits", VtValue(std::int64_t{(1LL << 32) + 5}), 0, 1, true, 5},
        {"64-bit wraps negative", VtValue(std::int64_t{0xFFFFFFFFLL}), 0, 1, true, -1},
        {"float rounds up", VtValue(0.25f), 0, 1, true, 1},
        {"float 2.1", VtValue(2.1f), 0, 1, true, 3},
        {"negative float rounds up", VtValue(-2.7f), 0, 1, true, -2},
        {"whole float", VtValue(4.0f), 0, 1, true, 4},
        {"float refused with flags 5", VtValue(0.25f), 0, 5, false, kUntouchedInt},
        {"NaN float", VtValue(std::numeric_limits<float>::quiet_NaN()), 0, 1, false, kUntouchedInt},
        {"float past the int range", VtValue(3.0e9f), 0, 1, false, kUntouchedInt},
        {"double", VtValue(2.0), 0, 1, false, kUntouchedInt},
        {"unsigned", VtValue(7u), 0, 1, false, kUntouchedInt},
        {"bool array element", VtValue(VtBoolArray{false, true}), 1, 1, true, 1},
        {"one-element int array at 9", VtValue(VtIntArray{42}), 9, 1, true, 42},
        {"int array at 1", VtValue(VtIntArray{1, 2, 3}), 1, 1, true, 2},
        {"int array past the end", VtValue(VtIntArray{1, 2, 3}), 3, 1, false, kUntouchedInt},
        {"int array at -1", VtValue(VtIntArray{1, 2, 3}), -1, 1, false, kUntouchedInt},
        {"hex text", VtValue(std::string("0x10")), 0, 1, true, 16},
        {"octal text", VtValue(std::string("010")), 0, 1, true, 8},
        {"blank and trailing text", VtValue(std::string(" 42abc")), 0, 1, true, 42},
        {"signed text", VtValue(std::string("-3")), 0, 1, true, -3},
        {"word", VtValue(std::string("abc")), 0, 1, false, kUntouchedInt},
        {"empty text", VtValue(std::string()), 0, 1, false, kUntouchedInt},
        {"text refused with flags 7", VtValue(std::string("12")), 0, 7, false, kUntouchedInt},
        {"text past the int range", VtValue(std::string("99999999999")), 0, 1, false, kUntouchedInt},
        {"token", VtValue(TfToken("17")), 0, 1, true, 17},
        {"string array element", VtValue(VtStringArray{"1", "0x20"}), 1, 1, true, 32},
        {"string array past the end", VtValue(VtStringArray{"1", "2"}), 2, 1, false, kUntouchedInt},
        {"token array element", VtValue(VtTokenArray{TfToken("5"), TfToken("6")}), 0, 1, true, 5},
        {"empty value", VtValue(), 0, 1, false, kUntouchedInt},
    };
    HdKeloTest::expectConversions<int>(cases, kUntouchedInt, vtValueToInt, HdKeloTest::expectEqual);
}

TEST(HdKeloArrayElement, OneElementAnswersEveryIndexOthersCheckTheBound) {
    const VtStringArray one{"only"};
    const VtStringArray three{"a", "b", "c"};
    // The array member is a reference, so the two arrays above must outlive the table. With one
    // element the index is ignored, even -5 or 1000; with three, only 0 to 2 are valid.
    struct Case {
        const VtStringArray& array;
        int index;
        bool found;
        const char* expected;
    } const cases[] = {
        {one, 0, true, "only"},   {one, -5, true, "only"},  {one, 1000, true, "only"},
        {three, 2, true, "c"},    {three, 3, false, "kept"}, {three, -1, false, "kept"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so a failed lookup has to leave this text in place.
        std::string out = "kept";
        EXPECT_EQ(vtStringArrayElement(c.array, c.index, out), c.found) << c.index;
        EXPECT_EQ(out, c.expected);
    }
    int element = kUntouchedInt;
    // An empty array has no single element to fall back on, so even index 0 fails.
    EXPECT_FALSE(vtIntArrayElement(VtIntArray{}, 0, element));
    EXPECT_EQ(element, kUntouchedInt);
    EXPECT_TRUE(vtIntArrayElement(VtIntArray{4, 5}, 1, element));
    EXPECT_EQ(element, 5);
}

TEST(HdKeloTokenConverter, ConvertsTextLikeValuesToTokens) {
    // The index matters for arrays only. An asset path gives its resolved path, not the authored
    // one, and in normal form: /abs/x/../b.png becomes /abs/b.png. An int is refused rather than
    // turned into text.
    struct Case {
        const char* name;
        VtValue value;
        int index;
        bool converts;
        const char* expected;
    } const cases[] = {
        {"string array element", VtValue(VtStringArray{"first", "second"}), 1, true, "second"},
        {"string array past the end", VtValue(VtStringArray{"first", "second"}), 2, false, "untouched"},
        {"string", VtValue(std::string("text")), 0, true, "text"},
        {"empty string", VtValue(std::string()), 0, true, ""},
        {"token", VtValue(TfToken("kelo:x")), 0, true, "kelo:x"},
        {"absolute path keeps its slash", VtValue(SdfPath("/World/Mesh")), 0, true, "/World/Mesh"},
        {"asset path", VtValue(SdfAssetPath("a/./b.png", "/abs/x/../b.png")), 0, true, "/abs/b.png"},
        {"int", VtValue(3), 0, false, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfToken out("untouched");
        EXPECT_EQ(vtValueToToken(c.value, out, c.index), c.converts);
        EXPECT_EQ(out.GetString(), c.expected);
    }
    TfToken interned;
    ASSERT_TRUE(vtValueToToken(VtValue(std::string("kelo:Toon_on")), interned, 0));
    // Tokens compare by their interned entry, so this also shows that the converted text ends up
    // as the same token as one made directly.
    EXPECT_EQ(interned, TfToken("kelo:Toon_on"));
}

}  // namespace
