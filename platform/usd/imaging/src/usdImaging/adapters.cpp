#include "adapters.h"

#include "pxr/base/vt/types.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"

#include <functional>
#include <string_view>

PXR_NAMESPACE_OPEN_SCOPE

UsdImagingPrimAdapter::~UsdImagingPrimAdapter() = default;

void UsdImagingPrimAdapter::TrackVariability(const UsdPrim&, const SdfPath&, HdDirtyBits*,
                                             const UsdImagingInstancerContext*) const {}

void UsdImagingPrimAdapter::UpdateForTime(const UsdPrim&, const SdfPath&, UsdTimeCode, HdDirtyBits,
                                          const UsdImagingInstancerContext*) const {}

HdDirtyBits UsdImagingPrimAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&, const TfToken&) {
    return HdChangeTracker::AllDirty;
}

VtValue UsdImagingPrimAdapter::Get(const UsdPrim& prim, const SdfPath&, const TfToken& key, UsdTimeCode time,
                                   VtIntArray* outIndices) const {
    if (outIndices) *outIndices = VtIntArray();
    VtValue value;
    for (const std::string& name : {key.GetString(), "primvars:" + key.GetString()})
        if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid() && attr.Get(&value, time))
            return value;
    return {};
}

SdfPath UsdImagingPrimAdapter::GetMaterialUsdPath(const UsdPrim& prim) const {
    const UsdShadeMaterial material = UsdShadeMaterialBindingAPI(prim).ComputeBoundMaterial();
    return material ? material.GetPath() : SdfPath();
}

void UsdImagingGprimAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                       UsdImagingIndexProxy* index) {
    index->MarkRprimDirty(cachePath, dirty);
}

void UsdImagingGprimAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    index->RemoveRprim(cachePath);
}

SdfPath UsdImagingGprimAdapter::_AddRprim(const TfToken& rprimType, const UsdPrim& usdPrim,
                                          UsdImagingIndexProxy* index, const SdfPath&,
                                          const UsdImagingInstancerContext* instancerContext) {
    const SdfPath cachePath = instancerContext && !instancerContext->instancerCachePath.IsEmpty()
                                  ? instancerContext->instancerCachePath.AppendChild(instancerContext->childName)
                                  : usdPrim.GetPath();
    index->InsertRprim(rprimType, cachePath, usdPrim, shared_from_this());
    return cachePath;
}

SdfPath UsdImagingMeshAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                        const UsdImagingInstancerContext* instancerContext) {
    if (!index->IsRprimTypeSupported(HdPrimTypeTokens->mesh)) return {};
    return _AddRprim(HdPrimTypeTokens->mesh, prim, index, GetMaterialUsdPath(prim), instancerContext);
}

SdfPath UsdImagingSprimAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                         const UsdImagingInstancerContext*) {
    if (!index->IsSprimTypeSupported(_hydraType)) return {};
    index->InsertSprim(_hydraType, prim.GetPath(), prim, shared_from_this());
    return prim.GetPath();
}

void UsdImagingSprimAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                       UsdImagingIndexProxy* index) {
    index->MarkSprimDirty(cachePath, dirty);
}

void UsdImagingSprimAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    index->RemoveSprim(_hydraType, cachePath);
}

UsdImagingPrimAdapterSharedPtr UsdImaging_NewBuiltInAdapter(const TfToken& usdTypeName) {
    const auto sprim = [](const TfToken& type) { return std::make_shared<UsdImagingSprimAdapter>(type); };
    const std::string_view name = usdTypeName.GetString();
    if (name == "Mesh") return std::make_shared<UsdImagingMeshAdapter>();
    if (name == "Xform" || name == "Scope") return std::make_shared<UsdImagingTransformOnlyAdapter>();
    if (name == "Camera") return sprim(HdPrimTypeTokens->camera);
    if (name == "Material") return sprim(HdPrimTypeTokens->material);
    // UsdLux lights map to the Hydra type of the same name, first letter
    // lowered: RectLight is rectLight.
    for (const TfToken& light :
         {HdPrimTypeTokens->cylinderLight, HdPrimTypeTokens->diskLight, HdPrimTypeTokens->distantLight,
          HdPrimTypeTokens->domeLight, HdPrimTypeTokens->rectLight, HdPrimTypeTokens->sphereLight}) {
        const std::string& text = light.GetString();
        if (name.size() == text.size() && name.substr(1) == std::string_view(text).substr(1) &&
            name[0] == char(text[0] - 'a' + 'A'))
            return sprim(light);
    }
    return nullptr;
}

PXR_NAMESPACE_CLOSE_SCOPE
