// Composition arcs as files of other programs use them: references and
// payloads (external, internal, through the default prim, with offsets),
// inherits, specializes, variants, list edits, in their strength order;
// relationships remapped through the arcs.
#include "test_paths.h"
#include "usd_test_folder.h"
#include "usdsupport/usda.h"

#include "pxr/base/gf/vec3d.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/relationship.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"
#include "usd/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::string CompositionFile(const std::string& name) { return std::string(USD_DATA) + "/composition/" + name; }

class UsdComposition : public UsdTestFolder {
protected:
    std::string WriteText(const std::string& name, const std::string& text) { return Write(name, "#usda 1.0\n" + text); }
};

template <class T>
T CompositionValue(const UsdStageRefPtr& stage, const char* path, double time = std::nan("")) {
    T value{};
    const UsdAttribute attribute = stage->GetAttributeAtPath(SdfPath(path));
    EXPECT_TRUE(std::isnan(time) ? attribute.Get(&value) : attribute.Get(&value, time)) << path;
    return value;
}

TEST_F(UsdComposition, ABinaryReferenceBringsTheModelsHierarchy) {
    const auto stage = UsdStage::Open(CompositionFile("crateRelocates/root_no_relocates.usdc"));
    ASSERT_TRUE(stage);
    for (const char* path : {"/World/Char/Rig/Body/Anim", "/World/Char/Rig/Body/Geom", "/World/Char/Rig/Head/Anim",
                             "/World/Char/Rig/Head/Geom", "/World/Char/Anim"})
        EXPECT_TRUE(stage->GetPrimAtPath(SdfPath(path))) << path;
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/World/Char/Rig/Body/Geom")).GetTypeName(), TfToken("Mesh"));
}

// Relocations move what a reference brings to the place the file names:
// nothing stays at the source, the target holds the model's prim with its
// own children, and the stack's opinions at the target speak for it.
TEST_F(UsdComposition, RelocationsMoveReferencedPrimsWhereTheFilePutsThem) {
    const auto binary = UsdStage::Open(CompositionFile("crateRelocates/root_with_relocates.usdc"));
    ASSERT_TRUE(binary);
    for (const char* gone : {"/World/Char/Rig/Body/Anim", "/World/Char/Rig/Head/Anim"})
        EXPECT_FALSE(binary->GetPrimAtPath(SdfPath(gone))) << gone;
    EXPECT_EQ(binary->GetPrimAtPath(SdfPath("/World/Char/Anim/Body")).GetTypeName(), TfToken("Scope"));
    EXPECT_EQ(binary->GetPrimAtPath(SdfPath("/World/Char/Rig/Body")).GetAllChildrenNames(), TfTokenVector{TfToken("Geom")});
    EXPECT_EQ(binary->GetPrimAtPath(SdfPath("/World/Char/Anim")).GetAllChildrenNames(),
              (TfTokenVector{TfToken("Body"), TfToken("Head")}));

    WriteText("rig.usda", R"((defaultPrim = "Rig")
def Xform "Rig" { def Xform "Arm" { double size = 1
    def Mesh "Hand" {} } }
)");
    const auto text = UsdStage::Open(WriteText("moved.usda", R"((relocates = { </Char/Arm>: </Char/Limb> })
def "Char" (references = @rig.usda@) {
    over "Limb" { double extra = 2 }
    over "Arm" { double ignored = 3 }
}
)"));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->GetPrimAtPath(SdfPath("/Char/Arm")));
    EXPECT_EQ(CompositionValue<double>(text, "/Char/Limb.size"), 1.0);
    EXPECT_EQ(CompositionValue<double>(text, "/Char/Limb.extra"), 2.0);
    EXPECT_FALSE(text->GetAttributeAtPath(SdfPath("/Char/Limb.ignored")));
    EXPECT_EQ(text->GetPrimAtPath(SdfPath("/Char/Limb/Hand")).GetTypeName(), TfToken("Mesh"));
    EXPECT_EQ(text->GetPrimAtPath(SdfPath("/Char")).GetAllChildrenNames(), TfTokenVector{TfToken("Limb")});
}

TEST_F(UsdComposition, LayerStackSublayerOffsetsAndListEditedTargets) {
    const auto stage = UsdStage::Open(CompositionFile("flattenLayerStack/root.usda"));
    ASSERT_TRUE(stage);
    std::vector<double> times;
    stage->GetAttributeAtPath(SdfPath("/Sphere.timeSamplesAcrossLayerOffset")).GetTimeSamples(&times);
    EXPECT_EQ(times, (std::vector<double>{-9, 0}));
    EXPECT_EQ(CompositionValue<float>(stage, "/Sphere.defaultOverTimeSamples", 5), 123.0f);
    EXPECT_EQ(CompositionValue<float>(stage, "/Sphere.timeSamplesOverDefault", 10), 10.0f);
    SdfPathVector targets;
    stage->GetRelationshipAtPath(SdfPath("/ListOpTest.foo")).GetTargets(&targets);
    EXPECT_EQ(targets, (SdfPathVector{SdfPath("/Pre_root"), SdfPath("/Pre_sub"), SdfPath("/App_sub"),
                                      SdfPath("/App_root")}));
    // Selections from either layer pick a variant of each set.
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/assetWithVariant")).GetChildrenNames(),
              (TfTokenVector{TfToken("b"), TfToken("d")}));
    // Payload and reference targets through their default prims, and a
    // variant nested in a variant, each where the relocations of the two
    // layers move it (the stronger layer's for the reference's child).
    for (const char* path : {"/Sphere/SubReloChildFromPayload", "/Sphere/RootReloChildFromReference",
                             "/Sphere/RootReloChildFromNestedVariant"})
        EXPECT_TRUE(stage->GetPrimAtPath(SdfPath(path))) << path;
    for (const char* path : {"/Sphere/ChildFromPayload", "/Sphere/ChildFromReference", "/Sphere/ChildFromNestedVariant",
                             "/Sphere/SubReloChildFromReference"})
        EXPECT_FALSE(stage->GetPrimAtPath(SdfPath(path))) << path;
    // The reference's samples move with the sublayer that authored it.
    stage->GetAttributeAtPath(SdfPath("/Sphere/RootReloChildFromReference.timeSamplesAcrossRef")).GetTimeSamples(&times);
    EXPECT_EQ(times, (std::vector<double>{-9, 0}));
}

TEST_F(UsdComposition, StrengthOrderOfEveryKindOfArc) {
    const auto stage = UsdStage::Open(CompositionFile("primCompositionQuery/test.usda"));
    ASSERT_TRUE(stage);
    // Local beats the inherited class and the selected variant.
    EXPECT_EQ(CompositionValue<GfVec3d>(stage, "/Sarah.displayColor"), GfVec3d(0.1, 0.2, 0.3));
    // A reference's value beats a class its target inherits in a sublayer.
    EXPECT_EQ(CompositionValue<GfVec3d>(stage, "/Sarah.color"), GfVec3d(1, 1, 1));
    EXPECT_EQ(CompositionValue<GfVec3d>(stage, "/Sarah.sub1Color"), GfVec3d(1, 1, 1));
    // "standin" has no selection: its variants bring nothing.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Sarah/Geom")));
    // The selected variant beats the references.
    EXPECT_EQ(CompositionValue<GfVec3d>(stage, "/Sarah_Base.displayColor"), GfVec3d(0.8, 0, 0));
    EXPECT_EQ(CompositionValue<GfVec3d>(stage, "/Sarah_Defaults.displayColor"), GfVec3d(0, 0, 1));
}

TEST_F(UsdComposition, ArcsMapTimesAndPathsIntoTheStage) {
    WriteText("model.usda", R"((defaultPrim = "Model")
def Xform "Model" {
    rel material:binding = </Model/Looks/Red>
    rel outside = </Elsewhere>
    def Scope "Looks" { def Material "Red" {} }
    def Mesh "Geom" {
        double size.timeSamples = { 0: 1, 10: 11 }
        rel material:binding = <../Looks/Red>
    }
}
)");
    const auto stage = UsdStage::Open(WriteText("shot.usda", R"(
def Xform "World" {
    def "Char" (references = @model.usda@ (offset = 100; scale = 2)) {}
    def "Twin" (prepend references = </World/Char>) { rel outside = </World/Kept> }
}
)"));
    ASSERT_TRUE(stage);
    SdfPathVector targets;
    stage->GetRelationshipAtPath(SdfPath("/World/Char.material:binding")).GetTargets(&targets);
    EXPECT_EQ(targets, SdfPathVector{SdfPath("/World/Char/Looks/Red")});
    stage->GetRelationshipAtPath(SdfPath("/World/Char/Geom.material:binding")).GetTargets(&targets);
    EXPECT_EQ(targets, SdfPathVector{SdfPath("/World/Char/Looks/Red")});
    // A target outside the referenced prim does not map into the stage.
    stage->GetRelationshipAtPath(SdfPath("/World/Char.outside")).GetTargets(&targets);
    EXPECT_TRUE(targets.empty());
    // An internal reference maps its target to the referencing prim.
    stage->GetRelationshipAtPath(SdfPath("/World/Twin/Geom.material:binding")).GetTargets(&targets);
    EXPECT_EQ(targets, SdfPathVector{SdfPath("/World/Twin/Looks/Red")});
    std::vector<double> times;
    stage->GetAttributeAtPath(SdfPath("/World/Char/Geom.size")).GetTimeSamples(&times);
    EXPECT_EQ(times, (std::vector<double>{100, 120}));
    EXPECT_EQ(CompositionValue<double>(stage, "/World/Char/Geom.size", 110), 6.0);
    // A prim added to the referenced file's layer appears on the stage,
    // though the stage had looked for it before.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/World/Char/Added")));
    SdfLayer::Find((_dir / "model.usda").string())->CreatePrimSpec(SdfPath("/Model/Added"), SdfSpecifierDef);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/World/Char/Added")));
}

// A class the referenced model inherits is implied back in the referencing
// file: that file's class of the same path speaks for the model, stronger
// than the model's own class and weaker than the referencing prim itself; a
// class inside the model maps with the model. Without a class of its own
// the referencing file leaves the model's class to speak.
TEST_F(UsdComposition, InheritsOfAReferencedModelAreImpliedInTheReferencingFile) {
    WriteText("classed.usda", R"((defaultPrim = "Model")
class "_class_Model" { double size = 1
    double local = 1
    double kept = 1 }
def "Model" (inherits = </_class_Model>) {
    class "_class_Part" { double part = 1 }
    def "Part" (inherits = </Model/_class_Part>) {}
}
)");
    const auto stage = UsdStage::Open(WriteText("implied.usda", R"(
class "_class_Model" { double size = 5
    double local = 9 }
def "Char" (references = @classed.usda@) {
    double local = 3
    over "_class_Part" { double part = 7 }
}
def "Plain" (references = @classed.usda@) {}
)"));
    ASSERT_TRUE(stage);
    const struct {
        const char* path;
        double value;
    } cases[] = {
        {"/Char.size", 5}, {"/Char.local", 3}, {"/Char.kept", 1}, {"/Char/Part.part", 7}, {"/Plain/Part.part", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CompositionValue<double>(stage, c.path), c.value) << c.path;
}

TEST_F(UsdComposition, ListEditsPayloadsSpecializesAndCycles) {
    WriteText("a.usda", "def \"A\" { int which = 1\n int onlyA = 1 }\n");
    WriteText("b.usda", "def \"B\" { int which = 2\n int onlyB = 2 }\n");
    WriteText("loop.usda", "(defaultPrim = \"L\")\ndef \"L\" (references = @loop.usda@) { int here = 3 }\n");
    WriteText("weak.usda", "over \"Prim\" (references = [@a.usda@</A>, @b.usda@</B>]) {}\n");
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = UsdStage::Open(WriteText("root.usda", R"((subLayers = [@weak.usda@])
def "Prim" (
    prepend references = @b.usda@</B>
    payload = @a.usda@</A>
    specializes = </Base>
) {}
class "Base" { int which = 9
    int onlyBase = 9 }
def "Loop" (references = @loop.usda@) {}
)"));
    ASSERT_TRUE(stage);
    // The weak layer names A and B; the root prepends B (moving it first):
    // B's opinions are strongest, then A's, then the payload's, and the
    // class it specializes is weakest of all.
    EXPECT_EQ(CompositionValue<int>(stage, "/Prim.which"), 2);
    EXPECT_EQ(CompositionValue<int>(stage, "/Prim.onlyA"), 1);
    EXPECT_EQ(CompositionValue<int>(stage, "/Prim.onlyBase"), 9);
    // A reference back to itself is refused once; the rest composes.
    EXPECT_EQ(CompositionValue<int>(stage, "/Loop.here"), 3);
    EXPECT_TRUE(capture.Contains("run in a cycle"));
}

// A prim whose arc names its own ancestor would hold that ancestor again
// below itself, level after level without end: the arc is left out with a
// warning, through a referencing file too, and the stage stays finite.
TEST_F(UsdComposition, AnArcToAnAncestorIsLeftOut) {
    WriteText("model.usda", R"(
def "M"
{
    int here = 1
    def "ByReference" (references = </M>) {}
    def "ByInherit" (inherits = </M>) {}
}
)");
    const auto stage = UsdStage::Open(WriteText("shot.usda", R"(
def "Shot" (references = @./model.usda@</M>) {}
)"));
    ASSERT_TRUE(stage);
    pellorn::usd::DiagnosticCapture capture;
    std::vector<std::string> paths;
    for (const UsdPrim& prim : stage->TraverseAll()) paths.push_back(prim.GetPath().GetString());
    EXPECT_EQ(paths, (std::vector<std::string>{"/Shot", "/Shot/ByReference", "/Shot/ByInherit"}));
    EXPECT_FALSE(stage->GetAttributeAtPath(SdfPath("/Shot/ByReference.here")));
    EXPECT_TRUE(capture.Contains("an ancestor of the site that authors it"));
}

// Two files whose children reference each other's models would bring each
// model in again below the other without end: the arc that would nest an
// ancestor's model inside itself is left out with a warning, and the
// stage stops where that arc stood.
TEST_F(UsdComposition, ArcsThatNestModelsInEachOtherAreLeftOut) {
    WriteText("a.usda", "def \"A\" { def \"X\" (references = @./b.usda@</B>) {} }\n");
    WriteText("b.usda", "def \"B\" { def \"Y\" (references = @./a.usda@</A>) {} }\n");
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = UsdStage::Open(WriteText("shot.usda", "def \"Shot\" (references = @./a.usda@</A>) {}\n"));
    ASSERT_TRUE(stage);
    std::size_t deepest = 0;
    for (const UsdPrim& prim : stage->TraverseAll()) deepest = std::max(deepest, prim.GetPath().GetPathElementCount());
    EXPECT_EQ(deepest, 3u);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Shot/X/Y")));
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Shot/X/Y/X")));
    EXPECT_TRUE(capture.Contains("would nest its ancestor </Shot> inside itself"));
}

// Each level references the next twice: thirty levels would name 2^30
// sites. A target the prim composed already adds nothing and is not
// expanded again, so each level composes once, without reaching the
// prim's bound.
TEST_F(UsdComposition, ArcsNamingTheSameTargetsAgainAndAgainStayBounded) {
    for (int level = 0; level < 30; ++level)
        WriteText("level" + std::to_string(level) + ".usda",
                  "def \"P\" (references = [@level" + std::to_string(level + 1) + ".usda@</P>, @level" +
                      std::to_string(level + 1) + ".usda@</P> (offset = 1)]) { int depth = " +
                      std::to_string(level) + " }\n");
    WriteText("level30.usda", "def \"P\" { int depth = 30 }\n");
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = UsdStage::Open((_dir / "level0.usda").string());
    ASSERT_TRUE(stage);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CompositionValue<int>(stage, "/P.depth"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(capture.Contains("gathers more than"));
}

// Eight cycles of three prims each through references, inherits and
// specializes: each prim composes the other two once, and each cycle is
// reported once, naming its sites.
TEST_F(UsdComposition, CyclesOfEveryArcKindComposeOnceAndAreReportedOnce) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        text += "def \"A" + n + "\" (references = </B" + n + ">) { int a = 1 }\n"
                "def \"B" + n + "\" (inherits = </C" + n + ">) { int b = 2 }\n"
                "def \"C" + n + "\" (specializes = </A" + n + ">) { int c = 3 }\n";
    }
    pellorn::usd::DiagnosticCapture capture;
    const auto start = std::chrono::steady_clock::now();
    const auto stage = UsdStage::Open(WriteText("cycles.usda", text));
    ASSERT_TRUE(stage);
    std::size_t prims = 0;
    for (const UsdPrim& prim : stage->TraverseAll()) prims += prim.IsValid();
    EXPECT_EQ(prims, 24u);
    EXPECT_EQ(CompositionValue<int>(stage, "/A7.c"), 3);
    EXPECT_EQ(CompositionValue<int>(stage, "/C7.b"), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    std::size_t cycles = 0;
    std::string said;
    for (const auto& diagnostic : capture.Take()) {
        said += diagnostic.text + "\n";
        cycles += diagnostic.text.find("run in a cycle through </A3>, </B3>, </C3>;") != std::string::npos;
    }
    EXPECT_EQ(cycles, 1u) << said;
}

// Distinct targets do count: 65 internal references over a stack of 256
// layers gather 16,896 opinions, past one prim's bound. Ten such prims
// pass a stage bound of 50,000 opinions, past which no prim composes,
// with one warning naming the stage's file.
TEST_F(UsdComposition, OpinionsPastThePrimsAndTheStagesBoundsAreLeftOut) {
    std::string sublayers;
    for (int i = 1; i < 256; ++i) {
        const std::string name = "empty" + std::to_string(i) + ".usda";
        WriteText(name, "");
        sublayers += (i > 1 ? ", @" : "@") + name + "@";
    }
    std::string targets, references;
    for (int t = 0; t < 65; ++t) {
        targets += "def \"T" + std::to_string(t) + "\" {}\n";
        references += (t > 0 ? ", </T" : "</T") + std::to_string(t) + ">";
    }
    std::string prims;
    for (int p = 0; p < 10; ++p) prims += "def \"P" + std::to_string(p) + "\" (references = [" + references + "]) {}\n";
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = UsdStage::Open(WriteText("wide.usda", "(subLayers = [" + sublayers + "])\n" + targets + prims));
    ASSERT_TRUE(stage);
    pellorn::usd::BoundComposition(stage, 1000, 50000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/P0")));
    EXPECT_TRUE(capture.Contains("</P0> gathers more than 16384 opinions"));
    std::size_t composed = 0;
    for (const UsdPrim& prim : stage->GetPseudoRoot().GetChildren())
        composed += prim.GetName().GetString().starts_with("P");
    EXPECT_GE(composed, 2u);
    EXPECT_LE(composed, 4u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(capture.Contains("The stage of @" + (_dir / "wide.usda").string() + "@ composes more than 1000 prims or 50000 opinions"));
}

}  // namespace
