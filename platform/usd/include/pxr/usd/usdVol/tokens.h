// Token constants of UsdVol.
#pragma once

#include "pxr/base/tf/token.h"

PXR_NAMESPACE_OPEN_SCOPE

struct USDVOL_API UsdVolTokensType {
    TfToken field;  // the namespace of a volume's field relationships
    TfToken filePath, fieldName, fieldIndex, fieldDataType, fieldClass, fieldPurpose, vectorDataRoleHint;
    TfToken levelSet, fogVolume, staggered, unknown;
};

struct USDVOL_API UsdVolTokensAccess {
    const UsdVolTokensType* operator->() const;
};
inline constexpr UsdVolTokensAccess UsdVolTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
