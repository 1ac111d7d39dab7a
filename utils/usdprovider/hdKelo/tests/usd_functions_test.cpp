#include "hdKelo/usd_functions.h"

#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdGeom/tokens.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(UsdFunctions, NamespacedAttributePrefersTheUnderscoreForm) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    const UsdPrim prim = stage->DefinePrim(SdfPath("/light"));
    prim.CreateAttribute(TfToken("primvars:kelo:LightMesh:x"), SdfValueTypeNames->Float);
    EXPECT_EQ(KeloUsd::getNamespacedAttribute(prim, "primvars:kelo", "LightMesh", "x").GetName(),
              TfToken("primvars:kelo:LightMesh:x"));
    prim.CreateAttribute(TfToken("primvars:kelo:LightMesh_x"), SdfValueTypeNames->Float);
    EXPECT_EQ(KeloUsd::getNamespacedAttribute(prim, "primvars:kelo", "LightMesh", "x").GetName(),
              TfToken("primvars:kelo:LightMesh_x"));
    EXPECT_FALSE(KeloUsd::getNamespacedAttribute(prim, "kelo", "LightMesh", "x").IsValid());
    EXPECT_FALSE(KeloUsd::getNamespacedAttribute(stage->GetPseudoRoot(), "kelo", "A", "b").IsValid());
}

TEST(UsdFunctions, StageUpAxisAndUnits) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    UsdGeomSetStageUpAxis(stage, UsdGeomTokens->Z);
    EXPECT_EQ(getStageUpAxisVector(stage), GfVec3f(0, 0, 1));
    UsdGeomSetStageUpAxis(stage, UsdGeomTokens->Y);
    EXPECT_EQ(getStageUpAxisVector(stage), GfVec3f(0, 1, 0));
    UsdGeomSetStageMetersPerUnit(stage, 0.01);
    EXPECT_EQ(getStageMetersPerUnit(stage), 0.01f);
}

TEST(UsdFunctions, VisibilityAndPurpose) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    const UsdPrim plain = stage->DefinePrim(SdfPath("/plain"));
    const UsdGeomXform shown = UsdGeomXform::Define(stage, SdfPath("/shown"));
    const UsdGeomXform hidden = UsdGeomXform::Define(stage, SdfPath("/hidden"));
    hidden.MakeInvisible();
    const UsdGeomXform child = UsdGeomXform::Define(stage, SdfPath("/hidden/child"));
    const UsdGeomXform guide = UsdGeomXform::Define(stage, SdfPath("/guide"));
    guide.GetPurposeAttr().Set(UsdGeomTokens->guide);
    const UsdTimeCode now(1.0);
    EXPECT_TRUE(isPrimVisible(plain, now));
    EXPECT_TRUE(isPrimVisible(shown.GetPrim(), now));
    EXPECT_FALSE(isPrimVisible(hidden.GetPrim(), now));
    EXPECT_FALSE(isPrimVisible(child.GetPrim(), now));
    EXPECT_FALSE(isPrimVisible(guide.GetPrim(), now));
}

}  // namespace
