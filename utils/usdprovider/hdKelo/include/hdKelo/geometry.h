// The one class template every geometry rprim of the delegate is made of,
// over the Hydra rprim class it stands for: the prim's identity as the
// exporter sees it, its node record, the export settings of its material,
// its object properties and instancing state, and the geometry interface
// through which the exporter and the instancer reach it.
#pragma once

#include "hdKelo/exporter.h"
#include "hdKelo/node.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/prim_export_settings.h"

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/usd/sdf/path.h"

#include <cstdint>
#include <string>

// Every Hydra scene dirty bit and none of the geometry's own bits above them.
inline constexpr PXR_NS::HdDirtyBits kHdKeloGeometryInitialDirtyBits = 0x7fffff;

template <class T>
class HdKeloGeometry : public T, public HdKeloGeometryInterface {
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
            if (exportState.toonHandle.handle) exporter.registerToon(exportState.toonHandle, id.GetString(), false);
        }
        exporter.finalize(id, exportState, deletePlugins);
    }

protected:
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
    // Motion samples of the node transform and deformation, and of the instance transforms.
    std::int32_t transformSampleCount = 0;
    std::int32_t instanceSampleCount = 0;
    // The velocity motion-blur modes of the last sync.
    std::int32_t velocityMode = 0;
    std::int32_t instanceVelocityMode = 0;
};
