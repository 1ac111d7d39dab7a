#include "hdKelo/mesh_kind_exports.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The render-stats properties that decide what the prim's fog affects.
struct FogAffectRow {
    HdKelo::ObjProperty property;
    const char* parameter;
};
constexpr FogAffectRow kFogAffectRows[] = {
    {HdKelo::ObjProperty::camera_visibility, "affect_camera"},
    {HdKelo::ObjProperty::reflections_visibility, "affect_reflections"},
    {HdKelo::ObjProperty::refractions_visibility, "affect_refractions"},
    {HdKelo::ObjProperty::gi_visibility, "affect_gi"},
    {HdKelo::ObjProperty::shadows_visibility, "affect_shadows"},
};

}  // namespace

void exportEnvironmentGizmo(HdKeloExporter& exporter, HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim) {
    HdKeloNode& state = prim.exportState;
    exportPlacements(exporter, delegate, prim, [&](std::size_t index, const HdKeloMatrixSamples& samples) {
        const Kelo::Plugin gizmo =
            exporter.getOrCreatePlugin(placementName(prim.pluginName + "|env_fog_gizmo", index), "EnvFogMeshGizmo");
        exporter.setPlugin(gizmo, "geometry", state.geometryPlugin ? *state.geometryPlugin : Kelo::Plugin());
        exporter.exportTransformSamples(gizmo, samples, 0);
        return gizmo;
    });

    state.nodeHandle = exporter.getOrCreatePlugin(prim.pluginName, "EnvironmentFog");
    exporter.copyPluginParameters(state.nodeHandle, prim.settings.volumePlugin);
    exporter.setBool(prim.settings.volumePlugin, "enabled", false);
    exporter.setBool(state.nodeHandle, "enabled", true);
    if (!state.prototypeExtraNodes.empty()) {
        Kelo::KUtils::ValueRefList gizmos;
        gizmos.allocate(static_cast<std::int32_t>(state.prototypeExtraNodes.size()));
        std::int32_t i = 0;
        for (const Kelo::Plugin& gizmo : state.prototypeExtraNodes) gizmos[i++].setObjectId(gizmo.handle, {});
        exporter.setValueList(state.nodeHandle, "gizmos", gizmos);
    }
    for (const FogAffectRow& row : kFogAffectRows)
        if (const TrackedParam<bool>& affect = prim.objectProperties.param<bool>(row.property); affect.hasValue)
            exporter.setBool(state.nodeHandle, row.parameter, affect.value);
    exporter.updateEnvironmentVolumes();
}
