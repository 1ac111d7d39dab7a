/*
 * Calls the given factory once per instance of a prototype, or once with the node's own transform
 * otherwise, and records the resulting plug-ins in the node's state. The previous run's set is
 * held aside meanwhile, and whatever the factory did not return again is deleted last.
 */
#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/prims/instance_flattening.h"
#include "hdKelo/geometry/mesh_kind_exports.h"

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(HdKeloMeshLightTokens, HD_KELO_MESH_LIGHT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloClipperTokens, HD_KELO_CLIPPER_TOKENS)

std::string placementName(const std::string& base, std::size_t index) {
    // The first placement keeps the bare name, so it is called the same with and without
    // instancing: base, base|1, base|2.
    return index == 0 ? base : base + "|" + std::to_string(index);
}

void exportPlacements(HdKeloExporter& exporter, HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim,
                      const std::function<Kelo::Plugin(std::size_t, const HdKeloMatrixSamples&)>& make) {
    HdKeloNode& state = prim.exportState;
    HdKeloPluginSet earlier = std::move(state.prototypeExtraNodes);
    state.prototypeExtraNodes.clear();
    const auto keep = [&](const Kelo::Plugin& plugin) {
        state.prototypeExtraNodes.insert(plugin);
        // A plug-in the factory returns again leaves the deletion set here; without this the final
        // loop would delete a plug-in that is still placed.
        earlier.erase(plugin);
    };
    if (prim.instancingState == 1) {
        HdKeloInstanceCache& data = flattenInstanceData(exporter, delegate, state, prim.instancerId,
                                                        prim.instanceSampleCount, prim.id);
        const std::size_t count = instanceCount(data);
        for (std::size_t i = 0; i < count; ++i) {
            HdKeloMatrixSamples samples;
            data.combineWithPrimTransform(i, prim.transformSampleCount, state.transformSamples, samples);
            keep(make(i, samples));
        }
        data.clear();
    } else {
        HdKeloMatrixSamples samples;
        buildNodeTransform(state, prim.transformSampleCount, samples);
        keep(make(0, samples));
    }
    for (Kelo::Plugin dropped : earlier) exporter.deletePlugin(dropped);
}
