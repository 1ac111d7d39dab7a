// Stages over `.usda` files written by hand from the documented format.
#include "snippet_name.h"
#include "usdsupport/usda.h"

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usd/variantSets.h"
#include "pxr/usd/usdShade/material.h"
#include "pxr/usd/usdShade/materialBindingAPI.h"
#include "pxr/usd/usdRender/settings.h"
#include "pxr/usd/usdVol/openVDBAsset.h"
#include "pxr/usd/usdVol/volume.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

// Writes small USD text files into a fresh folder, opens them as layers and stages, and checks
// what composition answers. The fixture registers the text format and supplies the folder; a table
// of snippets covers value lookup, and the other tests build several files where layers must
// interact. Those follow strength order, time offsets, muting, variants, asset paths and edits
// from the files through the stage and back out to exported text. Where faults are expected, a
// diagnostic capture is created before the file is opened, so that its warnings can be counted and
// searched.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class UsdaStage : public testing::Test {
protected:
    // The format is registered before a test opens its first layer. mkdtemp replaces the X
    // characters in place, so the pattern must be a writable array and not a string literal.
    void SetUp() override {
        KeloUsdSupport::registerUsdaFormat();
        char pattern[] = "/tmp/usda-stage-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }

    // Makes the missing parent folders, so names like "sub/inner.usda" work. Binary mode writes
    // the bytes unchanged, and the temporary stream closes at the end of its statement, so the
    // file is complete before its path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = _dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Adds the header line, so `text` must not bring its own. The file is always root.usda in the
    // test's folder: relative paths in the text start there, and a second call in one test would
    // overwrite the first file. A stage that fails to open is reported but still returned as null.
    UsdStageRefPtr OpenText(const std::string& text) {
        const auto stage = UsdStage::Open(Write("root.usda", "#usda 1.0\n" + text));
        EXPECT_TRUE(stage);
        return stage;
    }

    std::filesystem::path _dir;
};

// One snippet, the attribute to read from it and the answer. The name becomes part of the test's
// name with its other characters made '_', so two names must still differ after that.
struct ValueCase {
    const char* name;
    const char* text;
    const char* attribute;
    double time;  // NaN: the default time
    VtValue expected;  // empty: no value
};

// Stands for the default time in the table. NaN does not equal itself, so it has to be recognised
// with isnan and not by comparison.
const double kDefault = std::nan("");

std::vector<ValueCase> ValueCases() {
    // The default of 100 lies outside the samples' range, so the answer shows which of the two was
    // read. At 2.5 the samples give 2.5; at -5 and 50 the nearest end sample holds.
    const char* samples = "def \"A\" { float f.timeSamples = { 0: 0, 10: 10 }\n float f = 100 }";
    // Integers are not blended: at 7 the sample at 0 still holds, although 10 is nearer.
    const char* held = "def \"A\" { int i.timeSamples = { 0: 0, 10: 10 } }";
    // Arrays of equal length blend element by element: halfway between [0, 10] and [10, 20] lies
    // [5, 15].
    const char* arrays = "def \"A\" { float[] a.timeSamples = { 0: [0, 10], 10: [10, 20] } }";
    // Lengths 1 and 2 cannot be paired up, so at 5 the earlier array holds.
    const char* uneven = "def \"A\" { float[] a.timeSamples = { 0: [0], 10: [10, 20] } }";
    // The block at 5 lasts until the sample at 10, so time 6 has no value. At 2 there is nothing
    // to blend towards, and the 1 from time 0 holds.
    const char* blocked = "def \"A\" { double d.timeSamples = { 0: 1, 5: None, 10: 3 } }";
    // Time 1 is a quarter of the way to 4, which gives a quarter of (4, 8, -4).
    const char* vectors = "def \"A\" { double3 v.timeSamples = { 0: (0, 0, 0), 4: (4, 8, -4) } }";
    const char* tokens = "def \"A\" { token t.timeSamples = { 0: \"a\", 10: \"b\" } }";
    // The later rows read schema fallbacks. A distant light answers 50000 where a sphere light
    // answers 1, so the derived schema's fallback must win over its base. The shadow attribute has
    // a value only once its API schema is applied to the prim.
    return {
        {"default time reads the default", samples, "/A.f", kDefault, VtValue(100.0f)},
        {"at a sample", samples, "/A.f", 10, VtValue(10.0f)},
        {"between samples", samples, "/A.f", 2.5, VtValue(2.5f)},
        {"before the first", samples, "/A.f", -5, VtValue(0.0f)},
        {"after the last", samples, "/A.f", 50, VtValue(10.0f)},
        {"ints hold", held, "/A.i", 7, VtValue(0)},
        {"tokens hold", tokens, "/A.t", 9.9, VtValue(TfToken("a"))},
        {"equal arrays interpolate", arrays, "/A.a", 5, VtValue(VtFloatArray{5, 15})},
        {"unequal arrays hold", uneven, "/A.a", 5, VtValue(VtFloatArray{0})},
        {"vectors interpolate", vectors, "/A.v", 1, VtValue(GfVec3d(1, 2, -1))},
        {"a blocked sample has no value", blocked, "/A.d", 6, VtValue()},
        {"the sample before a block holds", blocked, "/A.d", 2, VtValue(1.0)},
        {"no samples reads the default", "def \"A\" { float f = 3 }", "/A.f", 42, VtValue(3.0f)},
        {"a blocked default has no value", "def \"A\" { float f = None }", "/A.f", kDefault, VtValue()},
        {"a blocked schema attribute falls back", "def Sphere \"S\" { double radius = None }", "/S.radius",
         kDefault, VtValue(1.0)},
        {"unauthored light intensity falls back", "def SphereLight \"L\" {}", "/L.inputs:intensity", kDefault,
         VtValue(1.0f)},
        {"distant light intensity overrides its base", "def DistantLight \"L\" {}", "/L.inputs:intensity", kDefault,
         VtValue(50000.0f)},
        {"camera focal length", "def Camera \"C\" {}", "/C.focalLength", 3, VtValue(50.0f)},
        {"mesh orientation", "def Mesh \"M\" {}", "/M.orientation", kDefault, VtValue(TfToken("rightHanded"))},
        {"visibility", "def Xform \"X\" {}", "/X.visibility", kDefault, VtValue(TfToken("inherited"))},
        {"render var source type", "def RenderVar \"V\" {}", "/V.sourceType", kDefault, VtValue(TfToken("raw"))},
        {"shadow only when applied", "def SphereLight \"L\" {}", "/L.inputs:shadow:enable", kDefault, VtValue()},
        {"shadow applied", "def SphereLight \"L\" (prepend apiSchemas = [\"ShadowAPI\"]) {}",
         "/L.inputs:shadow:enable", kDefault, VtValue(true)},
    };
}

class UsdaStageValues : public UsdaStage, public testing::WithParamInterface<ValueCase> {};

TEST_P(UsdaStageValues, AnswerAsDocumented) {
    const ValueCase& c = GetParam();
    const auto stage = OpenText(c.text);
    const UsdAttribute attribute = stage->GetAttributeAtPath(SdfPath(c.attribute));
    VtValue value;
    // Only the table uses NaN for the default time; it is translated here before the lookup.
    const UsdTimeCode time = std::isnan(c.time) ? UsdTimeCode::Default() : UsdTimeCode(c.time);
    const bool found = attribute.Get(&value, time);
    // Get must report a value exactly when the case expects one, so an empty expectation checks
    // that nothing is found.
    EXPECT_EQ(found, !c.expected.IsEmpty()) << value;
    if (!c.expected.IsEmpty()) {
        EXPECT_EQ(value, c.expected) << value << " " << value.GetTypeName();
    }
}

INSTANTIATE_TEST_SUITE_P(Snippets, UsdaStageValues, testing::ValuesIn(ValueCases()), SnippetName());

TEST_F(UsdaStage, FallbacksHaveValuesButNoAuthoredOnes) {
    const auto stage = OpenText("def SphereLight \"L\" { float inputs:exposure = 2 }");
    const UsdPrim light = stage->GetPrimAtPath(SdfPath("/L"));
    // Intensity comes from the schema alone while exposure is written in the file, so the two
    // separate having a value from having an authored one.
    const UsdAttribute intensity = light.GetAttribute(TfToken("inputs:intensity"));
    EXPECT_TRUE(intensity.HasValue());
    EXPECT_FALSE(intensity.HasAuthoredValue());
    EXPECT_TRUE(intensity.HasFallbackValue());
    EXPECT_FALSE(intensity.IsAuthored());
    EXPECT_EQ(intensity.GetTypeName(), SdfValueTypeNames->Float);
    EXPECT_TRUE(light.GetAttribute(TfToken("inputs:exposure")).HasAuthoredValue());
    // A name that neither the file nor the schema knows gives an invalid attribute rather than an
    // empty one.
    EXPECT_FALSE(light.GetAttribute(TfToken("inputs:nothing")).IsValid());
    EXPECT_TRUE(light.IsA(TfToken("BoundableLightBase")));
    EXPECT_FALSE(light.IsA(TfToken("Mesh")));
    // Only the authored attribute is listed as authored; the schema's are all there.
    const auto authored = light.GetAuthoredAttributes();
    ASSERT_EQ(authored.size(), 1u);
    EXPECT_EQ(authored[0].GetName(), TfToken("inputs:exposure"));
    // A lower bound and not an exact count, so the schema can gain attributes without breaking the
    // test.
    EXPECT_GT(light.GetAttributes().size(), 8u);
}

TEST_F(UsdaStage, PropertiesComeInDictionaryOrder) {
    const auto stage = OpenText("def \"A\" { int a10 = 1\n int B = 2\n int a2 = 3\n rel a3 }");
    std::vector<std::string> names;
    for (const UsdProperty& p : stage->GetPrimAtPath(SdfPath("/A")).GetProperties()) names.push_back(p.GetName().GetString());
    // Runs of digits compare as numbers, so a2 comes before a10, and case does not put B first.
    // Plain byte order would give B, a10, a2, a3.
    EXPECT_EQ(names, (std::vector<std::string>{"a2", "a3", "a10", "B"}));
    std::vector<std::string> attributes;
    for (const UsdAttribute& a : stage->GetPrimAtPath(SdfPath("/A")).GetAttributes())
        attributes.push_back(a.GetName().GetString());
    // The relationship a3 drops out, and the attributes keep the same order.
    EXPECT_EQ(attributes, (std::vector<std::string>{"a2", "a10", "B"}));
}

TEST_F(UsdaStage, AssetPathsResolveBesideTheirLayerAndUdimNever) {
    // The tile file exists, so the empty result for the <UDIM> path below cannot be put down to a
    // missing file.
    Write("maps/tex.png", "png");
    Write("maps/tex_1001.png", "png");
    // "../maps" leads to the texture only when it is taken from sub/, the folder of the layer that
    // wrote it; from the root layer's folder it would leave the test's folder.
    Write("sub/inner.usda", "#usda 1.0\nover \"A\" { asset b = @../maps/tex.png@ }");
    const auto stage = OpenText(R"(
(subLayers = [@./sub/inner.usda@])
def "A" {
    asset a = @./maps/tex.png@
    asset s = @maps/tex.png@
    asset u = @./maps/tex_<UDIM>.png@
    asset m = @./maps/missing.png@
    asset[] list = [@maps/tex.png@, @nowhere.png@]
})");
    auto resolved = [&](const char* name) {
        SdfAssetPath asset;
        EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath(std::string("/A.") + name)).Get(&asset));
        return asset;
    };
    // Made canonical because the temporary folder may be reached through a symbolic link, while
    // the resolved path is compared as plain text.
    const std::string tex = std::filesystem::canonical(_dir / "maps/tex.png").string();
    EXPECT_EQ(resolved("a").GetResolvedPath(), tex);
    // Resolving leaves the authored text as it was written.
    EXPECT_EQ(resolved("a").GetAssetPath(), "./maps/tex.png");
    EXPECT_EQ(resolved("s").GetResolvedPath(), tex);
    EXPECT_EQ(resolved("b").GetResolvedPath(), tex);
    EXPECT_EQ(resolved("u").GetResolvedPath(), "");
    EXPECT_EQ(resolved("m").GetResolvedPath(), "");
    VtArray<SdfAssetPath> list;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.list")).Get(&list));
    EXPECT_EQ(list[0].GetResolvedPath(), tex);
    // Array elements resolve one by one, so a missing file empties only its own entry.
    EXPECT_EQ(list[1].GetResolvedPath(), "");
}

TEST_F(UsdaStage, ConnectionsAndRelationshipsComposeAcrossLayers) {
    // The weaker layer gives the full list, which the root layer then edits instead of replacing.
    Write("weak.usda", R"(#usda 1.0
over "M" { rel targets = [</A>, </B>]
    color3f inputs:c.connect = </M/T.outputs:rgb> })");
    const auto stage = OpenText(R"(
(subLayers = [@weak.usda@])
def "M" {
    delete rel targets = </A>
    append rel targets = </C>
    rel chain = <.targets>
}
def "T" {})");
    const UsdPrim m = stage->GetPrimAtPath(SdfPath("/M"));
    SdfPathVector targets;
    ASSERT_TRUE(m.GetRelationship(TfToken("targets")).GetTargets(&targets));
    // From [A, B] the stronger layer deletes A and appends C, which leaves [B, C]. If its edits
    // replaced the weaker list, B would be lost.
    EXPECT_EQ(targets, (SdfPathVector{SdfPath("/B"), SdfPath("/C")}));
    SdfPathVector forwarded;
    ASSERT_TRUE(m.GetRelationship(TfToken("chain")).GetForwardedTargets(&forwarded));
    // `chain` points at the relationship itself; forwarding follows it to the composed targets and
    // not to those of a single layer.
    EXPECT_EQ(forwarded, (SdfPathVector{SdfPath("/B"), SdfPath("/C")}));
    SdfPathVector sources;
    ASSERT_TRUE(m.GetAttribute(TfToken("inputs:c")).GetConnections(&sources));
    // Only the weaker layer authors this connection, and it comes through unchanged.
    EXPECT_EQ(sources, SdfPathVector{SdfPath("/M/T.outputs:rgb")});
}

TEST_F(UsdaStage, FindOrOpenGivesTheSameLayerWhileItLives) {
    const std::string path = Write("a.usda", "#usda 1.0\ndef \"A\" {}");
    SdfLayerRefPtr first = SdfLayer::FindOrOpen(path);
    ASSERT_TRUE(first);
    // A different spelling of the same path must find the layer already open, or edits through one
    // would not show in the other.
    EXPECT_EQ(SdfLayer::FindOrOpen(_dir.string() + "/./a.usda"), first);
    EXPECT_EQ(SdfLayer::Find(path), first);
    // This is the last strong reference, so the layer dies here. Find only looks among living
    // layers and returns null, while FindOrOpen reads the file again.
    first.reset();
    EXPECT_EQ(SdfLayer::Find(path), nullptr);
    EXPECT_TRUE(SdfLayer::FindOrOpen(path));
}

TEST_F(UsdaStage, BadFilesMakeNoLayer) {
    pellorn::usd::DiagnosticCapture capture;
    // The length is passed explicitly because the text contains zero bytes: eight letters and two
    // zeros make the ten bytes the message speaks of.
    EXPECT_EQ(SdfLayer::FindOrOpen(Write("bin.usd", std::string("PXR-USDC\0\0", 10))), nullptr);
    EXPECT_TRUE(capture.Contains("bin.usd: the file is 10 bytes, shorter than a crate header"));
    const std::string bad = Write("bad.usda", "#usda 1.0\ndef \"A\" {\n  float f = \n}");
    EXPECT_EQ(SdfLayer::FindOrOpen(bad), nullptr);
    EXPECT_TRUE(capture.Contains("bad.usda:4:1: expected a number"));
    // A failed open must leave nothing behind for a later Find.
    EXPECT_EQ(SdfLayer::Find(bad), nullptr);
    EXPECT_EQ(SdfLayer::FindOrOpen(_dir.string()), nullptr);
    EXPECT_TRUE(capture.Contains("is not a regular file"));
}

TEST_F(UsdaStage, SublayersComposeDepthFirstAndMutingRemovesThem) {
    Write("deep.usda", "#usda 1.0\nover \"A\" { int x = 3\n int deep = 1 }");
    Write("mid.usda", "#usda 1.0\n(subLayers = [@deep.usda@])\nover \"A\" { int x = 2\n int mid = 1 }");
    Write("side.usda", "#usda 1.0\nover \"A\" { int x = 4\n int side = 1 }");
    const auto stage = OpenText("(subLayers = [@mid.usda@, @side.usda@])\ndef \"A\" {}");
    std::vector<std::string> names;
    // Passing false leaves the session layer out, so only the root and its sublayers are listed,
    // each followed by its own sublayers before the next sibling.
    for (const SdfLayerHandle& layer : stage->GetLayerStack(false)) names.push_back(layer->GetDisplayName());
    EXPECT_EQ(names, (std::vector<std::string>{"root.usda", "mid.usda", "deep.usda", "side.usda"}));
    int x = 0;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.x")).Get(&x));
    // mid's 2 beats deep's 3 and side's 4, because a layer is stronger than its sublayers and than
    // the siblings listed after it.
    EXPECT_EQ(x, 2);
    stage->MuteLayer((_dir / "mid.usda").string());
    EXPECT_TRUE(stage->IsLayerMuted((_dir / "mid.usda").string()));
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.x")).Get(&x));
    // Muting mid takes deep along, as deep is reached only through it, so x falls to side's 4 and
    // `deep` disappears.
    EXPECT_EQ(x, 4);
    EXPECT_FALSE(stage->GetAttributeAtPath(SdfPath("/A.deep")));
    stage->UnmuteLayer((_dir / "mid.usda").string());
    EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.deep")));
}

TEST_F(UsdaStage, SublayerOffsetsShiftAndScaleTimesThroughTheStack) {
    // mid's time u is the stage's 2u + 10; deep's v is mid's v + 5, so the stage's 2v + 20.
    Write("deep.usda", "#usda 1.0\nover \"A\" { double g.timeSamples = { 0: 0, 1: 10 } }");
    Write("mid.usda", "#usda 1.0\n(subLayers = [@deep.usda@ (offset = 5)])\n"
                      "over \"A\" { double f.timeSamples = { 0: 0, 10: 100 } }");
    const auto stage = OpenText("(subLayers = [@mid.usda@ (offset = 10; scale = 2)])\ndef \"A\" {}");
    ASSERT_TRUE(stage);
    const UsdAttribute f = stage->GetAttributeAtPath(SdfPath("/A.f"));
    const UsdAttribute g = stage->GetAttributeAtPath(SdfPath("/A.g"));
    struct Case {
        const UsdAttribute* attr;
        double stageTime;
        double expected;
    };
    // At stage time 20 mid is at (20 - 10) / 2 = 5, so f gives 50. At 21 deep is at (21 - 20) / 2
    // = 0.5, so g gives 5. The times 0 and 99 lie outside the samples and take the end values.
    for (const Case& c : {Case{&f, 0, 0}, Case{&f, 10, 0}, Case{&f, 20, 50}, Case{&f, 30, 100}, Case{&f, 99, 100},
                          Case{&g, 20, 0}, Case{&g, 21, 5}, Case{&g, 22, 10}}) {
        double value = -1;
        ASSERT_TRUE(c.attr->Get(&value, c.stageTime));
        EXPECT_DOUBLE_EQ(value, c.expected) << c.attr->GetName() << " at " << c.stageTime;
    }
    std::vector<double> times;
    ASSERT_TRUE(f.GetTimeSamples(&times));
    // Sample times come back in stage time: mid's 0 and 10 become 10 and 30.
    EXPECT_EQ(times, (std::vector<double>{10, 30}));
    ASSERT_TRUE(g.GetTimeSamplesInInterval(GfInterval(21, 30), &times));
    // g's samples stand at 20 and 22 on the stage; the interval from 21 leaves only the second.
    EXPECT_EQ(times, std::vector<double>{22});

    // Edits in the sublayer land at its own time.
    const SdfLayerHandle mid = SdfLayer::FindOrOpen((_dir / "mid.usda").string());
    stage->SetEditTargetLayer(mid);
    ASSERT_TRUE(f.Set(7.0, UsdTimeCode(40)));
    VtValue sample;
    // The edit runs through the inverse mapping: stage time 40 is (40 - 10) / 2 = 15 in mid.
    EXPECT_TRUE(mid->QueryTimeSample(SdfPath("/A.f"), 15, &sample));
    EXPECT_EQ(sample, VtValue(7.0));

    // The flattened stage holds the samples at the stage's times.
    const SdfLayerRefPtr flat = stage->Flatten();
    // The 40 is the sample just set through the edit target.
    EXPECT_EQ(flat->ListTimeSamplesForPath(SdfPath("/A.f")), (std::set<double>{10, 30, 40}));
    EXPECT_EQ(flat->ListTimeSamplesForPath(SdfPath("/A.g")), (std::set<double>{20, 22}));

    // A changed offset is seen at once.
    stage->GetRootLayer()->SetSubLayerOffset(SdfLayerOffset(), 0);
    double value = -1;
    ASSERT_TRUE(f.Get(&value, UsdTimeCode(10)));
    // With the offset gone, stage time 10 is mid's time 10, where f is 100. Under the old offset
    // the same time gave 0.
    EXPECT_DOUBLE_EQ(value, 100);
}

TEST_F(UsdaStage, UnusableSublayerOffsetsAreLeftOutWithAWarning) {
    Write("mid.usda", "#usda 1.0\nover \"A\" { double f.timeSamples = { 0: 0, 10: 100 } }");
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = OpenText("(subLayers = [@mid.usda@ (offset = 3; scale = 0)])\ndef \"A\" {}");
    double value = -1;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.f")).Get(&value, UsdTimeCode(5)));
    // A scale of 0 cannot be inverted, so the offset is dropped whole, its shift of 3 included.
    // Time 5 then gives 50; with the shift still applied it would give 20.
    EXPECT_DOUBLE_EQ(value, 50);
    EXPECT_TRUE(capture.Contains("unusable time offset"));
}

TEST_F(UsdaStage, SublayerCyclesDevicesAndMissingFilesAreLeftOutWithWarnings) {
    pellorn::usd::DiagnosticCapture capture;
    Write("a.usda", "#usda 1.0\n(subLayers = [@b.usda@])\nover \"A\" { int a = 1 }");
    // /dev/zero never ends, so it must be refused by its file type before it is read; reading it
    // to the end would not return.
    Write("b.usda", "#usda 1.0\n(subLayers = [@a.usda@, @/dev/zero@, @missing.usda@])\nover \"A\" { int b = 1 }");
    const auto stage = UsdStage::Open((_dir / "a.usda").string());
    ASSERT_TRUE(stage);
    // Only a and b remain. The second mention of a.usda closes the cycle and is not added again.
    EXPECT_EQ(stage->GetLayerStack(false).size(), 2u);
    EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.b")));
    EXPECT_TRUE(capture.Contains("Sublayer cycle"));
    EXPECT_TRUE(capture.Contains("'/dev/zero' is not a regular file"));
    EXPECT_TRUE(capture.Contains("Could not open sublayer @missing.usda@"));
}

// A file naming two broken sublayers thousands of times warns once for
// each, and not again when its layers are computed anew.
TEST_F(UsdaStage, RepeatedSublayerFaultsWarnOncePerLayer) {
    std::string names;
    // 4000 entries name just two missing files, so a warning for each entry would be plain in the
    // count.
    for (int k = 0; k < 2000; ++k) names += "@missing.usda@, @absent.usda@, ";
    Write("top.usda", "#usda 1.0\n(subLayers = [" + names + "])\ndef \"A\" {}");
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = UsdStage::Open((_dir / "top.usda").string());
    ASSERT_TRUE(stage);
    // The new offset makes the stage compute its layers again; the count of two below covers both
    // passes.
    stage->GetRootLayer()->SetSubLayerOffset(SdfLayerOffset(1), 0);
    EXPECT_EQ(stage->GetLayerStack(false).size(), 1u);
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 2u);
    EXPECT_TRUE(capture.Contains("@absent.usda@"));
}

// A reference to a file that is not there is told of once, however often
// the prim is composed; the inherit beside it composes.
TEST_F(UsdaStage, AMissingArcTargetWarnsOnce) {
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = OpenText(
        "def \"A\" (references = @other.usda@</B>) { int a = 1 }\ndef \"C\" (inherits = </A>) {}");
    stage->GetPrimAtPath(SdfPath("/A"));
    for (int round = 0; round < 2; ++round) {
        // A different text each round is a real change to the prim, so it is composed anew and has
        // the chance to warn again.
        stage->GetRootLayer()->SetField(SdfPath("/A"), TfToken("doc"), VtValue(std::to_string(round)));
        for (const UsdPrim& prim : stage->Traverse()) prim.GetChildrenNames();
    }
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
    EXPECT_TRUE(capture.Contains("Could not open @other.usda@, which </A> names"));
    int a = 0;
    // /C gets `a` from /A through the inherit, which shows that the failed reference did not stop
    // the rest of /A from composing.
    EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath("/C.a")).Get(&a));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(stage->GetRootLayer()->GetCompositionAssetDependencies(), std::set<std::string>{"other.usda"});
}

// Arcs of variants nobody selects are listed and never opened.
TEST_F(UsdaStage, ArcsInsideVariantsAreListed) {
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = OpenText(R"(def "A" {
    variantSet "s" = {
        "x" (references = @x.usda@) {}
        "y" { def "C" (payload = @y.usda@) {} }
    }
})");
    stage->Traverse();
    // Neither file exists, so an attempt to open one would have left a warning. No selection is
    // authored, yet both names appear in the dependency list.
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);
    EXPECT_EQ(stage->GetRootLayer()->GetCompositionAssetDependencies(), (std::set<std::string>{"x.usda", "y.usda"}));
}

TEST_F(UsdaStage, AnInMemoryStageOverAFileLeavesTheFileAlone) {
    const std::string path = Write("scene.usda", "#usda 1.0\ndef Xform \"World\" { float f = 1 }");
    const SdfLayerRefPtr file = SdfLayer::FindOrOpen(path);
    std::string before;
    // The text is taken before and after the edits; comparing the two catches a change the dirty
    // flag might not show.
    ASSERT_TRUE(file->ExportToString(&before));
    const auto working = UsdStage::CreateInMemory();
    working->GetRootLayer()->InsertSubLayerPath(file->GetIdentifier());
    const UsdAttribute f = working->GetAttributeAtPath(SdfPath("/World.f"));
    ASSERT_TRUE(f);
    // No edit target is set, so the opinion goes to the in-memory root layer, which is stronger
    // than the file below it and wins the lookup.
    ASSERT_TRUE(f.Set(5.0f));
    working->DefinePrim(SdfPath("/World/Added"), TfToken("Scope"));
    float value = 0;
    ASSERT_TRUE(f.Get(&value));
    EXPECT_EQ(value, 5.0f);
    std::string after;
    ASSERT_TRUE(file->ExportToString(&after));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(file->IsDirty());
    EXPECT_TRUE(working->GetRootLayer()->HasSpec(SdfPath("/World.f")));
}

TEST_F(UsdaStage, ExportWritesTheFlattenedStageWithItsSource) {
    Write("weak.usda", "#usda 1.0\nover \"A\" { float w.timeSamples = { 1: 1, 2: 4 }\n asset t = @./tex.png@ }");
    // The sources are spread over two layers, so a flattened file without sublayers must hold
    // opinions from both.
    const auto stage = OpenText("(\n subLayers = [@weak.usda@]\n defaultPrim = \"A\"\n)\ndef Xform \"A\" { float f = 2 }");
    const std::string out = (_dir / "out/flat.usda").string();
    std::filesystem::create_directories(_dir / "out");
    ASSERT_TRUE(stage->Export(out));
    const auto flat = UsdStage::Open(out);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->GetRootLayer()->GetSubLayerPaths().size(), 0u);
    EXPECT_NE(flat->GetRootLayer()->GetDocumentation().find(stage->GetRootLayer()->GetIdentifier()), std::string::npos);
    EXPECT_EQ(flat->GetDefaultPrim().GetPath(), SdfPath("/A"));
    EXPECT_EQ(flat->GetPrimAtPath(SdfPath("/A")).GetTypeName(), TfToken("Xform"));
    float w = 0;
    ASSERT_TRUE(flat->GetAttributeAtPath(SdfPath("/A.w")).Get(&w, 1.5));
    // Both samples survive the export: 1.5 is halfway between 1 and 4, which is 2.5.
    EXPECT_EQ(w, 2.5f);
    SdfAssetPath t;
    ASSERT_TRUE(flat->GetAttributeAtPath(SdfPath("/A.t")).Get(&t));
    // The path has become absolute. The flat file lies in out/, so "./tex.png" kept as written
    // would point into the wrong folder.
    EXPECT_EQ(t.GetAssetPath(), (_dir / "tex.png").string());
}

// A model whose "shape" set picks its geometry: "round" a sphere, "box" a
// cube and an extra child; "box" also authors a height the model's own
// opinion overrides.
const char* const kShapesModel = R"(
def Xform "Model" (
    variants = {
        string shape = "round"
    }
    prepend variantSets = "shape"
)
{
    float height = 1
    variantSet "shape" = {
        "round" (
            doc = "a sphere"
        ) {
            float width = 4
            def Sphere "Geom" {
                double radius = 2
            }
        }
        "box" {
            float width = 6
            float height = 7
            def Cube "Geom" {
                double size = 3
            }
            def Xform "Extra" {}
        }
    }
}
)";

// Returns -1 when nothing is read, a value the shapes model does not author, so a failed lookup
// shows as a mismatch.
float ShapeFloat(const UsdStageRefPtr& stage, const char* path) {
    float value = -1;
    stage->GetAttributeAtPath(SdfPath(path)).Get(&value);
    return value;
}

TEST_F(UsdaStage, VariantSetsComposeTheSelectedVariant) {
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = OpenText(kShapesModel);
    const UsdPrim model = stage->GetPrimAtPath(SdfPath("/Model"));
    UsdVariantSet shape = model.GetVariantSet("shape");
    EXPECT_EQ(model.GetVariantSets().GetNames(), std::vector<std::string>{"shape"});
    // Variant names come back sorted, although the model authors "round" first.
    EXPECT_EQ(shape.GetVariantNames(), (std::vector<std::string>{"box", "round"}));
    EXPECT_EQ(shape.GetVariantSelection(), "round");
    EXPECT_EQ(ShapeFloat(stage, "/Model.width"), 4.0f);
    // Extra belongs to the other variant and must not show while "round" is selected.
    EXPECT_EQ(model.GetChildrenNames(), TfTokenVector{TfToken("Geom")});
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Model/Geom")).IsA(TfToken("Sphere")));
    double radius = 0;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/Model/Geom.radius")).Get(&radius));
    EXPECT_EQ(radius, 2.0);
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);

    // The prim and variant set handles taken earlier stay in use after the switch and must answer
    // for the new variant.
    ASSERT_TRUE(shape.SetVariantSelection("box"));
    EXPECT_EQ(ShapeFloat(stage, "/Model.width"), 6.0f);
    EXPECT_EQ(model.GetChildrenNames(), (TfTokenVector{TfToken("Geom"), TfToken("Extra")}));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Model/Geom")).IsA(TfToken("Cube")));
    // Only the sphere of the "round" variant authors a radius; it must not linger on the cube.
    EXPECT_FALSE(stage->GetAttributeAtPath(SdfPath("/Model/Geom.radius")).IsAuthored());
    // The "box" variant says 7, but opinions written directly on the prim are stronger than those
    // inside its variants.
    EXPECT_EQ(ShapeFloat(stage, "/Model.height"), 1.0f);
    std::vector<std::string> traversed;
    for (const UsdPrim& prim : stage->Traverse()) traversed.push_back(prim.GetPath().GetString());
    EXPECT_EQ(traversed, (std::vector<std::string>{"/Model", "/Model/Geom", "/Model/Extra"}));
}

TEST_F(UsdaStage, AStrongerLayerSelectsAVariantAuthoredInAWeakerOne) {
    Write("model.usda", std::string("#usda 1.0\n") + kShapesModel);
    const auto stage = OpenText(R"((subLayers = [@model.usda@])
over "Model" (
    variants = { string shape = "box" }
)
{
    over "Geom" { double size = 5 }
}
)");
    // The root layer's "box" beats the "round" that the model's own layer selects.
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Model")).GetVariantSet("shape").GetVariantSelection(), "box");
    EXPECT_EQ(ShapeFloat(stage, "/Model.width"), 6.0f);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Model/Extra")));
    // The root layer's own opinion on the variant's child wins over the variant.
    double size = 0;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/Model/Geom.size")).Get(&size));
    // Three opinions meet here: the cube's fallback, the variant's 3 and the root layer's 5.
    EXPECT_EQ(size, 5.0);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Model/Geom")).IsA(TfToken("Cube")));
}

TEST_F(UsdaStage, VariantBodiesSurviveTheWriter) {
    const auto stage = OpenText(kShapesModel);
    std::string text;
    ASSERT_TRUE(stage->GetRootLayer()->ExportToString(&text));
    EXPECT_NE(text.find("variantSet \"shape\" = {"), std::string::npos) << text;
    // The written text is parsed again, so the checks below cover what the writer puts out and not
    // only what the layer holds in memory.
    const auto again = UsdStage::Open(Write("again.usda", text));
    ASSERT_TRUE(again);
    const SdfLayerHandle layer = again->GetRootLayer();
    // Braces in a path lead into a variant's body. The variant's own metadata and the contents of
    // the unselected "box" must both survive the writing.
    EXPECT_EQ(layer->GetField(SdfPath("/Model{shape=round}"), SdfFieldKeys->Documentation),
              VtValue(std::string("a sphere")));
    EXPECT_EQ(layer->GetField(SdfPath("/Model{shape=box}Geom.size"), SdfFieldKeys->Default), VtValue(3.0));
    ASSERT_TRUE(again->GetPrimAtPath(SdfPath("/Model")).GetVariantSet("shape").SetVariantSelection("box"));
    EXPECT_TRUE(again->GetPrimAtPath(SdfPath("/Model/Extra")));
    // Exporting the stage flattens it: the selected variant is baked in.
    std::string flat;
    ASSERT_TRUE(again->ExportToString(&flat));
    // Flattening keeps only the result of the "box" selection made above, so the set itself is
    // gone and its cube remains as an ordinary prim.
    EXPECT_EQ(flat.find("variantSet"), std::string::npos) << flat;
    EXPECT_NE(flat.find("def Cube \"Geom\""), std::string::npos) << flat;
}

TEST_F(UsdaStage, TraversalFollowsTheDefaultPredicate) {
    const auto stage = OpenText(R"(
def "A" {
    def "Child" {}
    over "OverOnly" {}
}
def "Off" (active = false) { def "Hidden" {} }
class "Cls" { def "InClass" {} }
def "B" {})");
    std::vector<std::string> visited;
    for (const UsdPrim& prim : stage->Traverse()) visited.push_back(prim.GetPath().GetString());
    // The default walk leaves out prims that are only overs, inactive prims and classes, together
    // with what lies below them.
    EXPECT_EQ(visited, (std::vector<std::string>{"/A", "/A/Child", "/B"}));
    visited.clear();
    for (const UsdPrim& prim : stage->TraverseAll()) visited.push_back(prim.GetPath().GetString());
    // The full walk does visit those, but still stops at /Off: nothing below an inactive prim is
    // composed, which is why the lookup of /Off/Hidden fails too.
    EXPECT_EQ(visited, (std::vector<std::string>{"/A", "/A/Child", "/A/OverOnly", "/Off", "/Cls", "/Cls/InClass", "/B"}));
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Off/Hidden")));
    visited.clear();
    UsdPrimRange range = stage->Traverse();
    for (auto it = range.begin(); it != range.end(); ++it) {
        visited.push_back(it->GetPath().GetString());
        // Pruning while the iterator stands on A skips its children and goes on with the next
        // sibling.
        if (it->GetName() == TfToken("A")) it.PruneChildren();
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"/A", "/B"}));
}

// Lookups and traversal cost what the prims do, not what their depth or
// their siblings' number does: 200 levels, and 100,000 prims side by side
// (a walk up each path for every lookup took minutes for either, and a
// scan of the siblings for each child would).
TEST_F(UsdaStage, DeepAndWideStagesTraverseInSeconds) {
    // Opens a stage `depth` levels deep beside `width` siblings and walks
    // it; the processor seconds it took (wall seconds stretch without bound
    // beside other tests).
    const auto walk = [this](int depth, int width) {
        std::string deep;
        for (int level = 0; level < depth; ++level) deep += "def Xform \"L" + std::to_string(level) + "\" {\n";
        // One closing brace for each level opened above.
        deep += std::string(depth, '}');
        std::string wide = "def Xform \"Row\" {\n";
        for (int k = 0; k < width; ++k) wide += "def Xform \"P" + std::to_string(k) + "\" {}\n";
        wide += "}\n";
        const std::string file = Write("walk" + std::to_string(width) + ".usda", "#usda 1.0\n" + deep + "\n" + wide);
        // The clock starts after the file is written, so building the text is not part of the
        // measured time.
        const std::clock_t started = std::clock();
        const auto stage = UsdStage::Open(file);
        EXPECT_TRUE(stage);
        if (!stage) return 0.0;
        std::size_t visited = 0;
        SdfPath deepest;
        const SdfPath row("/Row");
        for (const UsdPrim& prim : stage->Traverse()) {
            ++visited;
            // The chain's last prim has `depth` path elements. Prims below Row have two, so with
            // depths of 20 and 200 they cannot be mistaken for it.
            if (prim.GetPath().GetPathElementCount() == std::size_t(depth)) deepest = prim.GetPath();
            // Each prim of the deep branch answers through all its ancestors.
            if (!prim.GetPath().HasPrefix(row)) {
                EXPECT_TRUE(prim.IsDefined());
            }
        }
        // The extra one is Row itself: the small stage has 20 + 10000 + 1 = 10021 prims.
        EXPECT_EQ(visited, std::size_t(depth + width + 1));
        EXPECT_TRUE(stage->GetPrimAtPath(deepest).GetParent());
        EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Row/P" + std::to_string(width - 1))));
        return double(std::clock() - started) / CLOCKS_PER_SEC;
    };
    // A tenth of each: ten times the prims cost about ten times as much,
    // where a cost quadratic in either grows a hundred times.
    const double tenth = walk(20, 10000);
    const double whole = walk(200, 100000);
    // The bound of 30 lies between the factor of about 10 for linear cost and the 100 for
    // quadratic, so noise in the timing does not decide the result.
    EXPECT_LT(whole, 30 * tenth) << "a tenth of the stage took " << tenth << " s, the whole " << whole << " s";
}

// What the stage remembers of earlier lookups follows every edit: a prim
// made, deactivated or removed, a sublayer added or muted.
TEST_F(UsdaStage, LookupsFollowEditsAfterTraversal) {
    const std::string sub = Write("sub.usda", "#usda 1.0\ndef \"FromSub\" {}\n");
    const auto stage = OpenText("def \"A\" { def \"Child\" {} }\n");
    const auto paths = [&] {
        std::vector<std::string> out;
        for (const UsdPrim& prim : stage->Traverse()) out.push_back(prim.GetPath().GetString());
        return out;
    };
    EXPECT_EQ(paths(), (std::vector<std::string>{"/A", "/A/Child"}));
    // Asked for before it exists, so that a remembered miss would be caught by the lookup after
    // DefinePrim.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/B")));
    stage->DefinePrim(SdfPath("/B"));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/B")));
    stage->GetPrimAtPath(SdfPath("/A")).SetActive(false);
    // Child was found by the walk above and must be forgotten although only its parent was edited.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/A/Child")));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/B"}));
    stage->GetRootLayer()->InsertSubLayerPath(sub, 0);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/FromSub")));
    // The sublayer stays in the root layer's list; muting alone must make its prims vanish.
    stage->MuteLayer(sub);
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/FromSub")));
    EXPECT_TRUE(stage->RemovePrim(SdfPath("/B")));
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/B")));
}

TEST_F(UsdaStage, ShadingNetworksAndBindingsReadFromText) {
    const auto stage = OpenText(R"(
def Xform "World" (
    prepend apiSchemas = ["MaterialBindingAPI"]
)
{
    rel material:binding = </Looks/Red> (
        bindMaterialAs = "strongerThanDescendants"
    )
    def Mesh "Ball" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        rel material:binding = </Looks/Blue>
    }
}
def Scope "Looks"
{
    def Material "Red"
    {
        token outputs:kelo:surface.connect = </Looks/Red/Brdf.outputs:out>
        token outputs:surface.connect = </Looks/Red/Preview.outputs:surface>
        color3f inputs:tint = (1, 0, 0)
        def Shader "Preview"
        {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </Looks/Red.inputs:tint>
            token outputs:surface
        }
        def Shader "Brdf"
        {
            uniform token info:id = "kelo:BRDFVRayMtl"
            token outputs:out
        }
    }
    def Material "Blue"
    {
    }
}
)");
    ASSERT_TRUE(stage);
    const UsdShadeMaterial red(stage->GetPrimAtPath(SdfPath("/Looks/Red")));
    ASSERT_TRUE(red);
    TfToken id;
    // Render contexts are tried in the order given, so the "kelo" output is taken although a plain
    // surface output exists too.
    ASSERT_TRUE(red.ComputeSurfaceSource({TfToken("kelo"), TfToken("mtlx"), TfToken()}).GetShaderId(&id));
    EXPECT_EQ(id, TfToken("kelo:BRDFVRayMtl"));
    // The material has no "mtlx" output, so the lookup falls back to the plain surface output and
    // its preview shader.
    EXPECT_EQ(red.ComputeSurfaceSource({TfToken("mtlx")}).GetPath(), SdfPath("/Looks/Red/Preview"));
    const UsdShadeInput diffuse =
        UsdShadeShader::Get(stage, SdfPath("/Looks/Red/Preview")).GetInput(TfToken("diffuseColor"));
    const UsdShadeAttributeVector producers = diffuse.GetValueProducingAttributes();
    ASSERT_EQ(producers.size(), 1u);
    // The shader's colour is only a connection; following it ends at the material's input, where
    // the value is authored.
    EXPECT_EQ(producers[0].GetPath(), SdfPath("/Looks/Red.inputs:tint"));
    // The world's binding is stronger than the ball's own.
    const UsdPrim ball = stage->GetPrimAtPath(SdfPath("/World/Ball"));
    EXPECT_TRUE(ball.HasAPI<UsdShadeMaterialBindingAPI>());
    // The ball binds Blue itself, but the ancestor's binding is marked as stronger than its
    // descendants', so Red wins.
    EXPECT_EQ(UsdShadeMaterialBindingAPI(ball).ComputeBoundMaterial().GetPath(), SdfPath("/Looks/Red"));
}

TEST_F(UsdaStage, RenderSettingsAndVolumeFieldsReadFromText) {
    // The file only has to exist for its path to resolve; its content is no volume.
    Write("smoke.vdb", "not read");
    // Opened directly and not through OpenText, because the text brings its own header line.
    const auto stage = UsdStage::Open(Write("root.usda", R"(#usda 1.0
(
    renderSettingsPrimPath = "/Render/Settings"
)
def Scope "Render"
{
    def RenderSettings "Settings"
    {
        uniform int2 resolution = (640, 480)
        rel products = </Render/Product>
    }
    def RenderProduct "Product"
    {
        rel orderedVars = [</Render/Albedo>, </Render/Beauty>]
    }
    def RenderVar "Beauty" {}
    def RenderVar "Albedo"
    {
        uniform token sourceType = "lpe"
        uniform string sourceName = "C<RD>A"
    }
}
def Volume "Smoke"
{
    rel field:density = </Smoke/density>
    def OpenVDBAsset "density"
    {
        asset filePath = @./smoke.vdb@
        token fieldName = "density"
    }
}
)"));
    ASSERT_TRUE(stage);
    const UsdRenderSettings settings = UsdRenderSettings::GetStageRenderSettings(stage);
    ASSERT_TRUE(settings);
    GfVec2i resolution;
    ASSERT_TRUE(settings.GetResolutionAttr().Get(&resolution));
    EXPECT_EQ(resolution, GfVec2i(640, 480));
    SdfPathVector vars;
    ASSERT_TRUE(UsdRenderProduct::Get(stage, SdfPath("/Render/Product")).GetOrderedVarsRel().GetTargets(&vars));
    // The order is the relationship's own; the prims are defined the other way round, Beauty
    // before Albedo.
    EXPECT_EQ(vars, (SdfPathVector{SdfPath("/Render/Albedo"), SdfPath("/Render/Beauty")}));
    struct Case {
        const char* var;
        const char* sourceType;
        const char* sourceName;
    };
    // Beauty authors nothing, so its source type "raw" is the schema's fallback, while Albedo's
    // authored "lpe" replaces it.
    for (const Case& c : {Case{"/Render/Beauty", "raw", ""}, Case{"/Render/Albedo", "lpe", "C<RD>A"}}) {
        const UsdRenderVar var = UsdRenderVar::Get(stage, SdfPath(c.var));
        TfToken sourceType;
        std::string sourceName;
        ASSERT_TRUE(var.GetSourceTypeAttr().Get(&sourceType));
        ASSERT_TRUE(var.GetSourceNameAttr().Get(&sourceName));
        EXPECT_EQ(sourceType, TfToken(c.sourceType)) << c.var;
        EXPECT_EQ(sourceName, c.sourceName) << c.var;
    }

    const UsdVolVolume volume = UsdVolVolume::Get(stage, SdfPath("/Smoke"));
    ASSERT_TRUE(volume);
    // The field's name is the part after "field:" in the relationship, and the answer is the prim
    // it targets.
    const SdfPath field = volume.GetFieldPath(TfToken("density"));
    ASSERT_EQ(field, SdfPath("/Smoke/density"));
    EXPECT_EQ(stage->GetPrimAtPath(field).GetTypeName(), TfToken("OpenVDBAsset"));
    SdfAssetPath file;
    ASSERT_TRUE(UsdVolFieldAsset(stage->GetPrimAtPath(field)).GetFilePathAttr().Get(&file));
    EXPECT_EQ(file.GetResolvedPath(), (_dir / "smoke.vdb").string());
}

}  // namespace
