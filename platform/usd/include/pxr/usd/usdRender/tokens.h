// Token constants of UsdRender.
#pragma once

#include "pxr/base/tf/token.h"

// Supplies the UsdRender names as TfTokens through the arrow operator of an empty constexpr
// object.
PXR_NAMESPACE_OPEN_SCOPE

struct USDRENDER_API UsdRenderTokensType {
    // A key of stage metadata, not a property of a render prim.
    TfToken renderSettingsPrimPath;
    TfToken raster, raw, primvar, lpe, intrinsic, color3f;
    // Choices for the `aspectRatioConformPolicy` attribute.
    TfToken expandAperture, cropAperture, adjustApertureWidth, adjustApertureHeight, adjustPixelAspectRatio;
    TfToken camera, products, orderedVars, dataType, sourceName, sourceType, productType, productName;
};

struct USDRENDER_API UsdRenderTokensAccess {
    const UsdRenderTokensType* operator->() const;
};
inline constexpr UsdRenderTokensAccess UsdRenderTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
