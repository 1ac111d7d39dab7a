// The adapters prims are imaged through, by prim type: the built-in ones
// (meshes and the implicit surfaces imaged as meshes, curves, points,
// volumes, instancers, cameras, materials, lights), then those plug-ins
// register.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

class USDIMAGING_API UsdImagingAdapterRegistry {
public:
    static UsdImagingAdapterRegistry& GetInstance();

    // A new adapter for prims of type `adapterKey`, without a delegate; null
    // when no adapter images the type.
    UsdImagingPrimAdapterSharedPtr ConstructAdapter(const TfToken& adapterKey);

private:
    UsdImagingAdapterRegistry() = default;
};

PXR_NAMESPACE_CLOSE_SCOPE
