// Token constants of UsdLux.
#pragma once

#include "pxr/base/tf/token.h"

// Holds UsdLux property names and texture format values as TfTokens in one struct, reached through
// the arrow operator of a stateless accessor object.
PXR_NAMESPACE_OPEN_SCOPE

struct USDLUX_API UsdLuxTokensType {
    TfToken inputsIntensity, inputsExposure, inputsDiffuse, inputsSpecular, inputsNormalize, inputsColor,
        inputsEnableColorTemperature, inputsColorTemperature;
    TfToken inputsRadius, inputsWidth, inputsHeight, inputsLength, inputsAngle, inputsTextureFile,
        inputsTextureFormat;
    TfToken treatAsPoint, treatAsLine, guideRadius, lightFilters, lightShaderId, portals, geometry;
    // Values for the dome light's texture format attribute, not property names.
    TfToken automatic, latlong, mirroredBall, angular, cubeMapVerticalCross;
};

struct USDLUX_API UsdLuxTokensAccess {
    const UsdLuxTokensType* operator->() const;
};
inline constexpr UsdLuxTokensAccess UsdLuxTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
