// The foam branch of the points prim: one enabled copy of the material's
// foam shader per placement, reading the prim's particle system.
#include "hdKelo/geometry/mesh_kind_exports.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/geometry/simulation_shader.h"
#include "hdKelo/prims/user_attributes.h"

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A null plug-in still gives a list of one entry, holding a null object, rather than an empty
// list.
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
    // Gf matrices keep the translation in their fourth row: a move by (5, 0, 2) has matrix[3] =
    // (5, 0, 2, 1), and its first three numbers become the offset.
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
    const HdKeloMeshKindPrim prim{id,       instancerId,          pluginName,          settings,   objectProperties,
                                  instancingState, transformSampleCount, instanceSampleCount, exportState};
    exportPlacements(exporter, delegate, prim, [&](std::size_t index, const HdKeloMatrixSamples& samples) {
        return createFoamPlugin(exporter, base, index, samples);
    });
}

Kelo::Plugin HdKeloPoints::createFoamPlugin(HdKeloExporter& exporter, const std::string& base, std::size_t index,
                                            const HdKeloMatrixSamples& transformSamples) {
    // The name is built from the base and the placement index, so a later sync asks for the same
    // plug-in for the same placement.
    const Kelo::Plugin handle = exporter.getOrCreatePlugin(placementName(base, index), "SklShaderFoam");
    // The copy goes first: the enabled flag, particle source, transform and object overrides
    // written after it must win over values brought from the material's shader.
    exporter.copyPluginParameters(handle, settings.foamPlugin);
    exporter.setBool(handle, "enabled", true);
    exporter.setValueList(handle, "particle_source", foamSourceList(exportState.geometryPlugin));
    // Each transform sample is written at its own time, so a moving placement carries one matrix
    // per sample.
    for (std::size_t j = 0; j < transformSamples.count; ++j)
        exporter.setValueListAtTime(handle, "particle_tm", foamTransformList(transformSamples.values[j]),
                                    transformSamples.times[j]);
    applyObjectPropertyOverrides(exporter, objectProperties, handle);
    exporter.setIntVector(handle, "user_attributes_bin", buildUserAttributes(exportState, exporter));
    return handle;
}
