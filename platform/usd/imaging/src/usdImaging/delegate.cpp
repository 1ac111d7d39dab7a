#include "pxr/usdImaging/usdImaging/delegate.h"

#include "adapters.h"
#include "plugins.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"

PXR_NAMESPACE_OPEN_SCOPE

namespace {

template <class T>
T AttributeValue(const UsdPrim& prim, const char* name, UsdTimeCode time) {
    T value{};
    if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid()) attr.Get(&value, time);
    return value;
}

}  // namespace

UsdImagingDelegate::UsdImagingDelegate(HdRenderIndex* parentIndex, const SdfPath& delegateID)
    : HdSceneDelegate(parentIndex, delegateID) {}

UsdImagingDelegate::~UsdImagingDelegate() { GetRenderIndex().RemoveSubtree(GetDelegateID(), this); }

SdfPath UsdImagingDelegate::ConvertCachePathToIndexPath(const SdfPath& cachePath) const {
    if (GetDelegateID().IsAbsoluteRootPath() || cachePath.IsEmpty()) return cachePath;
    return SdfPath(GetDelegateID().GetString() + cachePath.GetString());
}

SdfPath UsdImagingDelegate::ConvertIndexPathToCachePath(const SdfPath& indexPath) const {
    if (GetDelegateID().IsAbsoluteRootPath() || !indexPath.HasPrefix(GetDelegateID())) return indexPath;
    return SdfPath(indexPath.GetString().substr(GetDelegateID().GetString().size()));
}

UsdImagingPrimAdapterSharedPtr UsdImagingDelegate::GetAdapter(const TfToken& usdTypeName) {
    const auto found = _adapters.find(usdTypeName);
    if (found != _adapters.end()) return found->second;
    UsdImagingPrimAdapterSharedPtr adapter = UsdImaging_NewBuiltInAdapter(usdTypeName);
    if (!adapter) adapter = UsdImaging_NewPluginAdapter(usdTypeName);
    if (adapter) adapter->SetDelegate(this);
    return _adapters[usdTypeName] = adapter;
}

void UsdImagingDelegate::Populate(const UsdPrim& rootPrim) {
    UsdImagingIndexProxy proxy(this);
    for (const UsdPrim& prim : UsdPrimRange(rootPrim, UsdTraverseInstanceProxies())) {
        // A prim populated before keeps its Hydra prims.
        if (_records.count(prim.GetPath())) continue;
        if (const UsdImagingPrimAdapterSharedPtr adapter = GetAdapter(prim.GetTypeName()))
            adapter->Populate(prim, &proxy, nullptr);
    }
}

void UsdImagingDelegate::SetTime(UsdTimeCode time) {
    if (time == _time) return;
    _time = time;
    // Time may move anything the stage samples; every prim reads again.
    HdChangeTracker& tracker = GetRenderIndex().GetChangeTracker();
    for (const auto& [cachePath, record] : _records) {
        const SdfPath id = ConvertCachePathToIndexPath(cachePath);
        if (GetRenderIndex().HasRprim(id))
            tracker.MarkRprimDirty(id, HdChangeTracker::AllSceneDirtyBits);
        else
            tracker.MarkSprimDirty(id, HdChangeTracker::AllSceneDirtyBits);
    }
}

void UsdImagingDelegate::SetRefineLevelFallback(int level) {
    if (level < 0 || level > 8) {
        TF_CODING_ERROR("Refine level %d is outside 0 to 8", level);
        return;
    }
    _refineLevelFallback = level;
}

void UsdImagingDelegate::_Insert(const SdfPath& cachePath, const UsdPrim& prim,
                                 const UsdImagingPrimAdapterSharedPtr& adapter) {
    _records[cachePath] = Record{prim, adapter};
}

const UsdImagingDelegate::Record* UsdImagingDelegate::_Find(const SdfPath& indexPath) const {
    const auto found = _records.find(ConvertIndexPathToCachePath(indexPath));
    return found == _records.end() ? nullptr : &found->second;
}

HdMeshTopology UsdImagingDelegate::GetMeshTopology(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return {};
    HdMeshTopology topology;
    topology.scheme = AttributeValue<TfToken>(record->prim, "subdivisionScheme", _time);
    topology.orientation = AttributeValue<TfToken>(record->prim, "orientation", _time);
    topology.faceVertexCounts = AttributeValue<VtIntArray>(record->prim, "faceVertexCounts", _time);
    topology.faceVertexIndices = AttributeValue<VtIntArray>(record->prim, "faceVertexIndices", _time);
    topology.holeIndices = AttributeValue<VtIntArray>(record->prim, "holeIndices", _time);
    // The material-binding subsets of faces, each with the material bound to
    // it (or inherited from the mesh).
    for (const UsdGeomSubset& subset : UsdShadeMaterialBindingAPI(record->prim).GetMaterialBindSubsets()) {
        const TfToken elementType = AttributeValue<TfToken>(subset.GetPrim(), "elementType", _time);
        if (!elementType.IsEmpty() && elementType != UsdGeomTokens->face) continue;
        const UsdShadeMaterial material = UsdShadeMaterialBindingAPI(subset.GetPrim()).ComputeBoundMaterial();
        topology.geomSubsets.push_back({HdGeomSubset::TypeFaceSet, ConvertCachePathToIndexPath(subset.GetPath()),
                                        ConvertCachePathToIndexPath(material ? material.GetPath() : SdfPath()),
                                        AttributeValue<VtIntArray>(subset.GetPrim(), "indices", _time)});
    }
    return topology;
}

PxOsdSubdivTags UsdImagingDelegate::GetSubdivTags(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return {};
    PxOsdSubdivTags tags;
    tags.SetVertexInterpolationRule(AttributeValue<TfToken>(record->prim, "interpolateBoundary", _time));
    tags.SetFaceVaryingInterpolationRule(
        AttributeValue<TfToken>(record->prim, "faceVaryingLinearInterpolation", _time));
    tags.SetCreaseIndices(AttributeValue<VtIntArray>(record->prim, "creaseIndices", _time));
    tags.SetCreaseLengths(AttributeValue<VtIntArray>(record->prim, "creaseLengths", _time));
    tags.SetCreaseWeights(AttributeValue<VtFloatArray>(record->prim, "creaseSharpnesses", _time));
    tags.SetCornerIndices(AttributeValue<VtIntArray>(record->prim, "cornerIndices", _time));
    tags.SetCornerWeights(AttributeValue<VtFloatArray>(record->prim, "cornerSharpnesses", _time));
    return tags;
}

GfMatrix4d UsdImagingDelegate::GetTransform(const SdfPath& id) {
    const Record* record = _Find(id);
    return record ? UsdGeomImageable(record->prim).ComputeLocalToWorldTransform(_time) : GfMatrix4d(1.0);
}

bool UsdImagingDelegate::GetVisible(const SdfPath& id) {
    const Record* record = _Find(id);
    return record && UsdGeomImageable(record->prim).ComputeVisibility(_time) != "invisible";
}

bool UsdImagingDelegate::GetDoubleSided(const SdfPath& id) {
    const Record* record = _Find(id);
    return record && AttributeValue<bool>(record->prim, "doubleSided", _time);
}

TfToken UsdImagingDelegate::GetRenderTag(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return HdTokens->hidden;
    const TfToken purpose = UsdGeomImageable(record->prim).ComputePurpose();
    return purpose.IsEmpty() || purpose == "default" ? HdTokens->geometry : purpose;
}

VtValue UsdImagingDelegate::Get(const SdfPath& id, const TfToken& key) {
    const Record* record = _Find(id);
    if (!record || !record->adapter) return {};
    return record->adapter->Get(record->prim, ConvertIndexPathToCachePath(id), key, _time, nullptr);
}

SdfPath UsdImagingDelegate::GetMaterialId(const SdfPath& rprimId) {
    const Record* record = _Find(rprimId);
    if (!record || !record->adapter) return {};
    return ConvertCachePathToIndexPath(record->adapter->GetMaterialUsdPath(record->prim));
}

// Light and camera parameters are their inputs: "intensity" reads
// "inputs:intensity", a plain attribute of that name otherwise.
VtValue UsdImagingDelegate::GetLightParamValue(const SdfPath& id, const TfToken& paramName) {
    const VtValue input = Get(id, TfToken("inputs:" + paramName.GetString()));
    return input.IsEmpty() ? Get(id, paramName) : input;
}

VtValue UsdImagingDelegate::GetCameraParamValue(const SdfPath& cameraId, const TfToken& paramName) {
    if (paramName == HdCameraTokens->windowPolicy) return VtValue(_windowPolicy);
    return Get(cameraId, paramName);
}

bool UsdImagingIndexProxy::IsRprimTypeSupported(const TfToken& typeId) const {
    return _delegate->GetRenderIndex().IsRprimTypeSupported(typeId);
}
bool UsdImagingIndexProxy::IsSprimTypeSupported(const TfToken& typeId) const {
    return _delegate->GetRenderIndex().IsSprimTypeSupported(typeId);
}
bool UsdImagingIndexProxy::IsBprimTypeSupported(const TfToken& typeId) const {
    return _delegate->GetRenderIndex().IsBprimTypeSupported(typeId);
}

void UsdImagingIndexProxy::InsertRprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter) {
    _delegate->GetRenderIndex().InsertRprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter);
}

void UsdImagingIndexProxy::InsertSprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter) {
    _delegate->GetRenderIndex().InsertSprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter);
}

void UsdImagingIndexProxy::MarkRprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkRprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkSprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkSprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::RemoveRprim(const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveRprim(_delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_records.erase(cachePath);
}

void UsdImagingIndexProxy::RemoveSprim(const TfToken& primType, const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveSprim(primType, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_records.erase(cachePath);
}

PXR_NAMESPACE_CLOSE_SCOPE
