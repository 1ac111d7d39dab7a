// The Hydra bprim types of volume fields.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

struct USDIMAGING_API UsdVolImagingTokensType {
    TfToken openvdbAsset, field3dAsset;
};

struct USDIMAGING_API UsdVolImaging_TokenAccess {
    // Gives the token struct pointer syntax, so UsdVolImagingTokens->openvdbAsset works on an
    // accessor that holds no data itself and can therefore be constexpr.
    const UsdVolImagingTokensType* operator->() const;
};
inline constexpr UsdVolImaging_TokenAccess UsdVolImagingTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
