// Render settings, products and variables; volumes and their fields.
#include "pxr/usd/usdRender/product.h"
#include "pxr/usd/usdRender/settings.h"
#include "pxr/usd/usdRender/var.h"
#include "pxr/usd/usdVol/openVDBAsset.h"
#include "pxr/usd/usdVol/volume.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Covers the metadata being absent, empty, naming real settings, naming a prim of another type,
// naming no prim, and not being a path. Only the real settings prim gives a valid result; the
// other cases give an invalid object.
TEST(UsdRenderSettings, TheStageSettingsAreTheOnesItsMetadataNames) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdRenderSettings settings = UsdRenderSettings::Define(stage, SdfPath("/Render/Settings"));
    // An existing prim of the wrong type, so the lookup has to check the type and not just that
    // something is there.
    stage->DefinePrim(SdfPath("/Render/Other"), TfToken("Scope"));
    struct Case {
        const char* metadata;  // null: unauthored
        const char* expected;  // empty: invalid settings
    };
    for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"/Render/Settings", "/Render/Settings"},
                          Case{"/Render/Other", ""}, Case{"/Render/Missing", ""}, Case{"not a path//", ""}}) {
        // Each pass either sets or clears the metadata, so no case sees the value left by the one
        // before it.
        if (c.metadata)
            stage->SetMetadata(UsdRenderTokens->renderSettingsPrimPath, VtValue(std::string(c.metadata)));
        else
            stage->ClearMetadata(UsdRenderTokens->renderSettingsPrimPath);
        const UsdRenderSettings found = UsdRenderSettings::GetStageRenderSettings(stage);
        // An empty expected string stands for invalid settings: "" gives false and
        // "/Render/Settings" gives true, which must match the validity of the result.
        EXPECT_EQ(static_cast<bool>(found), *c.expected != '\0') << (c.metadata ? c.metadata : "(none)");
        if (found) {
            EXPECT_EQ(found.GetPath(), SdfPath(c.expected));
        }
    }
    // Created after the loop, so the count covers only the call with a null stage, which must
    // report exactly one coding error and return invalid settings.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_FALSE(UsdRenderSettings::GetStageRenderSettings(UsdStageRefPtr()));
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
}

TEST(UsdRenderSettings, FallbacksAndOrderedVars) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdRenderSettings settings = UsdRenderSettings::Define(stage, SdfPath("/Render/Settings"));
    const UsdRenderProduct product = UsdRenderProduct::Define(stage, SdfPath("/Render/Product"));
    const UsdRenderVar beauty = UsdRenderVar::Define(stage, SdfPath("/Render/Vars/Beauty"));
    const UsdRenderVar depth = UsdRenderVar::Define(stage, SdfPath("/Render/Vars/Depth"));
    settings.CreateProductsRel().SetTargets({product.GetPath()});
    // The targets are listed in the reverse of the order in which the variables were defined, so
    // the check below can tell authored order from definition or name order.
    product.CreateOrderedVarsRel().SetTargets({depth.GetPath(), beauty.GetPath()});
    // Only depth gets a source type and name. Beauty stays unauthored so that its values must come
    // from the schema's fallbacks.
    depth.CreateSourceTypeAttr(VtValue(UsdRenderTokens->primvar));
    depth.CreateSourceNameAttr(VtValue(std::string("depth")));

    // None of the four attributes read from here to the product type was authored, so each
    // successful read returns a schema fallback.
    GfVec2i resolution;
    ASSERT_TRUE(settings.GetResolutionAttr().Get(&resolution));
    EXPECT_EQ(resolution, GfVec2i(2048, 1080));
    TfToken policy;
    ASSERT_TRUE(settings.GetAspectRatioConformPolicyAttr().Get(&policy));
    EXPECT_EQ(policy, UsdRenderTokens->expandAperture);
    VtTokenArray purposes;
    ASSERT_TRUE(settings.GetIncludedPurposesAttr().Get(&purposes));
    EXPECT_EQ(purposes, (VtTokenArray{TfToken("default"), TfToken("render")}));
    TfToken productType;
    ASSERT_TRUE(product.GetProductTypeAttr().Get(&productType));
    EXPECT_EQ(productType, UsdRenderTokens->raster);

    SdfPathVector vars;
    ASSERT_TRUE(product.GetOrderedVarsRel().GetForwardedTargets(&vars));
    EXPECT_EQ(vars, (SdfPathVector{depth.GetPath(), beauty.GetPath()}));
    struct Case {
        UsdRenderVar var;
        const char* sourceType;
        const char* sourceName;
        // Tells a fallback from an authored opinion, which a plain read cannot do because it
        // succeeds for both.
        bool authored;
    };
    for (const Case& c : {Case{beauty, "raw", "", false}, Case{depth, "primvar", "depth", true}}) {
        TfToken sourceType;
        // Beauty's expected name is empty, so starting from "?" exposes a read that reports
        // success without writing anything.
        std::string sourceName = "?";
        ASSERT_TRUE(c.var.GetSourceTypeAttr().Get(&sourceType));
        ASSERT_TRUE(c.var.GetSourceNameAttr().Get(&sourceName));
        EXPECT_EQ(sourceType, TfToken(c.sourceType));
        EXPECT_EQ(sourceName, c.sourceName);
        EXPECT_EQ(c.var.GetSourceTypeAttr().HasAuthoredValue(), c.authored);
        // Neither variable authored a data type, so both rows see the same fallback whether or not
        // their other attributes are authored.
        TfToken dataType;
        ASSERT_TRUE(c.var.GetDataTypeAttr().Get(&dataType));
        EXPECT_EQ(dataType, UsdRenderTokens->color3f);
    }
    // Products share the settings base type and variables do not, so code that handles the base
    // must not expect to meet a variable.
    EXPECT_TRUE(product.GetPrim().IsA<UsdRenderSettingsBase>());
    EXPECT_FALSE(beauty.GetPrim().IsA<UsdRenderSettingsBase>());
}

// The field map takes relationships in the "field:" namespace that have exactly one target, and
// that target must be a prim. The setup authors two that qualify and several that each miss one
// condition.
TEST(UsdVolVolume, FieldPathsAreTheFieldRelationshipsWithOnePrimTarget) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdVolVolume volume = UsdVolVolume::Define(stage, SdfPath("/Vol"));
    for (const char* name : {"density", "temperature", "velocity"})
        UsdVolOpenVDBAsset::Define(stage, SdfPath(std::string("/Vol/") + name));
    ASSERT_TRUE(volume.CreateFieldRelationship(TfToken("density"), SdfPath("/Vol/density")));
    // The field name comes from the relationship and not from the target, so "heat" may point at a
    // prim named temperature.
    ASSERT_TRUE(volume.CreateFieldRelationship(TfToken("heat"), SdfPath("/Vol/temperature")));
    // Two targets leave the field ambiguous, so it is absent from the map and its path is empty.
    volume.GetPrim()
        .CreateRelationship(TfToken("field:both"))
        .SetTargets({SdfPath("/Vol/density"), SdfPath("/Vol/velocity")});
    // The single target is a property, so this one is left out of the map too.
    volume.GetPrim().CreateRelationship(TfToken("field:attr")).SetTargets({SdfPath("/Vol/density.filePath")});
    // The namespace is "fields" and not "field". It targets velocity, so a loose prefix match
    // would show up as a wrong or extra entry for density.
    volume.GetPrim().CreateRelationship(TfToken("fields:density")).SetTargets({SdfPath("/Vol/velocity")});
    ASSERT_TRUE(volume.CreateFieldRelationship(TfToken("vel"), SdfPath("/Vol/velocity")));
    // Blocking leaves the relationship in place but without a target, so it still counts as
    // existing while contributing no path.
    ASSERT_TRUE(volume.BlockFieldRelationship(TfToken("vel")));

    // Compares the whole map, so a stray entry fails the test just as a missing one does.
    EXPECT_EQ(volume.GetFieldPaths(), (UsdVolVolume::FieldMap{{TfToken("density"), SdfPath("/Vol/density")},
                                                               {TfToken("heat"), SdfPath("/Vol/temperature")}}));
    EXPECT_EQ(volume.GetFieldPath(TfToken("heat")), SdfPath("/Vol/temperature"));
    EXPECT_TRUE(volume.GetFieldPath(TfToken("both")).IsEmpty());
    EXPECT_TRUE(volume.GetFieldPath(TfToken("missing")).IsEmpty());
    EXPECT_TRUE(volume.HasFieldRelationship(TfToken("vel")));
    EXPECT_FALSE(volume.HasFieldRelationship(TfToken("missing")));

    // Starts after the setup, so the one expected coding error belongs to the rejected call below.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_FALSE(volume.CreateFieldRelationship(TfToken("bad"), SdfPath("/Vol/density.filePath")));
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    // The refused call must not leave an empty relationship behind.
    EXPECT_FALSE(volume.HasFieldRelationship(TfToken("bad")));
}

TEST(UsdVolFieldAsset, OpenVDBAssetsAreFieldAssetsWithAFilePath) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdVolOpenVDBAsset field = UsdVolOpenVDBAsset::Define(stage, SdfPath("/density"));
    EXPECT_TRUE(field.GetPrim().IsA<UsdVolFieldAsset>());
    EXPECT_TRUE(field.GetPrim().IsA<UsdGeomXformable>());
    // The same prim seen through the base schema: the field name is written through the derived
    // type below and read back through this one.
    const UsdVolFieldAsset asset(field.GetPrim());
    // The attribute is built into the schema, so it is valid without being authored, but it has no
    // fallback and therefore no value.
    ASSERT_TRUE(asset.GetFilePathAttr());
    EXPECT_EQ(asset.GetFilePathAttr().GetTypeName(), SdfValueTypeNames->Asset);
    EXPECT_FALSE(asset.GetFilePathAttr().HasValue());
    field.CreateFieldNameAttr(VtValue(TfToken("density")));
    TfToken name;
    ASSERT_TRUE(asset.GetFieldNameAttr().Get(&name));
    EXPECT_EQ(name, TfToken("density"));
    // Never authored here, so the token "None" is the schema's fallback and counts as a real
    // value.
    TfToken hint;
    ASSERT_TRUE(asset.GetVectorDataRoleHintAttr().Get(&hint));
    EXPECT_EQ(hint, TfToken("None"));
}

}  // namespace
