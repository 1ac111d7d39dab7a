// The built-in adapters: meshes, basis curves, points and volumes become
// rprims, cameras, lights and materials sprims, volume fields bprims, and
// point instancers Hydra instancers of their prototypes; transformable
// prims without a Hydra prim of their own (Xform, Scope) only pass their
// transforms down, which their descendants read from the stage.
#pragma once

#include "pxr/usdImaging/usdImaging/gprimAdapter.h"

#include <array>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

// A prim that becomes one rprim of a fixed Hydra type.
class UsdImagingRprimAdapter : public UsdImagingGprimAdapter {
public:
    explicit UsdImagingRprimAdapter(TfToken rprimType) : _rprimType(std::move(rprimType)) {}
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;

private:
    TfToken _rprimType;
};

// A volume's fields are the prims its "field:<name>" relationships target,
// each a bprim of the type its field adapter gives.
class UsdImagingVolumeAdapter : public UsdImagingRprimAdapter {
public:
    UsdImagingVolumeAdapter();
    HdVolumeFieldDescriptorVector GetVolumeFieldDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                            UsdTimeCode time) const override;
};

// A field asset (OpenVDBAsset, Field3DAsset) becomes a bprim of its Hydra
// field type at its own path; Hydra reads its attributes ("filePath",
// "fieldName", ...) by name.
class UsdImagingFieldAdapter : public UsdImagingPrimAdapter {
public:
    explicit UsdImagingFieldAdapter(TfToken bprimType) : _bprimType(std::move(bprimType)) {}
    const TfToken& GetPrimTypeToken() const { return _bprimType; }
    // Every property is one of the field's parameters.
    HdDirtyBits ProcessPropertyChange(const UsdPrim&, const SdfPath&, const TfToken&) override;
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;

private:
    TfToken _bprimType;
};

// A point instancer becomes a Hydra instancer; the prims of each prototype
// (the targets of "prototypes", in order) are populated under it as its
// prototypes, so they appear only where its instances place them. Its
// instance-rate primvars: positions, orientations and scales under Hydra's
// instancer names, and its own vertex or varying primvars.
class UsdImagingPointInstancerAdapter : public UsdImagingPrimAdapter {
public:
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    bool ShouldCullChildren() const override { return true; }
    // Placement data and primvars dirty the primvars, proto indices and
    // hidden ids the instance indices; a new prototype list populates again.
    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override;
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;
    VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                VtIntArray* outIndices) const override;
    HdPrimvarDescriptorVector GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                    HdInterpolation interpolation, UsdTimeCode time) const override;
    // The instances whose proto index is `prototypeIndex` and that the
    // instancer's mask (invisible and inactive ids) shows.
    VtIntArray GetInstanceIndices(const UsdPrim& instancerPrim, const SdfPath& instancerCachePath,
                                  int prototypeIndex, UsdTimeCode time) const override;

private:
    // The instancers whose prototypes are being populated, outermost first:
    // an instancer met again inside its own prototypes is left out.
    std::vector<SdfPath> _populating;
    // Instancers populated under the outermost one being populated.
    std::size_t _populatedNested = 0;
};

// A prim that becomes one sprim of a fixed Hydra type at its own path, or,
// reached through a point instancer, as one of its prototypes under it.
class UsdImagingSprimAdapter : public UsdImagingPrimAdapter {
public:
    explicit UsdImagingSprimAdapter(TfToken hydraType) : _hydraType(std::move(hydraType)) {}
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    // Whether the sprim is one of Hydra's UsdLux light types, which point
    // instancers place as they place gprims.
    bool IsLight() const;
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;

private:
    TfToken _hydraType;
};

// A camera answers Hydra's camera parameters in Hydra's forms: apertures,
// their offsets and the focal length in scene units (the schema authors
// tenths of one), the clipping range as a range and the projection as
// HdCamera's enum; any other key reads the attribute of its name.
class UsdImagingCameraAdapter : public UsdImagingSprimAdapter {
public:
    UsdImagingCameraAdapter();
    VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                VtIntArray* outIndices) const override;
};

// A material's networks are built from the shaders behind its terminals
// for the render delegate's contexts; any edit of it or of a shader under
// it changes the whole resource.
class UsdImagingMaterialAdapter : public UsdImagingSprimAdapter {
public:
    UsdImagingMaterialAdapter();
    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override;
    VtValue GetMaterialResource(const UsdPrim& prim, const SdfPath& cachePath, UsdTimeCode time) const override;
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

// The Hydra interpolation a USD interpolation token names; `fallback` for
// any other token (an unauthored one among them).
HdInterpolation UsdImaging_InterpolationOf(const TfToken& interpolation, HdInterpolation fallback);

// The Hydra role of an attribute's values, from its type's role.
TfToken UsdImaging_RoleOf(const UsdAttribute& attribute);

// The Hydra types of the UsdLux lights.
const std::array<TfToken, 6>& UsdImaging_LightTypes();

// The adapter of an implicit surface type (Sphere, Cube, Cylinder, Cone,
// Capsule, Plane), which images it as a mesh of its sizes; null for other types.
UsdImagingPrimAdapterSharedPtr UsdImaging_NewImplicitSurfaceAdapter(const TfToken& usdTypeName);

// The built-in adapter for a USD prim type, or null.
UsdImagingPrimAdapterSharedPtr UsdImaging_NewBuiltInAdapter(const TfToken& usdTypeName);

PXR_NAMESPACE_CLOSE_SCOPE
