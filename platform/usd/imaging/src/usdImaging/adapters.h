// The built-in adapters: meshes, basis curves, points and volumes become
// rprims, cameras, lights and materials sprims, volume fields bprims, and
// point instancers Hydra instancers of their prototypes; transformable
// prims without a Hydra prim of their own (Xform, Scope) only pass their
// transforms down, which their descendants read from the stage.
#pragma once

#include "pxr/usdImaging/usdImaging/gprimAdapter.h"

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

// A prim that becomes one rprim of a fixed Hydra type; point-based prims
// bound to a skeleton are posed by it, as skinning does.
class UsdImagingRprimAdapter : public UsdImagingGprimAdapter {
public:
    explicit UsdImagingRprimAdapter(TfToken rprimType) : _rprimType(std::move(rprimType)) {}
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    // A skinned prim's points and normals are posed by its skeleton at `time`.
    VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                VtIntArray* outIndices) const override;
    // Skinned points and normals sample where the skeleton's animation does.
    std::vector<UsdAttribute> GetSampledAttributes(const UsdPrim& prim, const SdfPath& cachePath,
                                                   const TfToken& key) const override;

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
    // Placement samples where positions, orientations or scales do.
    std::vector<UsdAttribute> GetSampledAttributes(const UsdPrim& prim, const SdfPath& cachePath,
                                                   const TfToken& key) const override;

private:
    // The instancers whose prototypes are being populated, outermost first:
    // an instancer met again inside its own prototypes is left out.
    std::vector<SdfPath> _populating;
    // Instancers populated under the outermost one being populated.
    std::size_t _populatedNested = 0;
};

// Native instances of one prototype become one Hydra instancer, at the
// path of the first of them, whose prototypes are the prototype's prims,
// populated once: the instances share that geometry and each places it by
// its own transform. Instances bound to different materials (on the
// instance or above it) are instanced apart, each group taking its
// material for the prototype's prims that bind none of their own.
// Instances nested in a prototype are instanced the same way inside the
// outer prototype's instancer: their instancer is one of its prototypes
// and places the inner prototype relative to the outer one. An instance
// that moves shares its prototype as a still one does; one whose prototype
// holds anything time-sampled is not shared: it is imaged through its
// proxies, each of which plays. So are instances of the guide or proxy
// purpose, which their proxies inherit.
class UsdImagingNativeInstanceAdapter : public UsdImagingPrimAdapter {
public:
    // The instances one instancer places, in path order; `outer` is the
    // instancer of the prototype `within` that holds them, if any.
    struct Group {
        SdfPath prototype;
        SdfPath material;
        SdfPathVector instances;
        SdfPath outer;
        SdfPath within;
    };

    // `prim` is an instance: it joins its group's instancer, which is made
    // the first time its group is met (a moving instance as a still one);
    // nothing, and the empty path, for a guide or a prototype that moves.
    // With a context, `prim` is an instance inside the context's prototype,
    // whose instancer the group's instancer joins.
    SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                     const UsdImagingInstancerContext* instancerContext) override;
    bool ShouldCullChildren() const override { return true; }
    // An instance's transform moves its instance, its visibility shows or
    // hides it; any other change populates its group again.
    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override;
    void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                   UsdImagingIndexProxy* index) override;
    void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) override;
    // "hydra:instanceTransforms": each instance's world transform.
    VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                VtIntArray* outIndices) const override;
    HdPrimvarDescriptorVector GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                    HdInterpolation interpolation, UsdTimeCode time) const override;
    // The instances not invisible at `time`.
    VtIntArray GetInstanceIndices(const UsdPrim& instancerPrim, const SdfPath& instancerCachePath,
                                  int prototypeIndex, UsdTimeCode time) const override;
    // The instances' transforms sample at their xform ops and their ancestors'.
    std::vector<UsdAttribute> GetSampledAttributes(const UsdPrim& prim, const SdfPath& cachePath,
                                                   const TfToken& key) const override;

    // The groups by their instancers' cache paths.
    const std::map<SdfPath, Group>& Groups() const { return _groups; }

private:
    const Group* _Find(const SdfPath& cachePath) const;
    // Whether nothing in the prototype is time-sampled; found once per prototype.
    bool _HoldsStill(const UsdPrim& prototype);
    // Populates the prims of `prototype` under its instancer at `cachePath`;
    // instances nested in it join instancers of their own.
    void _PopulatePrototype(const SdfPath& cachePath, const UsdPrim& prototype, const SdfPath& material,
                            UsdImagingIndexProxy* index);

    std::map<SdfPath, Group> _groups;
    // The instancer of each outer instancer, prototype and material.
    std::map<std::tuple<SdfPath, SdfPath, SdfPath>, SdfPath> _groupsByKind;
    // How many prototypes are being populated, one inside the other.
    std::size_t _nesting = 0;
    std::map<SdfPath, bool> _stillPrototypes;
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
// it changes the whole resource. The materials' networks together hold at
// most 16 nodes for each distinct node they reach (at least 4,096): many
// materials reading one large graph would otherwise each copy it; past the
// bound a material is left without its networks, with one warning.
class UsdImagingMaterialAdapter : public UsdImagingSprimAdapter {
public:
    UsdImagingMaterialAdapter();
    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override;
    VtValue GetMaterialResource(const UsdPrim& prim, const SdfPath& cachePath, UsdTimeCode time) const override;

private:
    // Each material's latest node count, their sum and the distinct nodes.
    mutable std::mutex _networksLock;
    mutable std::map<SdfPath, std::size_t> _networkNodes;
    mutable std::set<SdfPath> _distinctNodes;
    mutable std::size_t _totalNodes = 0;
    mutable bool _warned = false;
};

// Whether instancers place the prims of an adapter: gprims, lights and
// nested point instancers; other prims of a prototype (cameras, materials)
// are not instanced.
bool UsdImaging_PlacedByInstancers(const UsdImagingPrimAdapterSharedPtr& adapter);

// The attributes a prim's transform is made of: its xform ops and its
// ancestors', up to a reset of the stack or the prim at `stop`, which is
// left out.
std::vector<UsdAttribute> UsdImaging_TransformAttributes(const UsdPrim& prim, const SdfPath& stop);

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
