// How one kind of USD prim reaches a render index: an adapter inserts the
// Hydra prims for a USD prim and answers for them. One adapter serves all
// prims of its type and keeps no per-prim state.
#pragma once

#include "pxr/base/tf/type.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/types.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/timeCode.h"

#include <memory>
#include <vector>

#define USDIMAGING_API PXR_API

PXR_NAMESPACE_OPEN_SCOPE

class UsdImagingDelegate;
class UsdImagingIndexProxy;

// Where a prim sits when it is reached through an instancer: the
// instancer's cache path, the prim's name under it, and which of the
// instancer's prototypes (by position, rooted at `prototypeRoot`) it belongs
// to. A point instancer's instances apply above the root, which keeps its
// own transform; a native instance's transform stands in for the root's
// (`instancesPlaceRoot`), as the instance prim composes the root's opinions.
struct UsdImagingInstancerContext {
    SdfPath instancerCachePath;
    TfToken childName;
    SdfPath instancerMaterialUsdPath;
    int prototypeIndex = -1;
    UsdPrim prototypeRoot;
    bool instancesPlaceRoot = false;
};

class USDIMAGING_API UsdImagingPrimAdapter : public std::enable_shared_from_this<UsdImagingPrimAdapter> {
public:
    virtual ~UsdImagingPrimAdapter();

    // Inserts the prim's Hydra prims and answers the cache path of the main
    // one, or the empty path when nothing was inserted.
    virtual SdfPath Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                             const UsdImagingInstancerContext* instancerContext = nullptr) = 0;
    virtual void TrackVariability(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits* timeVaryingBits,
                                  const UsdImagingInstancerContext* instancerContext = nullptr) const;
    virtual void UpdateForTime(const UsdPrim& prim, const SdfPath& cachePath, UsdTimeCode time,
                               HdDirtyBits requestedBits,
                               const UsdImagingInstancerContext* instancerContext = nullptr) const;
    // The dirty bits a change of the named property causes; all by default.
    virtual HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                              const TfToken& propertyName);
    virtual void MarkDirty(const UsdPrim& prim, const SdfPath& cachePath, HdDirtyBits dirty,
                           UsdImagingIndexProxy* index) = 0;
    // A value of the prim by key: the attribute of that name, else the
    // primvar of that name, at `time`.
    virtual VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                        VtIntArray* outIndices) const;
    virtual void _RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) = 0;
    // The mesh topology of an rprim (an HdMeshTopology, subsets left to the
    // delegate): the prim's own topology attributes by default.
    virtual VtValue GetTopology(const UsdPrim& prim, const SdfPath& cachePath, UsdTimeCode time) const;

    // True when the prim's descendants are this adapter's to populate (an
    // instancer's prototypes), so the delegate's walk skips them.
    virtual bool ShouldCullChildren() const { return false; }
    // The primvars of one interpolation the prim holds at `time`; none by default.
    virtual HdPrimvarDescriptorVector GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                            HdInterpolation interpolation, UsdTimeCode time) const;
    // The fields a volume reads; none by default.
    virtual HdVolumeFieldDescriptorVector GetVolumeFieldDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                                    UsdTimeCode time) const;
    // The shading networks of a material prim (an HdMaterialNetworkMap);
    // empty by default.
    virtual VtValue GetMaterialResource(const UsdPrim& prim, const SdfPath& cachePath, UsdTimeCode time) const;
    // The instances of an instancer's prototype `prototypeIndex` shown at
    // `time`; none by default.
    virtual VtIntArray GetInstanceIndices(const UsdPrim& instancerPrim, const SdfPath& instancerCachePath,
                                          int prototypeIndex, UsdTimeCode time) const;
    // The attributes whose time samples decide when the value `key` is
    // sampled: the attribute of that name and the primvar of that name by
    // default.
    virtual std::vector<UsdAttribute> GetSampledAttributes(const UsdPrim& prim, const SdfPath& cachePath,
                                                           const TfToken& key) const;

    // The material bound to the prim for all purposes, or the empty path.
    SdfPath GetMaterialUsdPath(const UsdPrim& prim) const;

    void SetDelegate(UsdImagingDelegate* delegate) { _delegate = delegate; }

protected:
    UsdImagingDelegate* _GetDelegate() const { return _delegate; }

private:
    UsdImagingDelegate* _delegate = nullptr;
};
using UsdImagingPrimAdapterSharedPtr = std::shared_ptr<UsdImagingPrimAdapter>;

class USDIMAGING_API UsdImagingPrimAdapterFactoryBase : public TfType::FactoryBase {
public:
    virtual UsdImagingPrimAdapterSharedPtr New() const = 0;
};

template <class T>
class UsdImagingPrimAdapterFactory : public UsdImagingPrimAdapterFactoryBase {
public:
    UsdImagingPrimAdapterSharedPtr New() const override { return std::make_shared<T>(); }
};

PXR_NAMESPACE_CLOSE_SCOPE
