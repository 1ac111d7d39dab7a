// The UsdRender schema classes: render settings, products and variables.
// Each has the header USD gives it ("pxr/usd/usdRender/settings.h" and so
// on), which includes this one.
#pragma once

#include "pxr/usd/usd/schemaBase.h"
#include "pxr/usd/usdRender/tokens.h"

PXR_NAMESPACE_OPEN_SCOPE

class USDRENDER_API UsdRenderSettingsBase : public UsdTyped {
    PXR_SCHEMA_CLASS(UsdRenderSettingsBase, UsdTyped, "RenderSettingsBase")
    PXR_SCHEMA_ATTR(Resolution, "resolution")
    PXR_SCHEMA_ATTR(PixelAspectRatio, "pixelAspectRatio")
    PXR_SCHEMA_ATTR(AspectRatioConformPolicy, "aspectRatioConformPolicy")
    PXR_SCHEMA_ATTR(DataWindowNDC, "dataWindowNDC")
    PXR_SCHEMA_ATTR(InstantaneousShutter, "instantaneousShutter")
    PXR_SCHEMA_ATTR(DisableMotionBlur, "disableMotionBlur")
    PXR_SCHEMA_REL(Camera, "camera")
};

class USDRENDER_API UsdRenderSettings : public UsdRenderSettingsBase {
    PXR_SCHEMA_CLASS(UsdRenderSettings, UsdRenderSettingsBase, "RenderSettings")
    PXR_SCHEMA_ATTR(IncludedPurposes, "includedPurposes")
    PXR_SCHEMA_ATTR(MaterialBindingPurposes, "materialBindingPurposes")
    PXR_SCHEMA_ATTR(RenderingColorSpace, "renderingColorSpace")
    PXR_SCHEMA_REL(Products, "products")

    // The settings prim the stage's "renderSettingsPrimPath" metadata names;
    // invalid when it names none.
    static UsdRenderSettings GetStageRenderSettings(const UsdStageWeakPtr& stage);
};

class USDRENDER_API UsdRenderProduct : public UsdRenderSettingsBase {
    PXR_SCHEMA_CLASS(UsdRenderProduct, UsdRenderSettingsBase, "RenderProduct")
    PXR_SCHEMA_ATTR(ProductType, "productType")
    PXR_SCHEMA_ATTR(ProductName, "productName")
    PXR_SCHEMA_REL(OrderedVars, "orderedVars")
};

class USDRENDER_API UsdRenderVar : public UsdTyped {
    PXR_SCHEMA_CLASS(UsdRenderVar, UsdTyped, "RenderVar")
    PXR_SCHEMA_ATTR(DataType, "dataType")
    PXR_SCHEMA_ATTR(SourceName, "sourceName")
    PXR_SCHEMA_ATTR(SourceType, "sourceType")
};

PXR_NAMESPACE_CLOSE_SCOPE
