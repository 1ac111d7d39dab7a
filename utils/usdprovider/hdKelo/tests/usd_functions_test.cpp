/*
 * Checks the USD helpers on small stages: attribute lookup by name, up axis and units, visibility,
 * the mesh light switch and prim transforms. Some tests build their stage by API calls, others
 * from USDA text through stageFromUsda, and no stage is shared between tests. The lookups answer a
 * missing attribute with an invalid UsdAttribute, so the tests ask IsValid instead of expecting an
 * error.
 */
#include "hdKelo/usd_functions.h"

#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdGeom/tokens.h"

#include <string>

#include <gtest/gtest.h>

#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(UsdFunctions, NamespacedAttributePrefersTheUnderscoreForm) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    const UsdPrim prim = stage->DefinePrim(SdfPath("/light"));
    // The colon form stands alone at first, to show that it is found as a fallback; adding the
    // underscore form must then change the answer on the same prim.
    prim.CreateAttribute(TfToken("primvars:kelo:LightMesh:x"), SdfValueTypeNames->Float);
    EXPECT_EQ(KeloUsd::getNamespacedAttribute(prim, "primvars:kelo", "LightMesh", "x").GetName(),
              TfToken("primvars:kelo:LightMesh:x"));
    prim.CreateAttribute(TfToken("primvars:kelo:LightMesh_x"), SdfValueTypeNames->Float);
    EXPECT_EQ(KeloUsd::getNamespacedAttribute(prim, "primvars:kelo", "LightMesh", "x").GetName(),
              TfToken("primvars:kelo:LightMesh_x"));
    // Both attributes exist, but under primvars:kelo, so the bare kelo namespace finds neither.
    EXPECT_FALSE(KeloUsd::getNamespacedAttribute(prim, "kelo", "LightMesh", "x").IsValid());
    EXPECT_FALSE(KeloUsd::getNamespacedAttribute(stage->GetPseudoRoot(), "kelo", "A", "b").IsValid());
}

TEST(UsdFunctions, StageUpAxisAndUnits) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    // Both axes are set explicitly, so neither check depends on the fallback axis of a new stage.
    UsdGeomSetStageUpAxis(stage, UsdGeomTokens->Z);
    EXPECT_EQ(getStageUpAxisVector(stage), GfVec3f(0, 0, 1));
    UsdGeomSetStageUpAxis(stage, UsdGeomTokens->Y);
    EXPECT_EQ(getStageUpAxisVector(stage), GfVec3f(0, 1, 0));
    UsdGeomSetStageMetersPerUnit(stage, 0.01);
    // USD stores the unit as a double; 0.01 rounds to the same float as the literal 0.01f, so
    // exact comparison holds.
    EXPECT_EQ(getStageMetersPerUnit(stage), 0.01f);
}

TEST(UsdFunctions, VisibilityAndPurpose) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    // A prim defined without a type is no UsdGeomImageable: it has no visibility to resolve and
    // counts as shown.
    const UsdPrim plain = stage->DefinePrim(SdfPath("/plain"));
    const UsdGeomXform shown = UsdGeomXform::Define(stage, SdfPath("/shown"));
    const UsdGeomXform hidden = UsdGeomXform::Define(stage, SdfPath("/hidden"));
    hidden.MakeInvisible();
    // Authors nothing itself; its invisibility comes from /hidden, so the right answer needs the
    // ancestors.
    const UsdGeomXform child = UsdGeomXform::Define(stage, SdfPath("/hidden/child"));
    const UsdGeomXform guide = UsdGeomXform::Define(stage, SdfPath("/guide"));
    // This prim is never made invisible: its purpose alone hides it.
    guide.GetPurposeAttr().Set(UsdGeomTokens->guide);
    const UsdTimeCode now(1.0);
    EXPECT_TRUE(isPrimVisible(plain, now));
    EXPECT_TRUE(isPrimVisible(shown.GetPrim(), now));
    EXPECT_FALSE(isPrimVisible(hidden.GetPrim(), now));
    EXPECT_FALSE(isPrimVisible(child.GetPrim(), now));
    EXPECT_FALSE(isPrimVisible(guide.GetPrim(), now));
}

// Below a shown parent a prim is judged by what it authors itself, at the
// default time and at the time asked for, as the whole walk up would judge it.
TEST(UsdFunctions, VisibilityBelowAShownParentReadsOnlyThePrimsOwnOpinions) {
    // The header follows the opening parenthesis directly because USDA text must begin with it.
    // The parent is itself shown, which is the precondition of isPrimVisibleBelowVisibleParent.
    const UsdStageRefPtr stage = stageFromUsda(R"(#usda 1.0
def Xform "Parent" {
    uniform token purpose = "render"
    def Xform "Plain" {}
    def Xform "Hidden" { token visibility = "invisible" }
    def Xform "HiddenLater" { token visibility.timeSamples = { 0: "inherited", 5: "invisible" } }
    def Xform "Guide" { uniform token purpose = "guide" }
    def Xform "Proxy" { uniform token purpose = "proxy" }
    def Xform "Render" { uniform token purpose = "render" }
    def "Untyped" {}
}
)");
    struct Case {
        const char* path;
        double time;
        bool visible;
    };
    // Token samples are held, not interpolated: HiddenLater at time 1 still reads "inherited" from
    // time 0, and at time 6 reads "invisible" from time 5. Guide and proxy purposes hide a prim;
    // render purpose, authored or inherited from the parent, does not.
    for (const Case& c : {Case{"/Parent/Plain", 1, true}, Case{"/Parent/Hidden", 1, false},
                          Case{"/Parent/HiddenLater", 1, true}, Case{"/Parent/HiddenLater", 6, false},
                          Case{"/Parent/Guide", 1, false}, Case{"/Parent/Proxy", 1, false},
                          Case{"/Parent/Render", 1, true}, Case{"/Parent/Untyped", 1, true}}) {
        const UsdPrim prim = stage->GetPrimAtPath(SdfPath(c.path));
        ASSERT_TRUE(prim) << c.path;
        // This shortcut takes the parent's visibility for granted, so it can replace isPrimVisible
        // only where the parent is known to be shown. Both must give the same answer here.
        EXPECT_EQ(isPrimVisibleBelowVisibleParent(prim, UsdTimeCode(c.time)), c.visible) << c.path << " at " << c.time;
        EXPECT_EQ(isPrimVisible(prim, UsdTimeCode(c.time)), c.visible) << c.path << " at " << c.time;
    }
}

}  // namespace

namespace {

TEST(UsdFunctions, AttributeOrInputPrefersAnAuthoredPlainName) {
    const UsdStageRefPtr stage = stageFromUsda(R"(#usda 1.0
def "OnlyInput" { float inputs:intensity = 3 }
def "Both" { float intensity = 2
             float inputs:intensity = 3 }
def "UnauthoredPlain" { float intensity
                        float inputs:intensity = 3 }
def "Neither" { float intensity }
)");
    struct Case {
        const char* prim;
        const char* expected;  // empty: invalid
    };
    // Declaring an attribute without a value is not enough: UnauthoredPlain falls through to
    // inputs:intensity, and Neither gives an invalid attribute although its prim declares
    // intensity.
    for (const Case c : {Case{"/OnlyInput", "inputs:intensity"}, Case{"/Both", "intensity"},
                         Case{"/UnauthoredPlain", "inputs:intensity"}, Case{"/Neither", ""}}) {
        const UsdAttribute found =
            KeloUsd::getAttributeOrInput(stage->GetPrimAtPath(SdfPath(c.prim)), TfToken("intensity"));
        // Validity is asked first because an invalid attribute has no name to give. The
        // conditional yields a std::string, so the comparison is by characters, not by pointer.
        EXPECT_EQ(found.IsValid() ? found.GetName().GetString() : "", c.expected) << c.prim;
    }
    EXPECT_FALSE(KeloUsd::getAttributeOrInput(stage->GetPseudoRoot(), TfToken("intensity")).IsValid());
}

TEST(UsdFunctions, MeshLightSwitch) {
    const UsdStageRefPtr stage = stageFromUsda(R"(#usda 1.0
def Mesh "On" { bool primvars:kelo:LightMesh_enabled = 1 }
def Mesh "ColonForm" { bool primvars:kelo:LightMesh:enabled = 1 }
def Mesh "Off" { bool primvars:kelo:LightMesh_enabled = 0 }
def Mesh "NotABool" { string primvars:kelo:LightMesh_enabled = "yes" }
def Mesh "Plain" {}
)");
    // Both name forms can switch the light on. A false value, a value of another type and a
    // missing attribute all leave it off, so the string "yes" does not count as true.
    for (const auto& [path, expected] : std::vector<std::pair<const char*, bool>>{
             {"/On", true}, {"/ColonForm", true}, {"/Off", false}, {"/NotABool", false}, {"/Plain", false}})
        EXPECT_EQ(KeloUsd::isMeshLightEnabled(stage->GetPrimAtPath(SdfPath(path))), expected) << path;
}

TEST(UsdFunctions, PrimTransformAccumulatesAncestorsOrStopsBelowAnXform) {
    // The arm holds still or moves; the hand's local walk stops below the
    // nearest ancestor that places its children: a still Xform (the arm
    // itself, else the world while the arm moves).
    struct Case {
        const char* arm;
        KUtils::Vector local;
    };
    // At time 5 the moving arm is halfway between its samples, at y = 5, just where the still arm
    // stands. The world result is therefore the same for both rows and only the local one differs.
    for (const Case& c : {Case{"double3 xformOp:translate = (0, 5, 0)", {1, 0, 0}},
                          Case{"double3 xformOp:translate.timeSamples = { 0: (0, 0, 0), 10: (0, 10, 0) }", {1, 5, 0}}}) {
        SCOPED_TRACE(c.arm);
        const std::string usda = std::string(R"(#usda 1.0
def Xform "World" {
    double3 xformOp:translate = (100, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Scope "Group" {
        def Xform "Arm" {
            )") + c.arm + R"(
            uniform token[] xformOpOrder = ["xformOp:translate"]
            def Mesh "Hand" {
                double3 xformOp:scale = (2, 2, 2)
                double3 xformOp:translate = (1, 0, 0)
                uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
            }
        }
    }
}
)";
        const UsdStageRefPtr stage = stageFromUsda(usda.c_str());
        const UsdPrim hand = stage->GetPrimAtPath(SdfPath("/World/Group/Arm/Hand"));
        const KUtils::Transform world = KeloUsd::getPrimTransform(hand, UsdTimeCode(5.0), false);
        EXPECT_EQ(world.m, (KUtils::Matrix{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}));
        // 100 comes from World, 5 from the arm and 1 from the hand. The hand's scale is last in
        // xformOpOrder and so acts first, leaving its translation at 1 instead of 2.
        EXPECT_EQ(world.offset, (KUtils::Vector{101, 5, 0}));
        // With the still arm the walk ends below it, at (1, 0, 0). The moving arm adds its 5 and
        // the walk ends below World, giving (1, 5, 0) without the 100.
        EXPECT_EQ(KeloUsd::getPrimTransform(hand, UsdTimeCode(5.0), true).offset, c.local);
        EXPECT_EQ(KeloUsd::getPrimTransform(stage->GetPseudoRoot(), UsdTimeCode(0.0), false).m,
                  KUtils::Matrix::identity());
    }
}

}  // namespace
