// A scene delegate over a USD stage: populating walks the stage and hands
// each prim to the adapter of its type; Hydra's queries read the stage at
// the delegate's time.
#pragma once

#include "pxr/imaging/cameraUtil/conformWindow.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/usd/notice.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/timeCode.h"
#include "pxr/usdImaging/usdImaging/primAdapter.h"

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

PXR_NAMESPACE_OPEN_SCOPE

class UsdImagingIndexProxy;
class UsdImagingNativeInstanceAdapter;

class USDIMAGING_API UsdImagingDelegate : public HdSceneDelegate {
public:
    UsdImagingDelegate(HdRenderIndex* parentIndex, const SdfPath& delegateID);
    ~UsdImagingDelegate() override;

    // Populates from `rootPrim` and every descendant the default predicate
    // reaches; prims populated before are skipped. Native instances of one
    // prototype share one Hydra instancer of the prototype's prims.
    void Populate(const UsdPrim& rootPrim);
    // Applies the stage's edits since the last call: under the populated
    // roots, prims that came, went or changed type are populated again or
    // removed, and each changed property marks the Hydra prims of its prim
    // (of its descendants too for transforms, visibility and purpose, and
    // the material or light filter above a shader) dirty with the bits its
    // adapter gives; all bits populate it again.
    void ApplyPendingUpdates();
    void SetTime(UsdTimeCode time);
    // How many of the populated prims read again when the time moves.
    std::size_t TimeVaryingPrimCount();
    UsdTimeCode GetTime() const { return _time; }

    // The refinement level of prims given none of their own (0 to 8); a
    // change marks the display style of those prims dirty.
    void SetRefineLevelFallback(int level);
    int GetRefineLevelFallback() const { return _refineLevelFallback; }
    // The refinement level of the prim at `usdPath` (its instanced copies
    // too), in place of the fallback; a change marks its display style dirty.
    void SetRefineLevel(const SdfPath& usdPath, int level);
    void ClearRefineLevel(const SdfPath& usdPath);
    // How cameras fit their window to the image; cameras answer it as their
    // "windowPolicy" parameter.
    void SetWindowPolicy(CameraUtilConformWindowPolicy policy) { _windowPolicy = policy; }
    CameraUtilConformWindowPolicy GetWindowPolicy() const { return _windowPolicy; }
    // The camera whose shutter gives the times prims are sampled at; empty
    // samples at the delegate's time alone.
    void SetCameraForSampling(const SdfPath& id) { _cameraForSampling = id; }
    const SdfPath& GetCameraForSampling() const { return _cameraForSampling; }

    SdfPath ConvertCachePathToIndexPath(const SdfPath& cachePath) const;
    SdfPath ConvertIndexPathToCachePath(const SdfPath& indexPath) const;

    HdMeshTopology GetMeshTopology(const SdfPath& id) override;
    PxOsdSubdivTags GetSubdivTags(const SdfPath& id) override;
    // The prim's refinement level; nothing else of the style is authored.
    HdDisplayStyle GetDisplayStyle(const SdfPath& id) override;
    HdBasisCurvesTopology GetBasisCurvesTopology(const SdfPath& id) override;
    // A prototype of an instancer answers its transform relative to the
    // prototype root's parent, so the instances place it; any other prim
    // its world transform.
    GfMatrix4d GetTransform(const SdfPath& id) override;
    bool GetVisible(const SdfPath& id) override;
    bool GetDoubleSided(const SdfPath& id) override;
    TfToken GetRenderTag(const SdfPath& id) override;
    // The light-linking categories of a prim: the light-link and shadow-link
    // collections of the populated lights that hold it, each named by its
    // collection path ("/Key.collection:lightLink"). A collection that holds
    // everything names no category.
    VtArray<TfToken> GetCategories(const SdfPath& id) override;
    // Primvars come flattened through their indices; GetIndexedPrimvar
    // gives the values and the indices apart.
    VtValue Get(const SdfPath& id, const TfToken& key) override;
    VtValue GetIndexedPrimvar(const SdfPath& id, const TfToken& key, VtIntArray* outIndices) override;
    HdPrimvarDescriptorVector GetPrimvarDescriptors(const SdfPath& id, HdInterpolation interpolation) override;
    HdVolumeFieldDescriptorVector GetVolumeFieldDescriptors(const SdfPath& volumeId) override;
    SdfPath GetMaterialId(const SdfPath& rprimId) override;
    VtValue GetMaterialResource(const SdfPath& materialId) override;
    // A light's "filters" are the targets of its "light:filters"; its
    // "lightLink" and "shadowLink" the categories of those collections,
    // empty when a collection holds everything.
    VtValue GetLightParamValue(const SdfPath& id, const TfToken& paramName) override;
    VtValue GetCameraParamValue(const SdfPath& cameraId, const TfToken& paramName) override;

    // Sampling covers the shutter of the camera for sampling around the
    // delegate's time ("shutter:open" to "shutter:close"): both ends and
    // every time sample authored between them, times relative to the
    // delegate's time; without that camera, one sample at 0.
    std::size_t SampleTransform(const SdfPath& id, std::size_t maxSampleCount, float* sampleTimes,
                                GfMatrix4d* sampleValues) override;
    std::size_t SampleInstancerTransform(const SdfPath& instancerId, std::size_t maxSampleCount, float* sampleTimes,
                                         GfMatrix4d* sampleValues) override;
    std::size_t SamplePrimvar(const SdfPath& id, const TfToken& key, std::size_t maxSampleCount, float* sampleTimes,
                              VtValue* sampleValues) override;
    using HdSceneDelegate::SampleInstancerTransform;
    using HdSceneDelegate::SamplePrimvar;
    using HdSceneDelegate::SampleTransform;

    SdfPath GetInstancerId(const SdfPath& primId) override;
    // The prims populated as the instancer's prototypes, in path order.
    SdfPathVector GetInstancerPrototypes(const SdfPath& instancerId) override;
    VtIntArray GetInstanceIndices(const SdfPath& instancerId, const SdfPath& prototypeId) override;
    GfMatrix4d GetInstancerTransform(const SdfPath& instancerId) override;

    // What the render delegate reads of shading networks, for the adapters.
    TfTokenVector GetMaterialRenderContexts();
    TfTokenVector GetShaderSourceTypes();

    // Adapters for prims of the type, shared by all of them; null when no
    // adapter serves the type. Safe to call while rprims sync.
    UsdImagingPrimAdapterSharedPtr GetAdapter(const TfToken& usdTypeName);

private:
    friend class UsdImagingIndexProxy;

    enum class _Kind { Rprim, Sprim, Bprim, Instancer };
    struct Record {
        UsdPrim prim;
        UsdImagingPrimAdapterSharedPtr adapter;
        _Kind kind = _Kind::Rprim;
        // For a prototype of an instancer: the instancer's cache path, the
        // prototype's position among the instancer's, its root prim, whether
        // the instances stand in for the root's own transform, and the
        // material of the prims that bind none of their own.
        SdfPath instancer;
        int prototypeIndex = -1;
        UsdPrim prototypeRoot;
        bool instancesPlaceRoot = false;
        SdfPath instancerMaterial;
    };
    const Record* _Find(const SdfPath& indexPath) const;
    void _Insert(const SdfPath& cachePath, const UsdPrim& prim, const UsdImagingPrimAdapterSharedPtr& adapter,
                 _Kind kind, const UsdImagingInstancerContext* instancerContext = nullptr);
    void _Erase(const SdfPath& cachePath);
    GfMatrix4d _ComputeTransform(const Record& record, UsdTimeCode time) const;
    // The offsets from the delegate's time to sample at, for values that
    // the attributes decide.
    std::vector<double> _SampleOffsets(const std::vector<UsdAttribute>& attributes) const;
    // The attributes a record's transform is made of: its xform ops and its
    // ancestors', up to a reset of the stack or the prim its instances place.
    std::vector<UsdAttribute> _TransformAttributes(const Record& record) const;
    // Marks the prims an instancer places, as Hydra syncs an instancer
    // through them.
    void _MarkPrototypesDirty(const SdfPath& instancerCachePath, UsdImagingIndexProxy& proxy);
    // What of the record reads again when the time moves: nothing for a
    // prim whose values and transform hold still, the transform alone for a
    // mesh that only its ancestors move.
    HdDirtyBits _TimeVaryingBits(const SdfPath& cachePath, const Record& record) const;
    // The same, found once until the records or the stage change.
    HdDirtyBits _KnownTimeVaryingBits(const SdfPath& cachePath, const Record& record);
    std::size_t _SampleRecordTransform(const Record* record, std::size_t maxSampleCount, float* sampleTimes,
                                       GfMatrix4d* sampleValues) const;

    void _OnUsdObjectsChanged(const UsdNotice::ObjectsChanged& notice, const UsdStageWeakPtr& sender);
    void _Resync(const SdfPath& path, UsdImagingIndexProxy& proxy);
    void _MarkPropertyChanged(const SdfPath& propertyPath, UsdImagingIndexProxy& proxy);
    // Marks the record's prims, and an instancer's prototypes with it.
    void _MarkDirty(const SdfPath& cachePath, const Record& record, HdDirtyBits bits, UsdImagingIndexProxy& proxy);
    // The prim path of the outermost instancer above a prototype's record;
    // the record's own prim path when it is no prototype.
    SdfPath _OutermostPrimPath(const Record& record) const;
    int _RefineLevel(const SdfPath& usdPath) const;
    // Marks the display style of the rprims of USD prims `affects` accepts.
    template <class Affects>
    void _MarkDisplayStyleDirty(Affects affects);

    UsdTimeCode _time{0.0};
    int _refineLevelFallback = 0;
    std::map<SdfPath, int> _refineLevels;
    CameraUtilConformWindowPolicy _windowPolicy = CameraUtilFit;
    SdfPath _cameraForSampling;
    std::map<SdfPath, Record> _records;
    // The records' time-varying bits, found when the time first moves after
    // the records or the stage changed.
    std::map<SdfPath, HdDirtyBits> _timeVarying;
    // The records of sprims (lights, cameras, materials): the few that
    // light linking looks through for each rprim.
    std::set<SdfPath> _sprims;
    // The stage the delegate listens to, the roots it populated, and the
    // edits not yet applied.
    UsdStageRefPtr _stage;
    TfNotice::Key _objectsChanged;
    std::vector<SdfPath> _populatedRoots;
    std::mutex _pendingLock;
    SdfPathVector _pendingResyncs;
    SdfPathVector _pendingChanges;
    std::shared_ptr<UsdImagingNativeInstanceAdapter> _nativeInstances;
    std::mutex _adaptersLock;
    std::unordered_map<TfToken, UsdImagingPrimAdapterSharedPtr, TfToken::HashFunctor> _adapters;
};

PXR_NAMESPACE_CLOSE_SCOPE
