// Token constants of UsdShade.
#pragma once

#include "pxr/base/tf/token.h"

// Keeps the UsdShade names as TfTokens in one struct behind a stateless accessor; the schema
// classes use them as default arguments and to name material terminals.
PXR_NAMESPACE_OPEN_SCOPE

struct USDSHADE_API UsdShadeTokensType {
    TfToken allPurpose;              // ""
    TfToken universalRenderContext;  // ""
    TfToken universalSourceType;     // ""
    TfToken full, preview;
    // `bindMaterialAs` is the metadata key; the strength tokens are values for it.
    TfToken bindMaterialAs, fallbackStrength, strongerThanDescendants, weakerThanDescendants;
    TfToken materialBind, materialBinding;  // "materialBind", "material:binding"
    // The colon is part of the token, so a base name follows directly: "inputs:" and "radius" give
    // "inputs:radius".
    TfToken inputs, outputs;                // "inputs:", "outputs:"
    TfToken surface, displacement, volume;
    TfToken outputsSurface, outputsDisplacement, outputsVolume;
    TfToken infoId, infoImplementationSource;  // "info:id", "info:implementationSource"
    TfToken id, sourceAsset, sourceCode;
};

struct USDSHADE_API UsdShadeTokensAccess {
    const UsdShadeTokensType* operator->() const;
};
inline constexpr UsdShadeTokensAccess UsdShadeTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
