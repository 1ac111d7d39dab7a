// The one class template every geometry rprim of the delegate is made of,
// over the Hydra rprim class it stands for: the prim's identity as the
// exporter sees it, its node record, the export settings of its material,
// its object properties and instancing state, and the geometry interface
// through which the exporter and the instancer reach it.
#pragma once

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/exporter/node.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/prims/primvar_sampling.h"
#include "hdKelo/sampled_transform.h"
#include "hdKelo/tokens.h"

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/sdf/path.h"

#include <cstdint>
#include <string>

// Every Hydra scene dirty bit and none of the geometry's own bits above them.
inline constexpr PXR_NS::HdDirtyBits kHdKeloGeometryInitialDirtyBits = 0x7fffff;

template <class T>
class HdKeloGeometry : public T, public HdKeloGeometryInterface, protected HdKeloMotionSampling {
public:
    // The third argument, an instancer path, is taken for the delegate's
    // calling form; the syncs read the instancer from the rprim.
    HdKeloGeometry(const PXR_NS::TfToken& primType, const PXR_NS::SdfPath& id,
                   [[maybe_unused]] const PXR_NS::SdfPath& instancerId = {})
        : T(id), HdKeloGeometryInterface(primType), id(id) {}

    HdKeloNode& getExportState() override { return exportState; }
    PXR_NS::HdRprim* getRprim() override { return this; }
    const PXR_NS::TfToken& getRenderTag() const override { return renderTag; }
    void updateVisibility(HdKeloExporterInterface& exporter) override {
        if (instancingState == 0) {
            exportState.setNodeVisible(exporter, false);
            return;
        }
        const bool visible = this->IsVisible();
        exportState.setNodeVisible(exporter, visible);
        if (visible) exportState.setNodeVisible(exporter, exporter.isRenderTagActive(renderTag));
    }
    const HdKeloObjProperties& objProperties() override { return objectProperties; }
    SampledValueMap& getPrimvars() override { return exportState.primvars; }
    void applyToonSettings(HdKeloExporterInterface& exporter) override { exportState.applyToonSettings(exporter); }

    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return kHdKeloGeometryInitialDirtyBits; }
    // The render param is the exporter; the prim's plug-ins go with it.
    void Finalize(PXR_NS::HdRenderParam* renderParam) override {
        if (renderParam) finalizeGeometry(*static_cast<HdKeloExporter*>(renderParam), false);
        T::Finalize(renderParam);
    }

    // Unregisters the prim from the exporter's registries and finalises its
    // plug-ins (the exporter deletes them whatever `deletePlugins` says).
    void finalizeGeometry(HdKeloExporter& exporter, bool deletePlugins) {
        if (exportState.geometryKind == HdKeloGeometryKind::MeshLight) {
            exporter.removeMeshLight(id);
        } else {
            exporter.removeLightLinking(id);
            exporter.removeGeometry(id);
            exporter.setEnvironmentGizmo(id, this, false);
            exporter.setToonNames(exportState.toonHandle, id.GetString(), false);
        }
        exporter.finalize(id, exportState, deletePlugins);
    }

    // The first step of every sync: identity, render tag, instancer,
    // material settings, visibility, primvars and object properties,
    // instancing, kind, transform samples and registration. May add bits to
    // `*dirtyBits`. Stops after the instancing for a prim no instance
    // places. A prim whose render tag is not rendered (a guide or proxy) is
    // hidden with its bits kept, and the answer is false: its sync exports
    // nothing.
    bool syncCommon(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, PXR_NS::HdRenderIndex& renderIndex,
                    PXR_NS::HdDirtyBits* dirtyBits) {
        using PXR_NS::HdChangeTracker;
        id = this->GetId();
        if (*dirtyBits & HdChangeTracker::DirtyRenderTag) renderTag = delegate->GetRenderTag(id);
        if (!renderTag.IsEmpty() && renderTag != PXR_NS::HdRenderTagTokens->geometry &&
            renderTag != PXR_NS::HdRenderTagTokens->render) {
            deferSync(exporter, *dirtyBits);
            return false;
        }
        pluginName = exporter.getPluginName(id);
        this->_UpdateInstancer(delegate, dirtyBits);
        instancerId = this->GetInstancerId();
        if (!instancerId.IsEmpty()) PXR_NS::HdInstancer::_SyncInstancerAndParents(renderIndex, instancerId);

        settings = exporter.getPrimExportSettings(delegate, id);
        exportState.userAttributeNames.insert(settings.userAttributeNames.begin(), settings.userAttributeNames.end());
        if (*dirtyBits & HdChangeTracker::DirtyVisibility) this->_UpdateVisibility(delegate, dirtyBits);

        const bool instancingDirty =
            HdChangeTracker::IsPrimvarDirty(*dirtyBits, id, PXR_NS::HdInstancerTokens->instanceRotations) ||
            (*dirtyBits & (HdChangeTracker::DirtyInstancer | HdChangeTracker::DirtyInstanceIndex)) != 0;
        if (instancingDirty) *dirtyBits |= HdChangeTracker::DirtyPrimvar;
        if ((*dirtyBits & HdChangeTracker::DirtyPrimvar) ||
            HdChangeTracker::IsPrimvarDirty(*dirtyBits, id, PXR_NS::HdTokens->velocities)) {
            collectPrimvars(delegate, id, exportState.primvars, *dirtyBits);
            HdKeloObjProperties::sync(objectProperties, *this, delegate, exporter, id, dirtyBits, exportState.primvars);
        }
        if (instancingDirty) {
            instancingState = exporter.syncInstancing(delegate, instancerId, id, instanceSampleCount,
                                                      exportState.userAttributeNames, exportState.primvars,
                                                      exportState.instancerTransformSamples);
            HdKeloObjProperties::sync(objectProperties, *this, delegate, exporter, id, dirtyBits, exportState.primvars);
        }
        if (instancingState == 0) return true;

        const HdKeloGeometryKind kind = computeGeometryKind(settings, exportState.primvars);
        if (kind != exportState.geometryKind) {
            finalizeGeometry(exporter, true);
            *dirtyBits |= HdKeloDirtyVolume | HdKeloDirtyMeshLight;
            exportState.geometryKind = kind;
        }
        if (*dirtyBits & HdChangeTracker::DirtyTransform) {
            sampleHdTransform(delegate, id, velocityMode != 0 ? 1 : transformSampleCount, exportState.transformSamples);
            collapseStaticSamples(exportState.transformSamples);
        }
        if (kind == HdKeloGeometryKind::MeshLight) exporter.addMeshLight(id);
        else exporter.addGeometry(id, this);
        exporter.setEnvironmentGizmo(id, this, kind == HdKeloGeometryKind::EnvironmentFogGizmo);
        if (settings.toonReference.handle) exporter.setToonTarget(settings.toonReference, true);
        exporter.syncToon(id, *this, exportState.toonHandle);
        return true;
    }

    // A sync that exports nothing now (the prim is hidden, placed by no
    // instance, or has nothing to draw) keeps its bits for the next sync
    // that exports, and hides the main plug-in. Bits kept by several such
    // syncs add up, so no change made while hidden is lost.
    void deferSync(HdKeloExporterInterface& exporter, PXR_NS::HdDirtyBits bits) {
        deferredDirtyBits |= static_cast<std::uint32_t>(bits);
        exportState.setNodeVisible(exporter, false);
    }
    // The bits of a sync that exports, with those kept while it was hidden.
    PXR_NS::HdDirtyBits takeDeferredBits(PXR_NS::HdDirtyBits bits) {
        bits |= deferredDirtyBits;
        deferredDirtyBits = 0;
        return bits;
    }

protected:
    // The change tracker's bits reach the sync unchanged.
    PXR_NS::HdDirtyBits _PropagateDirtyBits(PXR_NS::HdDirtyBits bits) const override { return bits; }
    // The propagation of the prims whose sync never looks at whether the
    // prim varies: the bits without Varying.
    static PXR_NS::HdDirtyBits withoutVarying(PXR_NS::HdDirtyBits bits) {
        return bits & ~static_cast<PXR_NS::HdDirtyBits>(PXR_NS::HdChangeTracker::Varying);
    }
    // The renderer keeps no draw items: a new repr token gets an empty entry.
    void _InitRepr(const PXR_NS::TfToken& reprToken, PXR_NS::HdDirtyBits*) override {
        for (const auto& entry : this->_reprs)
            if (entry.first == reprToken) return;
        this->_reprs.emplace_back(reprToken, PXR_NS::HdReprSharedPtr());
    }

    PXR_NS::SdfPath id;
    // The scene delegate's render tag, empty until first read.
    PXR_NS::TfToken renderTag;
    PXR_NS::SdfPath instancerId;
    // Base name of the prim's renderer plug-ins.
    std::string pluginName;
    HdKeloNode exportState;
    // A copy of the bound material's settings, so it names no owner.
    HdKeloPrimExportSettings settings;
    // The dirty bits kept while the prim was hidden.
    std::uint32_t deferredDirtyBits = 0;
    // -1 exported by itself, 0 placed by no instance (hidden), 1 prototype of an instancer.
    std::int32_t instancingState = -1;
    HdKeloObjProperties objectProperties;
};
