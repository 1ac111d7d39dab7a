/*
 * Forwards each kind of prim export to the helper that does the work, and starts a whole stage
 * export with those helpers plugged in. The stage function builds a run callback that creates the
 * exports and the stage walk for one exporter, then hands it to the overload that drives the
 * export. The exporter argument of the forwarding methods is ignored in favour of the one given at
 * construction. A texture hook shares a local pointer with the callback, so it finds the shading
 * helper only while a run is under way.
 */
#include "usdprovider/direct/prim_exports.h"

#include "usdprovider/direct/cameras.h"
#include "usdprovider/direct/mesh_params.h"

#include "pxr/usd/usd/attribute.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

// Each export works on the exporter the set was made for, which is the one
// the passes hand in.

Plugin* DirectPrimExports::exportPointInstancer(KeloUsdDirectExporter&, DirectExportPasses& passes,
                                                const UsdPrim& prim, double time) {
    return _instancers.exportPointInstancer(passes, prim, time);
}

// Groups and point instancers receive the passes as well; the other exports here work without
// them.
Plugin* DirectPrimExports::exportUsdGroup(KeloUsdDirectExporter&, DirectExportPasses& passes, const UsdPrim& prim,
                                          double time, int prototypeFlag) {
    return _instancers.exportUsdGroup(passes, prim, time, prototypeFlag);
}

// Object exports go through the node helper, which looks up the prim path first, so repeated calls
// for one prim return the same plugin.
Plugin* DirectPrimExports::exportMeshObject(KeloUsdDirectExporter&, const UsdPrim& prim, double time,
                                            int prototypeFlag) {
    return _nodes.exportMeshObject(prim, time, prototypeFlag);
}

Plugin* DirectPrimExports::exportImplicitSurface(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _nodes.exportImplicitSurface(prim, time);
}

Plugin* DirectPrimExports::exportDecal(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _nodes.exportDecal(prim, time);
}

Plugin* DirectPrimExports::exportPointsObject(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _nodes.exportPointsObject(prim, time);
}

Plugin* DirectPrimExports::exportCurvesObject(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _nodes.exportCurvesObject(prim, time);
}

Plugin* DirectPrimExports::exportMeshFileObject(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _nodes.exportMeshFileObject(prim, time);
}

Plugin* DirectPrimExports::exportMeshParams(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    // The leading :: is required: inside the class the plain name finds this method and hides the
    // free function. Called this way the mesh gets no material and a zero prototype flag.
    return ::exportMeshParams(_exporter, prim, time, nullptr, 0);
}

Plugin* DirectPrimExports::exportUsdCamera(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return ::exportUsdCamera(_exporter, prim, time);
}

Plugin* DirectPrimExports::exportMaterial(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _materials.exportMaterial(prim, time);
}

// Null can also mean that the exporter's filter turned the variable down, not just that creation
// failed.
Plugin* DirectPrimExports::exportUsdRenderVar(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _renderVars.exportUsdRenderVar(prim, time);
}

Plugin* DirectPrimExports::exportUsdLight(KeloUsdDirectExporter&, const UsdPrim& prim,
                                          KeloPluginParameter* parentTransform, double time) {
    return _lights.exportUsdLight(prim, parentTransform, time);
}

Plugin* DirectPrimExports::exportSettingsAttributes(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _settings.exportSettingsAttributes(prim, time);
}

Plugin* DirectPrimExports::exportUsdVolume(KeloUsdDirectExporter&, const UsdPrim& prim, double time) {
    return _volumes.exportUsdVolume(prim, time);
}

void exportUsdStageToPlugins(KeloUsdPlugMan& plugMan, ParameterOwnership& store, const KeloUsdExportOptions& options,
                             UsdStageRefPtr& workingStage) {
    // The exporter takes the texture hook before the exports exist: the hook
    // reaches them through this slot, set while the passes run.
    DirectShading* shading = nullptr;
    // Both lambdas capture the local pointer by reference, so neither may be called after this
    // function returns. Outside a run the hook answers null.
    BitmapTextureHook texture = [&shading](const UsdAttribute& file) -> PluginBase* {
        return shading ? shading->exportBitmapTexture(file, false, std::string()) : nullptr;
    };
    const DirectExportRun run = [&shading](KeloUsdDirectExporter& exporter, const UsdPrim& root, double time) {
        DirectPrimExports exports(exporter);
        DirectStageWalk passes(exports);
        // Must be set before the first export below, or textures requested through the hook would
        // come back null.
        shading = &exports.shading();
        // The root is exported as an object before the walk that starts from it.
        passes.exportUsdObject(exporter, root, time, 0);
        passes.walkUsdPrims(exporter, root, nullptr, time);
        // Cleared while exports is still alive; the helper it points to goes away with exports at
        // the closing brace.
        shading = nullptr;
    };
    exportUsdStageToPlugins(plugMan, store, options, run, workingStage, std::move(texture));
}
