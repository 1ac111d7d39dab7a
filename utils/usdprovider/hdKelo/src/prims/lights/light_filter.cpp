/*
 * Hands a change of a light filter on to the exporter, which is asked to mark the filter's lights
 * with DirtyParams; the filter exports nothing itself and is clean after every sync.
 */
#include "hdKelo/lights/light_filter.h"

#include "hdKelo/exporter/exporter.h"

#include "pxr/imaging/hd/light.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sceneDelegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

HdKeloLightFilter::HdKeloLightFilter(const TfToken& typeToken, const SdfPath& id) : HdSprim(id), typeToken(typeToken) {}

void HdKeloLightFilter::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) {
    if (auto* exporter = static_cast<HdKeloExporter*>(renderParam); exporter && delegate)
        exporter->markFilterLightsDirty(GetId(), delegate->GetRenderIndex().GetChangeTracker(), HdLight::DirtyParams);
    if (dirtyBits) *dirtyBits = HdChangeTracker::Clean;
}
