// The built-in adapters: meshes become rprims, cameras, lights and
// materials sprims; transformable prims without a Hydra prim of their own
// (Xform, Scope) only pass their transforms down, which their descendants
// read from the stage.
#pragma once

#include "pxr/usdImaging/usdImaging/gprimAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

class UsdImagingMeshAdapter : public UsdImagingGprimAdapter {
public:
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
};

// A prim that becomes one sprim of a fixed Hydra type at its own path.
class UsdImagingSprimAdapter : public UsdImagingPrimAdapter {
public:
    explicit UsdImagingSprimAdapter(TfToken hydraType) : _hydraType(std::move(hydraType)) {}
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;

private:
    TfToken _hydraType;
};

// Inserts nothing.
class UsdImagingTransformOnlyAdapter : public UsdImagingPrimAdapter {
public:
    SdfPath Populate(const UsdPrim&, UsdImagingIndexProxy*, const UsdImagingInstancerContext*) override {
        return {};
    }
    void MarkDirty(const UsdPrim&, const SdfPath&, HdDirtyBits, UsdImagingIndexProxy*) override {}
    void _RemovePrim(const SdfPath&, UsdImagingIndexProxy*) override {}
};

// The built-in adapter for a USD prim type, or null.
UsdImagingPrimAdapterSharedPtr UsdImaging_NewBuiltInAdapter(const TfToken& usdTypeName);

PXR_NAMESPACE_CLOSE_SCOPE
