/*
 * Images volumes as rprims and their fields as bprims. A volume lists its fields by name, type and
 * path, and since a field is inserted under its own scene path, that path leads Hydra to the
 * matching bprim.
 */
#include "adapters.h"

#include "pxr/imaging/hd/field.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdVol/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"
#include "pxr/usdImaging/usdVolImaging/tokens.h"

PXR_NAMESPACE_OPEN_SCOPE

const UsdVolImagingTokensType* UsdVolImaging_TokenAccess::operator->() const {
    static const UsdVolImagingTokensType tokens{TfToken("openvdbAsset"), TfToken("field3dAsset")};
    return &tokens;
}

UsdImagingVolumeAdapter::UsdImagingVolumeAdapter() : UsdImagingRprimAdapter(HdPrimTypeTokens->volume) {}

HdVolumeFieldDescriptorVector UsdImagingVolumeAdapter::GetVolumeFieldDescriptors(const UsdPrim& prim, const SdfPath&,
                                                                                 UsdTimeCode) const {
    HdVolumeFieldDescriptorVector fields;
    UsdImagingDelegate* const delegate = _GetDelegate();
    if (!delegate) return fields;
    // A field relationship may point at nothing, or at a prim of another kind; such entries are
    // skipped and the volume keeps its remaining fields.
    for (const auto& [name, path] : UsdVolVolume(prim).GetFieldPaths()) {
        const UsdPrim field = prim.GetStage()->GetPrimAtPath(path);
        if (!field) continue;
        // Only prims a field adapter serves are fields Hydra can read.
        const auto adapter = std::dynamic_pointer_cast<UsdImagingFieldAdapter>(delegate->GetAdapter(field.GetTypeName()));
        // The type comes from the field's own adapter, the same kind of adapter that inserts the
        // bprim.
        if (adapter) fields.push_back({name, adapter->GetPrimTypeToken(), path});
    }
    return fields;
}

// The bits are those of HdField, as a bprim defines its own set; whatever is not a transform
// counts as a parameter.
HdDirtyBits UsdImagingFieldAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&, const TfToken& propertyName) {
    return UsdGeomXformable::IsTransformationAffectedByAttrNamed(propertyName) ? HdField::DirtyTransform
                                                                               : HdField::DirtyParams;
}

// The instancer context is ignored: a field stands once at its own path. An empty return means the
// index does not support this bprim type and nothing was inserted.
SdfPath UsdImagingFieldAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                         const UsdImagingInstancerContext*) {
    if (!index->IsBprimTypeSupported(_bprimType)) return {};
    index->InsertBprim(_bprimType, prim.GetPath(), prim, shared_from_this());
    return prim.GetPath();
}

void UsdImagingFieldAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                       UsdImagingIndexProxy* index) {
    index->MarkBprimDirty(cachePath, dirty);
}

void UsdImagingFieldAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    // Removal needs the same type that the insertion used.
    index->RemoveBprim(_bprimType, cachePath);
}

PXR_NAMESPACE_CLOSE_SCOPE
