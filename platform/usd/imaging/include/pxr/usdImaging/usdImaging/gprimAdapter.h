// The base of adapters whose prims become rprims.
#pragma once

#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

class USDIMAGING_API UsdImagingGprimAdapter : public UsdImagingPrimAdapter {
public:
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;
    // The rprim bit of the named property (transform, visibility, points,
    // normals, widths, topology, primvars, material, ...); all bits for a
    // property it does not know, which populates the prim again.
    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override;
    // The authored point data ("points", "velocities", "accelerations",
    // "normals", "widths"; vertex unless their "interpolation" says
    // otherwise) and every authored primvar of its interpolation.
    HdPrimvarDescriptorVector GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                    HdInterpolation interpolation, UsdTimeCode time) const override;

protected:
    // Inserts an rprim of `rprimType` for the prim at its own path (a
    // prototype's under its instancer, as one of its prototypes) and
    // answers that path.
    SdfPath _AddRprim(const TfToken& rprimType, const UsdPrim& usdPrim, UsdImagingIndexProxy* index,
                      const SdfPath& materialUsdPath, const UsdImagingInstancerContext* instancerContext);
};

PXR_NAMESPACE_CLOSE_SCOPE
