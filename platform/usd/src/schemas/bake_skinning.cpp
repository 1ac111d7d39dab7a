/*
 * Skinning is not baked: each Skeleton or SkelRoot in the range gets a warning, and callers still
 * get true.
 */
#include "pxr/usd/usdSkel/bakeSkinning.h"

PXR_NAMESPACE_OPEN_SCOPE

bool UsdSkelBakeSkinning(const UsdPrimRange& range, const GfInterval&) {
    for (const UsdPrim& prim : range)
        if (prim.IsA(TfToken("Skeleton")) || prim.IsA(TfToken("SkelRoot")))
            TF_WARN("Skinning of <%s> is not baked by this build", prim.GetPath().GetText());
    return true;
}

PXR_NAMESPACE_CLOSE_SCOPE
