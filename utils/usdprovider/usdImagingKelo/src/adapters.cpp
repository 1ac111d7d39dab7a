/*
 * Turns stage prims into Hydra prims and passes later edits on to them. Populate first asks the
 * index whether the render delegate supports a given type, and an empty path means that nothing
 * was added. After an edit, ProcessPropertyChange maps the property name to dirty bits and
 * MarkDirty hands such bits to the sprim unchanged. The filter's shading network is not stored but
 * built anew on each Get.
 */
#include "adapters.h"

#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"
#include "pxr/usdImaging/usdImaging/materialParamUtils.h"
#include "tokens.h"

PXR_NAMESPACE_OPEN_SCOPE

SdfPath UsdImagingKeloShapeAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                             const UsdImagingInstancerContext* instancerContext) {
    if (!index->IsRprimTypeSupported(_rprimType)) return {};
    return _AddRprim(_rprimType, prim, index, GetMaterialUsdPath(prim), instancerContext);
}

// The instancer context is ignored: the light goes in under the prim's own stage path, and that
// same path is returned.
SdfPath UsdImagingKeloLightAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                             const UsdImagingInstancerContext*) {
    if (!index->IsSprimTypeSupported(_sprimType)) return {};
    index->InsertSprim(_sprimType, prim.GetPath(), prim);
    return prim.GetPath();
}

HdDirtyBits UsdImagingKeloLightAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&,
                                                              const TfToken& propertyName) {
    return UsdGeomXformable::IsTransformationAffectedByAttrNamed(propertyName) ? 1 : 2;
}

void UsdImagingKeloLightAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                           UsdImagingIndexProxy* index) {
    index->MarkSprimDirty(cachePath, dirty);
}

void UsdImagingKeloLightAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    index->RemoveSprim(_sprimType, cachePath);
}

SdfPath UsdImagingKeloTextureLightFilterAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                                          const UsdImagingInstancerContext*) {
    // The gate is an rprim type although an sprim is inserted, so a delegate that lists only the
    // light-filter sprim type gets no filter.
    if (!index->IsRprimTypeSupported(keloImagingTokens().KeloUsd)) return {};
    index->InsertSprim(HdPrimTypeTokens->lightFilter, prim.GetPath(), prim, shared_from_this());
    return prim.GetPath();
}

void UsdImagingKeloTextureLightFilterAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath,
                                                        HdDirtyBits dirty, UsdImagingIndexProxy* index) {
    index->MarkSprimDirty(cachePath, dirty);
}

VtValue UsdImagingKeloTextureLightFilterAdapter::Get(const UsdPrim& prim, const SdfPath&, const TfToken& key,
                                                     UsdTimeCode time, VtIntArray*) const {
    if (key != keloImagingTokens().kelo_lightfilter_as_shader) return {};
    UsdImagingDelegate* const delegate = _GetDelegate();
    HdMaterialNetworkMap networks;
    // The walk starts at the filter prim itself and gathers the nodes connected to it, with
    // parameter values read at the given time. Without a delegate, the source types and render
    // contexts are passed as empty lists.
    UsdImagingBuildHdMaterialNetworkFromTerminal(prim, HdMaterialTerminalTokens->lightFilter,
                                                 delegate ? delegate->GetShaderSourceTypes() : TfTokenVector(),
                                                 delegate ? delegate->GetMaterialRenderContexts() : TfTokenVector(),
                                                 &networks, time);
    return VtValue(networks);
}

void UsdImagingKeloTextureLightFilterAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    // This token and the HdPrimTypeTokens one used in Populate have the same text, so they compare
    // equal and name the same sprim type.
    index->RemoveSprim(HdMaterialTerminalTokens->lightFilter, cachePath);
}

PXR_NAMESPACE_CLOSE_SCOPE
