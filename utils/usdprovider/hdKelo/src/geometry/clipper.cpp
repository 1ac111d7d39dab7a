#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/converters.h"
#include "hdKelo/geometry/mesh_kind_exports.h"
#include "hdKelo/exporter/sync_events.h"

PXR_NAMESPACE_USING_DIRECTIVE

void exportClipper(HdKeloExporter& exporter, HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim) {
    const HdKeloClipperTokensType& tokens = HdKeloClipperTokens();
    HdKeloNode& state = prim.exportState;
    bool useMesh = false;
    state.primvars.getBool(tokens.useMesh, useMesh, 0);
    // Clip meshes of earlier exports stop rendering; those made again below
    // are shown, those of instances that went are deleted.
    HdKeloPluginSet earlierMeshes = std::move(state.extraNodes);
    state.extraNodes.clear();
    if (!useMesh) {
        for (const Kelo::Plugin& mesh : earlierMeshes) exporter.setBool(mesh, "visible", false);
        state.extraNodes = std::move(earlierMeshes);
    }
    std::string objects;
    readPrimvarString(state.primvars, tokens.objects, objects);

    exportPlacements(exporter, delegate, prim, [&](std::size_t index, const HdKeloMatrixSamples& samples) {
        const std::string name = placementName(prim.pluginName + "|clipper", index);
        Kelo::Plugin clipMesh;
        if (useMesh) {
            clipMesh = exporter.getOrCreatePlugin(name + "|clip_mesh", "Node");
            exporter.setPlugin(clipMesh, "geometry", state.geometryPlugin ? *state.geometryPlugin : Kelo::Plugin());
            exporter.setPlugin(clipMesh, "material", exporter.getClayMaterial());
            exporter.setBool(clipMesh, "visible", true);
            exporter.setInt(clipMesh, "nsamples", 1);
            exporter.exportTransformSamples(clipMesh, samples, 0);
            state.extraNodes.insert(clipMesh);
            earlierMeshes.erase(clipMesh);
        }
        const Kelo::Plugin clipper = exporter.getOrCreatePlugin(name, "KeloClipper");
        exportPluginParamsFromAttributes(delegate, prim.id, state.primvars, exporter, clipper, {});
        exporter.exportTransformSamples(clipper, samples, 0);
        exporter.setPlugin(clipper, "clip_mesh", clipMesh);
        exporter.pushSyncEvent(new KfuSyncNodesList(clipper, "exclusion_nodes", objects));
        return clipper;
    });
    if (useMesh)
        for (Kelo::Plugin dropped : earlierMeshes) exporter.deletePlugin(dropped);
}
