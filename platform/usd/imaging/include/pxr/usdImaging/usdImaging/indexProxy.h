// What an adapter may do to the render index while the delegate populates:
// insert, mark and remove prims, each recorded against its USD prim.
#pragma once

#include "pxr/imaging/hd/types.h"
#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderIndex;

class USDIMAGING_API UsdImagingIndexProxy {
public:
    UsdImagingIndexProxy(UsdImagingDelegate* delegate) : _delegate(delegate) {}

    bool IsRprimTypeSupported(const TfToken& typeId) const;
    bool IsSprimTypeSupported(const TfToken& typeId) const;
    bool IsBprimTypeSupported(const TfToken& typeId) const;
    // Whether a Hydra prim is recorded at the cache path.
    bool IsPopulated(const SdfPath& cachePath) const;

    // A prim reached through an instancer (`instancerContext`) is recorded
    // as one of that instancer's prototypes.
    void InsertRprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                     const UsdImagingPrimAdapterSharedPtr& adapter = nullptr,
                     const UsdImagingInstancerContext* instancerContext = nullptr);
    void InsertSprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                     const UsdImagingPrimAdapterSharedPtr& adapter = nullptr,
                     const UsdImagingInstancerContext* instancerContext = nullptr);
    void InsertBprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                     const UsdImagingPrimAdapterSharedPtr& adapter = nullptr);
    void InsertInstancer(const SdfPath& cachePath, const UsdPrim& usdPrim,
                         const UsdImagingPrimAdapterSharedPtr& adapter = nullptr,
                         const UsdImagingInstancerContext* instancerContext = nullptr);

    void MarkRprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits);
    void MarkSprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits);
    void MarkBprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits);
    // Marks the prims the instancer places too.
    void MarkInstancerDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits);
    void RemoveRprim(const SdfPath& cachePath);
    void RemoveSprim(const TfToken& primType, const SdfPath& cachePath);
    void RemoveBprim(const TfToken& primType, const SdfPath& cachePath);
    void RemoveInstancer(const SdfPath& cachePath);

private:
    UsdImagingDelegate* _delegate;
};

PXR_NAMESPACE_CLOSE_SCOPE
