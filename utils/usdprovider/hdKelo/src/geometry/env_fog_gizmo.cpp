#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/converters.h"
#include "hdKelo/lights/light.h"
#include "hdKelo/geometry/mesh_kind_exports.h"
#include "hdKelo/exporter/sync_event.h"

#include "pxr/usd/sdf/path.h"

#include <string>
#include <utility>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Points a gizmo's "lights" at the plug-ins of the lights registered under
// the prim paths it lists, once every light has synced; paths no light
// has are left out.
class KfuSyncGizmoLights final : public KfuSyncEvent {
public:
    KfuSyncGizmoLights(const Kelo::Plugin& gizmo, std::vector<std::string> paths)
        : gizmo(gizmo), paths(std::move(paths)) {}
    void sync(HdKeloExporter& exporter) override {
        std::vector<Kelo::Value> lights;
        for (const std::string& path : paths)
            if (HdKeloLightInterface* light = exporter.findLight(path))
                if (const Kelo::Plugin plugin = light->getPlugin(); plugin.handle)
                    lights.emplace_back().setObjectId(plugin.handle, KUtils::CharString());
        exporter.setValueVectorStr(gizmo, "lights", lights);
    }

private:
    Kelo::Plugin gizmo;
    std::vector<std::string> paths;
};

// The light prim paths a value lists: a path, a string or a token, or an
// array of paths or strings.
std::vector<std::string> listedPaths(const VtValue& value) {
    std::vector<std::string> paths;
    if (value.IsHolding<SdfPathVector>()) {
        for (const SdfPath& path : value.UncheckedGet<SdfPathVector>()) paths.push_back(path.GetString());
    } else if (value.IsHolding<VtStringArray>()) {
        for (const std::string& path : value.UncheckedGet<VtStringArray>()) paths.push_back(path);
    } else if (std::string path; vtValueToString(value, path, 0, HdKelo::kConvertAny)) {
        paths.push_back(std::move(path));
    }
    return paths;
}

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
        // The prim's "kelo:EnvFogMeshGizmo_fade_out_radius" and the like, as
        // for the other plug-ins a prim makes; its lights by their paths.
        exportPluginParamsFromAttributes(delegate, prim.id, state.primvars, exporter, gizmo,
                                         {"transform", "geometry", "lights"});
        if (VtValue lights; getPluginParamAttribute(delegate, prim.id, state.primvars, "EnvFogMeshGizmo", "lights", lights))
            exporter.pushSyncEvent(new KfuSyncGizmoLights(gizmo, listedPaths(lights)));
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
