// The exports of every prim kind for one export request, and the request's
// entry that runs the two passes over them. The exports keep per-request
// state (translations under way, the default material, displaced-mesh
// names), so one set is made for each exporter and lives as long as it.
#pragma once

#include "usdprovider/direct/instancers.h"
#include "usdprovider/direct/lights.h"
#include "usdprovider/direct/materials.h"
#include "usdprovider/direct/object_nodes.h"
#include "usdprovider/direct/render_vars.h"
#include "usdprovider/direct/settings_attributes.h"
#include "usdprovider/direct/shader_network.h"
#include "usdprovider/direct/stage_walk.h"
#include "usdprovider/direct/volumes.h"

class DirectPrimExports final : public PrimKindExports {
public:
    // The passes hand every export this same exporter.
    explicit DirectPrimExports(KeloUsdDirectExporter& exporter)
        : _exporter(exporter), _shading(exporter), _materials(_shading, exporter), _nodes(exporter, _materials),
          _instancers(exporter, _materials), _renderVars(exporter, _shading),
          _lights(exporter, _shading, _renderVars), _settings(exporter),
          _volumes(exporter, _materials) {}
    DirectPrimExports(const DirectPrimExports&) = delete;
    DirectPrimExports& operator=(const DirectPrimExports&) = delete;

    DirectShading& shading() { return _shading; }

    Plugin* exportPointInstancer(KeloUsdDirectExporter& exporter, DirectExportPasses& passes,
                                 const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportUsdGroup(KeloUsdDirectExporter& exporter, DirectExportPasses& passes, const PXR_NS::UsdPrim& prim,
                           double time, int prototypeFlag) override;
    Plugin* exportUsdCamera(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportMeshObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time,
                             int prototypeFlag) override;
    Plugin* exportImplicitSurface(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportDecal(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportPointsObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportCurvesObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportMeshFileObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                 double time) override;
    Plugin* exportUsdVolume(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportUsdLight(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                           KUtils::KeloPluginParameter* parentTransform, double time) override;
    Plugin* exportMeshParams(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportMaterial(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportUsdRenderVar(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) override;
    Plugin* exportSettingsAttributes(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                     double time) override;

private:
    KeloUsdDirectExporter& _exporter;
    DirectShading _shading;
    DirectMaterials _materials;
    DirectObjectNodes _nodes;
    DirectInstancers _instancers;
    DirectRenderVars _renderVars;
    DirectLights _lights;
    DirectSettings _settings;
    DirectVolumes _volumes;
};

// Exports the options' stage through the direct passes over a set of exports
// made for this request; parameters naming a texture file get the export's
// bitmap textures.
void exportUsdStageToPlugins(KeloUsdPlugMan& plugMan, KUtils::ParameterOwnership& store,
                             const KeloUsdExportOptions& options, PXR_NS::UsdStageRefPtr& workingStage);
