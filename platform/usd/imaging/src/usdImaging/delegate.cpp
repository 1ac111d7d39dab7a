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
    const std::lock_guard hold(_adaptersLock);
    const auto found = _adapters.find(usdTypeName);
    if (found != _adapters.end()) return found->second;
    UsdImagingPrimAdapterSharedPtr adapter = UsdImaging_NewBuiltInAdapter(usdTypeName);
    if (!adapter) adapter = UsdImaging_NewPluginAdapter(usdTypeName);
    if (adapter) adapter->SetDelegate(this);
    return _adapters[usdTypeName] = adapter;
}

void UsdImagingDelegate::Populate(const UsdPrim& rootPrim) {
    UsdImagingIndexProxy proxy(this);
    const UsdPrimRange range(rootPrim, UsdTraverseInstanceProxies());
    for (auto it = range.begin(); it != range.end(); ++it) {
        const UsdImagingPrimAdapterSharedPtr adapter = GetAdapter(it->GetTypeName());
        if (adapter && adapter->ShouldCullChildren()) it.PruneChildren();
        // A prim populated before keeps its Hydra prims.
        if (adapter && !_records.count(it->GetPath())) adapter->Populate(*it, &proxy, nullptr);
    }
}

void UsdImagingDelegate::SetTime(UsdTimeCode time) {
    if (time == _time) return;
    _time = time;
    // Time may move anything the stage samples; every prim reads again.
    HdChangeTracker& tracker = GetRenderIndex().GetChangeTracker();
    for (const auto& [cachePath, record] : _records) {
        const SdfPath id = ConvertCachePathToIndexPath(cachePath);
        switch (record.kind) {
        case _Kind::Rprim: tracker.MarkRprimDirty(id, HdChangeTracker::AllSceneDirtyBits); break;
        case _Kind::Sprim: tracker.MarkSprimDirty(id, HdChangeTracker::AllSceneDirtyBits); break;
        case _Kind::Bprim: tracker.MarkBprimDirty(id, HdChangeTracker::AllSceneDirtyBits); break;
        case _Kind::Instancer: tracker.MarkInstancerDirty(id, HdChangeTracker::AllSceneDirtyBits); break;
        }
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
                                 const UsdImagingPrimAdapterSharedPtr& adapter, _Kind kind,
                                 const UsdImagingInstancerContext* instancerContext) {
    Record record{prim, adapter, kind, SdfPath(), -1, UsdPrim()};
    if (instancerContext && !instancerContext->instancerCachePath.IsEmpty()) {
        record.instancer = instancerContext->instancerCachePath;
        record.prototypeIndex = instancerContext->prototypeIndex;
        record.prototypeRoot = instancerContext->prototypeRoot;
    }
    _records[cachePath] = std::move(record);
}

GfMatrix4d UsdImagingDelegate::_ComputeTransform(const Record& record) const {
    const GfMatrix4d world = UsdGeomImageable(record.prim).ComputeLocalToWorldTransform(_time);
    if (!record.prototypeRoot) return world;
    return world * UsdGeomImageable(record.prototypeRoot).ComputeParentToWorldTransform(_time).GetInverse();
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

HdBasisCurvesTopology UsdImagingDelegate::GetBasisCurvesTopology(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return {};
    return HdBasisCurvesTopology(AttributeValue<TfToken>(record->prim, "type", _time),
                                 AttributeValue<TfToken>(record->prim, "basis", _time),
                                 AttributeValue<TfToken>(record->prim, "wrap", _time),
                                 AttributeValue<VtIntArray>(record->prim, "curveVertexCounts", _time), VtIntArray());
}

GfMatrix4d UsdImagingDelegate::GetTransform(const SdfPath& id) {
    const Record* record = _Find(id);
    return record ? _ComputeTransform(*record) : GfMatrix4d(1.0);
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

VtValue UsdImagingDelegate::GetIndexedPrimvar(const SdfPath& id, const TfToken& key, VtIntArray* outIndices) {
    VtIntArray indices;
    const Record* record = _Find(id);
    const VtValue value = record && record->adapter ? record->adapter->Get(record->prim, ConvertIndexPathToCachePath(id),
                                                                           key, _time, &indices)
                                                    : VtValue();
    if (outIndices) *outIndices = std::move(indices);
    return value;
}

HdPrimvarDescriptorVector UsdImagingDelegate::GetPrimvarDescriptors(const SdfPath& id, HdInterpolation interpolation) {
    const Record* record = _Find(id);
    if (!record || !record->adapter) return {};
    return record->adapter->GetPrimvarDescriptors(record->prim, ConvertIndexPathToCachePath(id), interpolation, _time);
}

HdVolumeFieldDescriptorVector UsdImagingDelegate::GetVolumeFieldDescriptors(const SdfPath& volumeId) {
    const Record* record = _Find(volumeId);
    if (!record || !record->adapter) return {};
    HdVolumeFieldDescriptorVector fields =
        record->adapter->GetVolumeFieldDescriptors(record->prim, ConvertIndexPathToCachePath(volumeId), _time);
    for (HdVolumeFieldDescriptor& field : fields) field.fieldId = ConvertCachePathToIndexPath(field.fieldId);
    return fields;
}

SdfPath UsdImagingDelegate::GetInstancerId(const SdfPath& primId) {
    const Record* record = _Find(primId);
    return record ? ConvertCachePathToIndexPath(record->instancer) : SdfPath();
}

SdfPathVector UsdImagingDelegate::GetInstancerPrototypes(const SdfPath& instancerId) {
    const SdfPath instancer = ConvertIndexPathToCachePath(instancerId);
    SdfPathVector prototypes;
    for (const auto& [cachePath, record] : _records)
        if (record.instancer == instancer) prototypes.push_back(ConvertCachePathToIndexPath(cachePath));
    return prototypes;
}

VtIntArray UsdImagingDelegate::GetInstanceIndices(const SdfPath& instancerId, const SdfPath& prototypeId) {
    const Record* instancer = _Find(instancerId);
    const Record* prototype = _Find(prototypeId);
    if (!instancer || !instancer->adapter || !prototype ||
        prototype->instancer != ConvertIndexPathToCachePath(instancerId))
        return {};
    return instancer->adapter->GetInstanceIndices(instancer->prim, ConvertIndexPathToCachePath(instancerId),
                                                  prototype->prototypeIndex, _time);
}

GfMatrix4d UsdImagingDelegate::GetInstancerTransform(const SdfPath& instancerId) {
    const Record* record = _Find(instancerId);
    return record && record->kind == _Kind::Instancer ? _ComputeTransform(*record) : GfMatrix4d(1.0);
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
                                       const UsdImagingPrimAdapterSharedPtr& adapter,
                                       const UsdImagingInstancerContext* instancerContext) {
    _delegate->GetRenderIndex().InsertRprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Rprim, instancerContext);
}

void UsdImagingIndexProxy::InsertSprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter) {
    _delegate->GetRenderIndex().InsertSprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Sprim);
}

void UsdImagingIndexProxy::InsertBprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter) {
    _delegate->GetRenderIndex().InsertBprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Bprim);
}

void UsdImagingIndexProxy::InsertInstancer(const SdfPath& cachePath, const UsdPrim& usdPrim,
                                           const UsdImagingPrimAdapterSharedPtr& adapter,
                                           const UsdImagingInstancerContext* instancerContext) {
    _delegate->GetRenderIndex().InsertInstancer(_delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Instancer, instancerContext);
}

void UsdImagingIndexProxy::MarkRprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkRprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkSprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkSprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkBprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkBprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkInstancerDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkInstancerDirty(
        _delegate->ConvertCachePathToIndexPath(cachePath), dirtyBits);
}

void UsdImagingIndexProxy::RemoveRprim(const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveRprim(_delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_records.erase(cachePath);
}

void UsdImagingIndexProxy::RemoveSprim(const TfToken& primType, const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveSprim(primType, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_records.erase(cachePath);
}

void UsdImagingIndexProxy::RemoveBprim(const TfToken& primType, const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveBprim(primType, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_records.erase(cachePath);
}

void UsdImagingIndexProxy::RemoveInstancer(const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveInstancer(_delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_records.erase(cachePath);
}

PXR_NAMESPACE_CLOSE_SCOPE
