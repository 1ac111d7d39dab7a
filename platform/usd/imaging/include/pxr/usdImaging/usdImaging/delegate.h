// A scene delegate over a USD stage: populating walks the stage and hands
// each prim to the adapter of its type; Hydra's queries read the stage at
// the delegate's time.
#pragma once

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/timeCode.h"
#include "pxr/usdImaging/usdImaging/primAdapter.h"

#include <map>
#include <unordered_map>

PXR_NAMESPACE_OPEN_SCOPE

class UsdImagingIndexProxy;

class USDIMAGING_API UsdImagingDelegate : public HdSceneDelegate {
public:
    UsdImagingDelegate(HdRenderIndex* parentIndex, const SdfPath& delegateID);
    ~UsdImagingDelegate() override;

    // Populates from `rootPrim` and every descendant the default predicate
    // reaches, instance proxies included.
    void Populate(const UsdPrim& rootPrim);
    void SetTime(UsdTimeCode time);
    UsdTimeCode GetTime() const { return _time; }

    SdfPath ConvertCachePathToIndexPath(const SdfPath& cachePath) const;
    SdfPath ConvertIndexPathToCachePath(const SdfPath& indexPath) const;

    HdMeshTopology GetMeshTopology(const SdfPath& id) override;
    GfMatrix4d GetTransform(const SdfPath& id) override;
    bool GetVisible(const SdfPath& id) override;
    bool GetDoubleSided(const SdfPath& id) override;
    TfToken GetRenderTag(const SdfPath& id) override;
    VtValue Get(const SdfPath& id, const TfToken& key) override;
    SdfPath GetMaterialId(const SdfPath& rprimId) override;
    VtValue GetLightParamValue(const SdfPath& id, const TfToken& paramName) override;
    VtValue GetCameraParamValue(const SdfPath& cameraId, const TfToken& paramName) override;

    // Adapters for prims of the type, shared by all of them; null when no
    // adapter serves the type.
    UsdImagingPrimAdapterSharedPtr GetAdapter(const TfToken& usdTypeName);

private:
    friend class UsdImagingIndexProxy;

    struct Record {
        UsdPrim prim;
        UsdImagingPrimAdapterSharedPtr adapter;
    };
    const Record* _Find(const SdfPath& indexPath) const;
    void _Insert(const SdfPath& cachePath, const UsdPrim& prim, const UsdImagingPrimAdapterSharedPtr& adapter);

    UsdTimeCode _time{0.0};
    std::map<SdfPath, Record> _records;
    std::unordered_map<TfToken, UsdImagingPrimAdapterSharedPtr, TfToken::HashFunctor> _adapters;
};

PXR_NAMESPACE_CLOSE_SCOPE
