// The foam branch of the points prim: one enabled copy of the material's
// foam shader per placement, reading the prim's particle system.
#include "hdKelo/instance_flattening.h"
#include "hdKelo/plugin_values.h"
#include "hdKelo/points.h"
#include "hdKelo/simulation_shader.h"
#include "hdKelo/user_attributes.h"

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

Kelo::KUtils::ValueRefList foamSourceList(const Kelo::Plugin* particles) {
    Kelo::KUtils::ValueRefList list;
    list.allocate(1);
    list[0].setObjectId(particles ? particles->handle : nullptr, KUtils::CharString());
    return list;
}

// The matrix as a renderer transform, its offset the matrix's translation.
Kelo::KUtils::ValueRefList foamTransformList(const GfMatrix4d& matrix) {
    KUtils::TraceTransform transform;
    gfMatrixToKeloTransform(transform.m, matrix, 0);
    for (int i = 0; i < 3; ++i) transform.offset[i] = matrix[3][i];
    Kelo::KUtils::ValueRefList list;
    list.allocate(1);
    list[0].setTransform(transform);
    return list;
}

}  // namespace

void HdKeloPoints::exportFoam(HdSceneDelegate* delegate, HdKeloExporter& exporter) {
    exporter.getSimulationVolumeShader();
    const std::string base = pluginName + "|foam";
    HdKeloPluginSet made;
    if (instancingState == 1) {
        HdKeloInstanceCache& data =
            flattenInstanceData(exporter, delegate, exportState, instancerId, instanceSampleCount, id);
        const std::size_t count = instanceCount(data);
        for (std::size_t i = 0; i < count; ++i) {
            HdKeloMatrixSamples samples;
            data.combineWithPrimTransform(i, transformSampleCount, exportState.transformSamples, samples);
            made.insert(createFoamPlugin(exporter, base, i, samples));
        }
        data.clear();
    } else {
        HdKeloMatrixSamples samples;
        buildNodeTransform(exportState, transformSampleCount, samples);
        made.insert(createFoamPlugin(exporter, base, 0, samples));
    }
    for (Kelo::Plugin previous : exportState.prototypeExtraNodes)
        if (!made.contains(previous)) exporter.deletePlugin(previous);
    exportState.prototypeExtraNodes = std::move(made);
}

Kelo::Plugin HdKeloPoints::createFoamPlugin(HdKeloExporter& exporter, const std::string& base, std::size_t index,
                                            const HdKeloMatrixSamples& transformSamples) {
    const std::string name = index == 0 ? base : base + "|" + std::to_string(index);
    const Kelo::Plugin handle = exporter.getOrCreatePlugin(name, "SklShaderFoam");
    exporter.copyPluginParameters(handle, settings.foamPlugin);
    exporter.setBool(handle, "enabled", true);
    exporter.setValueList(handle, "particle_source", foamSourceList(exportState.geometryPlugin));
    for (std::size_t j = 0; j < transformSamples.count; ++j)
        exporter.setValueListAtTime(handle, "particle_tm", foamTransformList(transformSamples.values[j]),
                                    transformSamples.times[j]);
    applyObjectPropertyOverrides(exporter, objectProperties, handle);
    exporter.setIntVector(handle, "user_attributes_bin", buildUserAttributes(exportState, exporter));
    return handle;
}
