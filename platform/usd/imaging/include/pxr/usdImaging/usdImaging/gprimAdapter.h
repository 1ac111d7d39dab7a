// The base of adapters whose prims become rprims.
#pragma once

#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

class USDIMAGING_API UsdImagingGprimAdapter : public UsdImagingPrimAdapter {
public:
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;

protected:
    // Inserts an rprim of `rprimType` for the prim at its own path (an
    // instanced prim's path under its instancer) and answers that path.
    SdfPath _AddRprim(const TfToken& rprimType, const UsdPrim& usdPrim, UsdImagingIndexProxy* index,
                      const SdfPath& materialUsdPath, const UsdImagingInstancerContext* instancerContext);
};

PXR_NAMESPACE_CLOSE_SCOPE
