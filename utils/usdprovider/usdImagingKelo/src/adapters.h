// Adapters that make the renderer's own USD prims visible to Hydra: shapes
// become rprims, the rectangle light an sprim of its own type, and the
// texture light filter Hydra's light-filter sprim. Everything but the Hydra
// type comes from the base adapters; lights and filters track no time
// variability and cache nothing, as the base adapter does.
#pragma once

#include "pxr/usdImaging/usdImaging/gprimAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

class UsdImagingKeloShapeAdapter : public UsdImagingGprimAdapter {
public:
    explicit UsdImagingKeloShapeAdapter(const char* rprimType) : _rprimType(rprimType) {}
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;

private:
    TfToken _rprimType;
};

#define KELO_SHAPE_ADAPTER(Name, HydraType)                                \
    class Name : public UsdImagingKeloShapeAdapter {                       \
    public:                                                                \
        Name() : UsdImagingKeloShapeAdapter(HydraType) {}                  \
    };
KELO_SHAPE_ADAPTER(UsdImagingKeloGeomStaticMeshAdapter, "KeloGeomStaticMesh")
KELO_SHAPE_ADAPTER(UsdImagingKeloGeomMeshFileAdapter, "KeloGeomMeshFile")
KELO_SHAPE_ADAPTER(UsdImagingKeloGeomPlaneAdapter, "KeloGeomPlane")
KELO_SHAPE_ADAPTER(UsdImagingKeloGeomMayaHairAdapter, "KeloGeomMayaHair")
KELO_SHAPE_ADAPTER(UsdImagingKeloGeomHairAdapter, "KeloGeomHair")
#undef KELO_SHAPE_ADAPTER

class UsdImagingKeloLightAdapter : public UsdImagingPrimAdapter {
public:
    explicit UsdImagingKeloLightAdapter(const char* sprimType) : _sprimType(sprimType) {}
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    // Transform dirty (1) for a transform property, parameters dirty (2) otherwise.
    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override;
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;

private:
    TfToken _sprimType;
};

class UsdImagingKeloLightRectangleAdapter : public UsdImagingKeloLightAdapter {
public:
    UsdImagingKeloLightRectangleAdapter() : UsdImagingKeloLightAdapter("KeloLightRectangle") {}
};

// Populated only under the renderer's render delegate (it lists "KeloUsd").
class UsdImagingKeloTextureLightFilterAdapter : public UsdImagingPrimAdapter {
public:
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    // Every change dirties every scene bit.
    HdDirtyBits ProcessPropertyChange(const UsdPrim&, const SdfPath&, const TfToken&) override { return 0x7fffff; }
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    // Only the shading-network key is answered, with the filter's network
    // under the light-filter terminal; the base adapter is not asked.
    VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                VtIntArray* outIndices) const override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;
};

PXR_NAMESPACE_CLOSE_SCOPE
