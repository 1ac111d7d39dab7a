// The two passes of a direct export: the object pass builds the renderable
// hierarchy from the root, the walk pass visits every prim below it (through
// the prototypes of instances) for the kinds that need no place in the
// hierarchy. Both dispatch by the prim's type to the exports of each kind.
#pragma once

#include "usdprovider/direct_export.h"

#include "pxr/base/tf/token.h"
#include "pxr/usd/usd/prim.h"

class Plugin;

namespace KUtils {
class KeloPluginParameter;
}

// What the passes hand each kind of prim to. Every export answers the plug-in
// made or found for the prim, or null.
class PrimKindExports {
public:
    // Object pass. Groups and point instancers export their children back
    // through `passes`.
    virtual Plugin* exportPointInstancer(KeloUsdDirectExporter& exporter, DirectExportPasses& passes,
                                         const PXR_NS::UsdPrim& prim, double time) = 0;
    virtual Plugin* exportUsdGroup(KeloUsdDirectExporter& exporter, DirectExportPasses& passes,
                                   const PXR_NS::UsdPrim& prim, double time, int prototypeFlag) = 0;
    virtual Plugin* exportUsdCamera(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) = 0;
    virtual Plugin* exportMeshObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time,
                                     int prototypeFlag) = 0;
    // A sphere, cube, cylinder, cone, capsule or plane, as a mesh.
    virtual Plugin* exportImplicitSurface(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                          double time) = 0;
    virtual Plugin* exportDecal(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) = 0;
    virtual Plugin* exportPointsObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                       double time) = 0;
    virtual Plugin* exportCurvesObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                       double time) = 0;
    virtual Plugin* exportMeshFileObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                         double time) = 0;

    // Walk pass.
    virtual Plugin* exportUsdVolume(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) = 0;
    virtual Plugin* exportUsdLight(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                   KUtils::KeloPluginParameter* parentTransform, double time) = 0;
    // The geometry of a mesh without material, not dynamic.
    virtual Plugin* exportMeshParams(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) = 0;
    virtual Plugin* exportMaterial(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time) = 0;
    virtual Plugin* exportUsdRenderVar(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                       double time) = 0;
    virtual Plugin* exportSettingsAttributes(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                                             double time) = 0;

protected:
    ~PrimKindExports() = default;
};

// The prim type names the passes dispatch on, made once.
struct DirectExportTypeTokens {
    DirectExportTypeTokens();
    PXR_NS::TfToken NodeGraph, Material, Shader, Volume, RenderVar, RenderSettings, Skeleton, SkelAnimation,
        PointInstancer, Camera, Mesh, Sphere, Cube, Cylinder, Cone, Capsule, Plane, KeloDecal, Points, BasisCurves,
        KeloGeomMeshFile, Xform, Scope, SkelRoot;
};
const DirectExportTypeTokens& directExportTypeTokens();

class DirectStageWalk final : public DirectExportPasses {
public:
    explicit DirectStageWalk(PrimKindExports& exports) : _exports(exports) {}

    Plugin* exportUsdObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time,
                            int prototypeFlag) override;
    Plugin* exportUsdChild(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& child, double time,
                           int prototypeFlag) override;
    void walkUsdPrims(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                      KUtils::KeloPluginParameter* parentTransform, double time) override;
    Plugin* exportUsdPrim(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                          KUtils::KeloPluginParameter* parentTransform, double time);

private:
    // exportUsdObject once the prim is known to be shown.
    Plugin* exportShownObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time,
                              int prototypeFlag);
    // Walks the prototype of an instance under a transform for the instance.
    void walkInstance(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& instance,
                      KUtils::KeloPluginParameter* parentTransform, double time);
    Plugin* exportMeshLight(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim,
                            KUtils::KeloPluginParameter* parentTransform, double time);

    PrimKindExports& _exports;
};
