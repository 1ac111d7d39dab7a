/*
 * Feeds short `.usda` snippets held in memory to the KeloUsdSupport reader and checks the specs,
 * fields or error text that come out. Two tables drive the parameterized suites: one pairs a text
 * with the value expected at a path and field, the other pairs broken text with the error it must
 * give. Every row of the value table is checked once against its expected value and once by going
 * from text to SdfData, back to text and into SdfData again. Single tests cover NaN, authored
 * order, arcs with variants, and size limits. Tests share no state, since each fills its own
 * SdfData.
 */
#include "snippet_name.h"
#include "usdsupport/usda.h"

#include "pxr/usd/sdf/layer.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Parses text that must be valid. GoogleTest's ASSERT macros need a function returning void, so
// this uses EXPECT: a failed parse marks the test failed, but the caller still carries on with
// `data`. The message includes the whole text because in the round trip that text comes from the
// writer and appears nowhere in the source.
SdfData Read(const std::string& text) {
    SdfData data;
    std::string error;
    EXPECT_TRUE(KeloUsdSupport::readUsda(text, "t.usda", data, &error)) << error << "\n" << text;
    return data;
}

// One row of the value table: after reading `text`, the spec at `path` must hold `expected` in
// `field`. The `const char*` members are not copied, so they must point at string literals or
// other storage that outlives the tests.
struct UsdaValueCase {
    const char* name;
    std::string text;
    // May carry variant selections, as in `/A{s=x}.f`, or be `/` for the layer's own metadata.
    const char* path;
    const char* field;
    // Compared together with its held type, so the literal's C++ type matters: a `float` attribute
    // needs `VtValue(2.0f)`, while `VtValue(2.0)` holds a double and would not match.
    VtValue expected;
};

// Rows run under both UsdaValues tests, so a new row must also be something the writer can
// express, not just something the reader accepts.
std::vector<UsdaValueCase> UsdaValueCases() {
    const double inf = std::numeric_limits<double>::infinity();
    // Mind the two layers of escaping. In the "escaped string" row the C++ literal yields the USDA
    // text "a\"b\n\x41\\", which the reader must turn into a, quote, b, newline, A, backslash. The
    // uint64 row uses 2^64 - 1, which a double cannot hold, so it fails if the number is parsed
    // through floating point. Some rows also carry a trailing comma, as in the color3f array and
    // the time samples, and so pin that it is accepted.
    return {
        {"float", "#usda 1.0\ndef \"A\" { float f = 1.5 }", "/A.f", "default", VtValue(1.5f)},
        {"double exponent", "#usda 1.0\ndef \"A\" { double d = -2.5e-3 }", "/A.d", "default", VtValue(-2.5e-3)},
        {"int", "#usda 1.0\ndef \"A\" { int i = -7 }", "/A.i", "default", VtValue(-7)},
        {"uint64", "#usda 1.0\ndef \"A\" { uint64 u = 18446744073709551615 }", "/A.u", "default",
         VtValue(uint64_t(18446744073709551615ull))},
        {"bool words and digits", "#usda 1.0\ndef \"A\" { bool[] b = [true, 0, 1, false] }", "/A.b", "default",
         VtValue(VtBoolArray{true, false, true, false})},
        {"half", "#usda 1.0\ndef \"A\" { half h = 0.5 }", "/A.h", "default", VtValue(GfHalf(0.5f))},
        {"inf in an array", "#usda 1.0\ndef \"A\" { double[] d = [inf, -inf, 1] }", "/A.d", "default",
         VtValue(VtDoubleArray{inf, -inf, 1})},
        {"float3 tuple", "#usda 1.0\ndef \"A\" { float3 v = (1, 2, 3) }", "/A.v", "default",
         VtValue(GfVec3f(1, 2, 3))},
        {"color3f array", "#usda 1.0\ndef \"A\" { color3f[] c = [(1,0,0), (0,1,0),] }", "/A.c", "default",
         VtValue(VtVec3fArray{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)})},
        {"point3f array", "#usda 1.0\ndef \"A\" { point3f[] p = [] }", "/A.p", "default", VtValue(VtVec3fArray())},
        {"texCoord2f", "#usda 1.0\ndef \"A\" { texCoord2f[] st = [(0, 1)] }", "/A.st", "default",
         VtValue(VtVec2fArray{GfVec2f(0, 1)})},
        {"int3", "#usda 1.0\ndef \"A\" { int3 i = (1, -2, 3) }", "/A.i", "default", VtValue(GfVec3i(1, -2, 3))},
        {"quatf real first", "#usda 1.0\ndef \"A\" { quatf q = (1, 0, 0, 0) }", "/A.q", "default",
         VtValue(GfQuatf(1, 0, 0, 0))},
        {"matrix4d", "#usda 1.0\ndef \"A\" { matrix4d m = ((1,0,0,0),(0,1,0,0),(0,0,1,0),(5,6,7,1)) }", "/A.m",
         "default", VtValue(GfMatrix4d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1))},
        {"escaped string", "#usda 1.0\ndef \"A\" { string s = \"a\\\"b\\n\\x41\\\\\" }", "/A.s", "default",
         VtValue(std::string("a\"b\nA\\"))},
        {"single quotes", "#usda 1.0\ndef \"A\" { string s = 'it\"s' }", "/A.s", "default",
         VtValue(std::string("it\"s"))},
        {"triple-quoted string", "#usda 1.0\ndef \"A\" { string s = \"\"\"line 1\nline \"2\" end\"\"\" }", "/A.s",
         "default", VtValue(std::string("line 1\nline \"2\" end"))},
        {"token", "#usda 1.0\ndef \"A\" { token t = \"vertex\" }", "/A.t", "default", VtValue(TfToken("vertex"))},
        {"token array", "#usda 1.0\ndef \"A\" { uniform token[] xformOpOrder = [\"xformOp:translate\"] }",
         "/A.xformOpOrder", "default", VtValue(VtTokenArray{TfToken("xformOp:translate")})},
        {"asset", "#usda 1.0\ndef \"A\" { asset a = @./tex/a.png@ }", "/A.a", "default",
         VtValue(SdfAssetPath("./tex/a.png"))},
        {"triple-at asset", "#usda 1.0\ndef \"A\" { asset a = @@@odd@name.png@@@ }", "/A.a", "default",
         VtValue(SdfAssetPath("odd@name.png"))},
        {"block", "#usda 1.0\ndef \"A\" { float f = None }", "/A.f", "default", VtValue(SdfValueBlock())},
        {"uniform", "#usda 1.0\ndef \"A\" { uniform token purpose = \"render\" }", "/A.purpose", "variability",
         VtValue(SdfVariabilityUniform)},
        {"custom", "#usda 1.0\ndef \"A\" { custom int kelo:x = 1 }", "/A.kelo:x", "custom", VtValue(true)},
        {"time samples", "#usda 1.0\ndef \"A\" { float f.timeSamples = { 0: 0, 10: 10, 20: None, } }", "/A.f",
         "timeSamples",
         VtValue(SdfTimeSampleMap{{0.0, VtValue(0.0f)}, {10.0, VtValue(10.0f)}, {20.0, VtValue(SdfValueBlock())}})},
        {"connection", "#usda 1.0\ndef \"A\" { color3f inputs:c.connect = </M/T.outputs:rgb> }", "/A.inputs:c",
         "connectionPaths", VtValue(SdfPathListOp::CreateExplicit({SdfPath("/M/T.outputs:rgb")}))},
        {"relationship", "#usda 1.0\ndef \"A\" { rel material:binding = </M> }", "/A.material:binding",
         "targetPaths", VtValue(SdfPathListOp::CreateExplicit({SdfPath("/M")}))},
        {"interpolation metadata", "#usda 1.0\ndef \"A\" { float[] primvars:w = [1] (interpolation = \"vertex\") }",
         "/A.primvars:w", "interpolation", VtValue(TfToken("vertex"))},
        {"elementSize", "#usda 1.0\ndef \"A\" { float[] primvars:w = [1, 2] (elementSize = 2) }", "/A.primvars:w",
         "elementSize", VtValue(2)},
        {"prim type and specifier", "#usda 1.0\nclass Xform \"C\" {}", "/C", "specifier", VtValue(SdfSpecifierClass)},
        {"prim type name", "#usda 1.0\nover Mesh \"M\" {}", "/M", "typeName", VtValue(TfToken("Mesh"))},
        {"instanceable", "#usda 1.0\ndef \"A\" (instanceable = true) {}", "/A", "instanceable", VtValue(true)},
        {"kind", "#usda 1.0\ndef \"A\" (kind = \"component\") {}", "/A", "kind", VtValue(TfToken("component"))},
        {"layer defaultPrim", "#usda 1.0\n(\n defaultPrim = \"World\"\n upAxis = \"Z\"\n)\n", "/", "defaultPrim",
         VtValue(TfToken("World"))},
        {"layer metersPerUnit", "#usda 1.0\n(metersPerUnit = 1)\n", "/", "metersPerUnit", VtValue(1.0)},
        {"layer doc", "#usda 1.0\n(\"hello\")\n", "/", "documentation", VtValue(std::string("hello"))},
        {"sublayers", "#usda 1.0\n(subLayers = [@a.usda@ (offset = 2), @b.usda@])\n", "/", "subLayers",
         VtValue(std::vector<std::string>{"a.usda", "b.usda"})},
        {"relocates", "#usda 1.0\n(relocates = { </A/B>: </A/C>, </D/E>: </F> })\n", "/", "layerRelocates",
         VtValue(SdfRelocates{{SdfPath("/A/B"), SdfPath("/A/C")}, {SdfPath("/D/E"), SdfPath("/F")}})},
        {"variant property", "#usda 1.0\ndef \"A\" { variantSet \"s\" = { \"x\" { float f = 2 } } }", "/A{s=x}.f",
         "default", VtValue(2.0f)},
        {"variant metadata and child",
         "#usda 1.0\ndef \"A\" { variantSet \"s\" = { \"x-1\" (kind = \"group\") { def \"C\" { int i = 1 } } } }",
         "/A{s=x-1}", "kind", VtValue(TfToken("group"))},
        {"nested variant sets",
         "#usda 1.0\ndef \"A\" { variantSet \"s\" = { \"x\" { variantSet \"t\" = { \"y\" { int i = 3 } } } } }",
         "/A{s=x}{t=y}.i", "default", VtValue(3)},
    };
}

// Adds no fixture state; it exists so that both tests below can be run over the same table.
class UsdaValues : public testing::TestWithParam<UsdaValueCase> {};

// Looks at just the one field the row names; other specs and fields that the text creates are not
// compared here.
TEST_P(UsdaValues, ReadsTheAuthoredValue) {
    const UsdaValueCase& c = GetParam();
    const SdfData data = Read(c.text);
    const VtValue got = data.Get(SdfPath(c.path), TfToken(c.field));
    // The type name is printed because values of different types can look alike: an int 2 and a
    // float 2 both print as "2" yet are unequal.
    EXPECT_EQ(got, c.expected) << "got " << got << " (" << got.GetTypeName() << ")";
}

// Writing what was read and reading it again gives the same specs and fields.
TEST_P(UsdaValues, RoundTripsThroughTheWriter) {
    // The comparison is between two parses, not two texts, so the writer is free to change
    // spacing, quoting or number format as long as the data survives.
    const SdfData data = Read(GetParam().text);
    const std::string written = KeloUsdSupport::writeUsda(data);
    const SdfData again = Read(written);
    // Fatal, because the loop below walks the paths of `data` alone: a spec the writer added would
    // go unnoticed without this check, and one it dropped would cause a string of follow-on
    // failures.
    ASSERT_EQ(again.GetSpecPaths(), data.GetSpecPaths()) << written;
    for (const SdfPath& path : data.GetSpecPaths()) {
        EXPECT_EQ(again.GetSpecType(path), data.GetSpecType(path));
        // Does the same for fields: the value loop visits the fields of the first parse, so a
        // field present only in the second is caught here.
        ASSERT_EQ(again.List(path), data.List(path)) << path << "\n" << written;
        for (const TfToken& field : data.List(path))
            EXPECT_EQ(again.Get(path, field), data.Get(path, field)) << path << " " << field << "\n" << written;
    }
}

// The argument list is evaluated when GoogleTest registers the tests, and ValuesIn copies the
// rows, so the temporary vector may go away. Full names take the form
// `Snippets/UsdaValues.ReadsTheAuthoredValue/<suffix>`. SnippetName() supplies the suffix, which
// GoogleTest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Snippets, UsdaValues, testing::ValuesIn(UsdaValueCases()), SnippetName());

// Kept out of the value table because NaN compares unequal to itself, so EXPECT_EQ there would
// fail even on a correct read.
TEST(UsdaReader, NanReadsAsNan) {
    const SdfData data = Read("#usda 1.0\ndef \"A\" { float f = nan }");
    EXPECT_TRUE(std::isnan(data.Get(SdfPath("/A.f"), SdfFieldKeys->Default).Get<float>()));
}

// Siblings are named in reverse alphabetical order (World before Other, Z before Y, b before a),
// so a reader that sorted names would fail.
TEST(UsdaReader, KeepsTheAuthoredOrderOfPrimsAndProperties) {
    // The raw string opens directly with the header, with no newline before it, so `#usda 1.0` is
    // at 1:1.
    const SdfData data = Read(R"(#usda 1.0
def Xform "World" {
    float b = 1
    float a = 2
    def Mesh "Z" {}
    def Mesh "Y" {}
}
def "Other" {}
)");
    // Order is stored on the parent, so the top-level prims are listed on the root path `/`.
    EXPECT_EQ(data.Get(SdfPath("/"), SdfFieldKeys->PrimChildren), VtValue(TfTokenVector{TfToken("World"), TfToken("Other")}));
    EXPECT_EQ(data.Get(SdfPath("/World"), SdfFieldKeys->PrimChildren), VtValue(TfTokenVector{TfToken("Z"), TfToken("Y")}));
    EXPECT_EQ(data.Get(SdfPath("/World"), SdfFieldKeys->Properties), VtValue(TfTokenVector{TfToken("b"), TfToken("a")}));
}

// Covers one prim with many kinds of metadata plus a variant set, to show that they do not disturb
// each other and where each ends up.
TEST(UsdaReader, ReadsArcsAsListOpsAndDictionaries) {
    // Must be constructed before Read, so that warnings raised during parsing are included in the
    // count checked at the end.
    pellorn::usd::DiagnosticCapture capture;
    const SdfData data = Read(R"(#usda 1.0
def "A" (
    prepend references = [@./b.usda@</B> (offset = 1; scale = 2), </Local>]
    payload = @p.usda@
    inherits = </Class>
    prepend apiSchemas = ["MaterialBindingAPI"]
    variants = { string look = "red" }
    prepend variantSets = "look"
    customData = {
        int count = 3
        dictionary nested = { token[] names = ["a", "b"] }
        string "odd key" = "x"
    }
)
{
    variantSet "look" = {
        "red" { float r = 1 }
        "blue" (doc = "b") { def "Inner" { int i = 1 } }
    }
}
)");
    const SdfPath a("/A");
    // The `prepend` keyword decides which list of the list op is filled: references and apiSchemas
    // land in the prepended items, while payload and inherits, written without it, land in the
    // explicit items.
    const auto refs = data.Get(a, SdfFieldKeys->References).Get<SdfReferenceListOp>();
    // Fatal, since the lines below index items 0 and 1.
    ASSERT_EQ(refs.GetPrependedItems().size(), 2u);
    EXPECT_EQ(refs.GetPrependedItems()[0].GetAssetPath(), "./b.usda");
    EXPECT_EQ(refs.GetPrependedItems()[0].GetPrimPath(), SdfPath("/B"));
    EXPECT_EQ(refs.GetPrependedItems()[0].GetLayerOffset(), SdfLayerOffset(1, 2));
    // `</Local>` has no asset path, so it refers to a prim in the same layer.
    EXPECT_TRUE(refs.GetPrependedItems()[1].IsInternal());
    EXPECT_EQ(data.Get(a, SdfFieldKeys->Payload).Get<SdfPayloadListOp>().GetExplicitItems()[0].GetAssetPath(), "p.usda");
    EXPECT_EQ(data.Get(a, SdfFieldKeys->InheritPaths).Get<SdfPathListOp>().GetExplicitItems()[0], SdfPath("/Class"));
    EXPECT_EQ(data.Get(a, SdfFieldKeys->ApiSchemas).Get<SdfTokenListOp>().GetPrependedItems()[0],
              TfToken("MaterialBindingAPI"));
    EXPECT_EQ(data.Get(a, SdfFieldKeys->VariantSelection).Get<SdfVariantSelectionMap>().at("look"), "red");
    const auto custom = data.Get(a, SdfFieldKeys->CustomData).Get<VtDictionary>();
    EXPECT_EQ(custom.at("count"), VtValue(3));
    // A colon separates the keys of nested dictionaries, so this looks up `names` inside `nested`.
    EXPECT_EQ(*custom.GetValueAtPath("nested:names"), VtValue(VtTokenArray{TfToken("a"), TfToken("b")}));
    EXPECT_EQ(custom.at("odd key"), VtValue(std::string("x")));
    // Variant bodies are kept under their selection paths, not on the prim itself.
    EXPECT_FALSE(data.HasSpec(SdfPath("/A.r")));
    // `Inner` belongs to the unselected variant `blue`; the check above covers `r` from the
    // selected `red`. Being selected makes no difference at this level, as the reader stores
    // variants and does not compose them.
    EXPECT_FALSE(data.HasSpec(SdfPath("/A/Inner")));
    EXPECT_EQ(data.Get(a, SdfFieldKeys->VariantSetChildren), VtValue(TfTokenVector{TfToken("look")}));
    // An empty selection, `{look=}`, addresses the variant set itself, which lists its variants in
    // authored order; `{look=red}` addresses one variant.
    EXPECT_EQ(data.GetSpecType(SdfPath("/A{look=}")), SdfSpecTypeVariantSet);
    EXPECT_EQ(data.Get(SdfPath("/A{look=}"), SdfFieldKeys->VariantChildren),
              VtValue(TfTokenVector{TfToken("red"), TfToken("blue")}));
    EXPECT_EQ(data.GetSpecType(SdfPath("/A{look=red}")), SdfSpecTypeVariant);
    EXPECT_EQ(data.Get(SdfPath("/A{look=red}.r"), SdfFieldKeys->Default), VtValue(1.0f));
    // The text writes the short key `doc`, which is stored under the documentation field.
    EXPECT_EQ(data.Get(SdfPath("/A{look=blue}"), SdfFieldKeys->Documentation), VtValue(std::string("b")));
    EXPECT_EQ(data.Get(SdfPath("/A{look=blue}"), SdfFieldKeys->PrimChildren), VtValue(TfTokenVector{TfToken("Inner")}));
    EXPECT_EQ(data.Get(SdfPath("/A{look=blue}Inner.i"), SdfFieldKeys->Default), VtValue(1));
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);
}

// One row of the error table: reading `text` must fail with a message that contains `expected`.
struct BadCase {
    const char* name;
    // Owns its characters, because the deep-nesting rows are built at run time in local strings.
    std::string text;
    const char* expected;  // "line:column: message"
};

// Builds the rows of malformed input. Some expected strings leave out the place and match on the
// message alone.
std::vector<BadCase> BadCases() {
    std::string deep = "#usda 1.0\n";
    // 300 levels pass the limit of 256. The braces are never closed, so the depth error has to
    // come before the end of the text is reached. Reusing the name P is fine, as these prims are
    // nested and not siblings.
    for (int i = 0; i < 300; ++i) deep += "def \"P\" {\n";
    std::string deepDict = "#usda 1.0\ndef \"A\" (\n    customData = ";
    // Same depth through dictionary values, which shows that the limit covers metadata as well as
    // prims.
    for (int i = 0; i < 300; ++i) deepDict += "{ dictionary d = ";
    // Lines and columns count from 1. In "unterminated string", four spaces and `string s = ` take
    // 15 columns, so the opening quote is at 3:16. When something is missing, the place is where
    // the reader found another token instead: in "tuple too short" the `(` is at column 22 and the
    // `)`, met where a comma was due, is at 27. Changing the spacing of a snippet therefore means
    // recounting its expected place.
    return {
        {"binary header", "PXR-USDC\x01\x02", "1:1: binary USD files are not read by this build"},
        {"no header", "def \"A\" {}", "1:1: expected '#usda 1.0' header"},
        {"unterminated string", "#usda 1.0\ndef \"A\" {\n    string s = \"abc\n}", "3:16: unterminated string"},
        {"bad number", "#usda 1.0\ndef \"A\" {\n    float f = 1.2.3\n}", "3:15: bad number"},
        {"integer with a fraction", "#usda 1.0\ndef \"A\" { int i = 1.5 }", "2:19: bad number '1.5'"},
        {"unknown type", "#usda 1.0\ndef \"A\" {\n    flaot f = 1\n}", "3:5: unknown type 'flaot'"},
        {"missing parenthesis", "#usda 1.0\ndef \"A\" {\n    float3 v = (1, 2, 3\n}", "4:1: expected ')' ending a tuple"},
        {"missing metadata parenthesis", "#usda 1.0\ndef \"A\" (\n    kind = \"x\"\n", "4:1: expected ')' ending the prim metadata"},
        {"deep prims", deep, "nesting deeper than 256"},
        {"deep dictionaries", deepDict, "nesting deeper than 256"},
        {"tuple too short", "#usda 1.0\ndef \"A\" { float3 v = (1, 2) }", "2:27: expected ',' in a tuple"},
        {"bad prim name", "#usda 1.0\ndef \"1A\" {}", "2:5: bad prim name '1A'"},
        {"duplicate prim", "#usda 1.0\ndef \"A\" {}\ndef \"A\" {}", "3:5: duplicate prim 'A'"},
        {"bad path", "#usda 1.0\ndef \"A\" { rel r = </a//b> }", "bad path </a//b>"},
        {"unterminated asset", "#usda 1.0\ndef \"A\" { asset a = @x\n }", "2:21: unterminated asset path"},
        {"retyped attribute", "#usda 1.0\ndef \"A\" { float f = 1\n double f.timeSamples = {} }",
         "attribute 'f' declared again with another type"},
        {"out of range int", "#usda 1.0\ndef \"A\" { int i = 99999999999 }", "bad number '99999999999'"},
        {"sample time nan", "#usda 1.0\ndef \"A\" { float f.timeSamples = { nan: 1 } }", "expected a finite sample time"},
        {"stray character", "#usda 1.0\ndef \"A\" { \x01 }", "2:11: unexpected character"},
        {"variant without a body", "#usda 1.0\ndef \"A\" {\n    variantSet \"s\" = {\n        \"x\" float f = 1\n    }\n}",
         "4:13: expected '{' starting the prim's body"},
        {"duplicate variant", "#usda 1.0\ndef \"A\" { variantSet \"s\" = { \"x\" {}\n \"x\" {} } }",
         "3:2: duplicate variant 'x'"},
        {"bad variant name", "#usda 1.0\ndef \"A\" { variantSet \"s\" = { \"a b\" {} } }", "2:30: bad variant name 'a b'"},
        {"bad variant set name", "#usda 1.0\ndef \"A\" { variantSet \"1s\" = {} }", "2:22: bad variant set name '1s'"},
        {"unterminated variant set", "#usda 1.0\ndef \"A\" { variantSet \"s\" = { \"x\" {}\n", "3:1: expected '}'"},
    };
}

class UsdaErrors : public testing::TestWithParam<BadCase> {};

// Checks the three promises of a failed read: it returns false, it says where and why, and it does
// not clear the data passed in.
TEST_P(UsdaErrors, FailWithPlaceAndReasonAndLeaveTheDataAlone) {
    const BadCase& c = GetParam();
    SdfData data;
    // Put in beforehand so that there is something to lose: a reader that reset the output before
    // parsing would drop `/Kept`.
    data.CreateSpec(SdfPath("/Kept"), SdfSpecTypePrim);
    std::string error;
    EXPECT_FALSE(KeloUsdSupport::readUsda(c.text, "bad.usda", data, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // The name given to readUsda comes first in the message, giving for example `bad.usda:2:5: bad
    // prim name '1A'`.
    EXPECT_TRUE(error.starts_with("bad.usda:")) << error;
    EXPECT_TRUE(data.HasSpec(SdfPath("/Kept")));
}

// The prefix `Snippets` can be used again because the suite name differs, so the full test names
// stay distinct.
INSTANTIATE_TEST_SUITE_P(Snippets, UsdaErrors, testing::ValuesIn(BadCases()), SnippetName());

// Uses tiny limits so that short texts can cross them, and checks both sides of the array limit:
// five elements fail and four pass.
TEST(UsdaReader, CountsBeyondTheLimitsFail) {
    KeloUsdSupport::UsdaLimits limits;
    limits.maxArrayElements = 4;
    limits.maxTimeSamples = 2;
    struct Case {
        const char* text;
        const char* expected;
    };
    // The array error points at the first element too many: the 5 in `[1, 2, 3, 4, 5]` is at
    // column 34. The second case shows that relationship targets are bounded too, though no limit
    // of their own is set here.
    for (const Case& c : {Case{"#usda 1.0\ndef \"A\" { int[] a = [1, 2, 3, 4, 5] }", "2:34: more than 4 array elements"},
                          Case{"#usda 1.0\ndef \"A\" { rel r = [</a>, </b>, </c>, </d>, </e>] }", "too many list items"},
                          Case{"#usda 1.0\ndef \"A\" { int a.timeSamples = { 1: 1, 2: 2, 3: 3 } }",
                               "more than 2 time samples"}}) {
        SdfData data;
        std::string error;
        EXPECT_FALSE(KeloUsdSupport::readUsda(c.text, "big.usda", data, &error, limits));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // A count equal to the limit must still be accepted, which guards against an off-by-one in the
    // check.
    SdfData data;
    std::string error;
    EXPECT_TRUE(KeloUsdSupport::readUsda("#usda 1.0\ndef \"A\" { int[] a = [1, 2, 3, 4] }", "ok.usda", data, &error,
                                         limits))
        << error;
}

}  // namespace
