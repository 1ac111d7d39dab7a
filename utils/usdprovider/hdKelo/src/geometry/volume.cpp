/*
 * Exports a volume prim as cache, simulation shader and, for some render modes, wrapper plugins,
 * and places them through an instancer when the prim is instanced. Sync drives it: it groups the
 * fields by file, exportCache builds one cache and one simulation per file, and exportGrids then
 * places the results. The `simulations` and `cachePlugins` maps carry the plugins from one Sync to
 * the next, so transform and material changes can update them without a rebuild. releasePlugins
 * empties both maps, after which only a full pass through Sync fills them again. Functions that do
 * not take the plugin mutex themselves leave locking to their callers.
 */
#include "hdKelo/geometry/volume.h"

#include "hdKelo/converters.h"
#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/prims/instancer.h"
#include "hdKelo/prims/material.h"
#include "hdKelo/exporter/primvar_checks.h"
#include "hdKelo/tokens.h"

#include "../exporter/plugin_text.h"

#include "pxr/imaging/hd/bprim.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <mutex>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Field data held in a host application's memory, not in a file.
constexpr std::string_view kHostMemoryFieldPrefix = "op:";

// The record of a volume without a material: a volume shader of the
// default inputs.
const HdKeloPrimExportSettings& defaultVolumeRecord() {
    // Built once on first use; later calls return the same object, so the reference stays valid.
    // The name starts with a bar because it is appended directly to the plugin name.
    static const HdKeloPrimExportSettings record = [] {
        HdKeloPrimExportSettings made;
        made.volumeName = "|default";
        made.volumeKind = 1;
        made.volume.volumeShaderTable = defaultVolumeSettings();
        return made;
    }();
    return record;
}

Kelo::KUtils::ValueRefList pluginValueList(const Kelo::Plugin& plugin) {
    Kelo::KUtils::ValueRefList list;
    list.allocate(1);
    list[0].setObjectId(plugin.handle, KUtils::CharString());
    return list;
}

}  // namespace

HdKeloVolume::HdKeloVolume(const SdfPath& id) : HdKeloGeometry(HdPrimTypeTokens->volume, id) {}

HdKeloMaterial* HdKeloVolume::boundMaterial(HdSceneDelegate* delegate) const {
    const SdfPath materialId = delegate->GetMaterialId(GetId());
    if (materialId.IsEmpty()) return nullptr;
    // A missing prim or one of another type gives nullptr as well, so callers treat both like a
    // volume without a material.
    return dynamic_cast<HdKeloMaterial*>(delegate->GetRenderIndex().GetSprim(HdPrimTypeTokens->material, materialId));
}

void HdKeloVolume::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits,
                        const TfToken&) {
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    // The bits are copied and cleared up front, so each early return below leaves the prim clean.
    HdDirtyBits bits = *dirtyBits;
    *dirtyBits = 0;
    if (exporter.renderSettings.debugLevel >= 2)
        exporter.log(2, "HdKeloVolume::Sync(" + GetId().GetString() + " [" +
                            dirtyBitsText(static_cast<std::uint32_t>(bits)) + "])");
    HdKeloMaterial* material = boundMaterial(delegate);

    // The material's volume state changed: only the shaders take it.
    if (bits == HdKeloDirtyVolume) {
        if (!material) return;
        bool wrapperFlag = false;
        {
            // The lock ends with this block because exportGrids locks the same mutex itself.
            const std::lock_guard hold(exporter.pluginMutex());
            applyMaterialChange(exporter, *material, wrapperFlag);
            exporter.takePendingChanges();
        }
        // A changed flag means that exportGrids has to place other plugins: wrapper nodes instead
        // of shaders, or the reverse. With the flag unchanged, the existing placement still refers
        // to the right ones.
        if (wrapperFlag != wrapperShown) {
            wrapperShown = wrapperFlag;
            exportGrids(delegate, exporter);
        }
        return;
    }

    // `bits` goes in by address, so the tests below act on what syncCommon leaves in it.
    if (!syncCommon(delegate, exporter, delegate->GetRenderIndex(), &bits)) return;
    // Holds only if the transform is the sole change; together with other bits the full export
    // below runs.
    if (bits == HdChangeTracker::DirtyTransform) {
        exportTransformsOnly(exporter);
        return;
    }
    if (instancingState == 0) {
        exportState.setNodeVisible(exporter, false);
        releasePlugins(exporter);
        return;
    }
    // Hiding deletes the plugins, not just their visibility. A volume shown again therefore
    // carries on into the full export below, which creates them anew.
    if (bits & HdChangeTracker::DirtyVisibility) {
        exportState.setNodeVisible(exporter, IsVisible());
        if (!IsVisible()) {
            releasePlugins(exporter);
            return;
        }
    }
    // Plugins are named after the file path, and exportCache only adds or replaces map entries.
    // Without this release, simulations of files no longer in use would stay in the maps and still
    // be placed.
    if (bits & HdKeloDirtyAsset) releasePlugins(exporter);
    {
        const std::lock_guard hold(exporter.pluginMutex());
        exporter.getSimulationVolumeShader();
        exporter.takePendingChanges();
    }

    // The fields by file, in path order.
    std::map<std::string, HdKeloFieldNames> files;
    // Fields that share a file end up in one entry: density and heat from the same path give one
    // cache with two field names.
    HdRenderIndex& index = delegate->GetRenderIndex();
    for (const HdVolumeFieldDescriptor& field : delegate->GetVolumeFieldDescriptors(id)) {
        const HdBprim* bprim = index.GetBprim(field.fieldPrimType, field.fieldId);
        if (!bprim) continue;
        // Registered before the path is read, so this volume counts as a user of the field even if
        // the path turns out to be unusable. releasePlugins takes the registration back.
        exporter.addFieldUser(bprim->GetId(), this);
        std::string path;
        if (!vtValueToString(delegate->Get(field.fieldId, HdKeloDelegateTokens().filePath), path, 0,
                             HdKelo::kConvertAny))
            continue;
        if (path.starts_with(kHostMemoryFieldPrefix)) continue;
        files[path].insert(field.fieldName.GetString());
    }
    // The hash of the path goes into the plugin names, so the same file gives the same names on
    // each Sync and getOrCreatePlugin can find the existing plugins.
    for (const auto& [path, names] : files) exportCache(exporter, {path, fnv1aHash(path)}, names, material);
    exportGrids(delegate, exporter);
    if (!files.empty() && material) material->addUser(id);
    exporter.takePendingChanges();
}

void HdKeloVolume::Finalize(HdRenderParam* renderParam) {
    // Released before the base class finalizes, while exportState and the handles are still as
    // this class left them. Without a render param there is no exporter to delete through.
    if (renderParam) releasePlugins(*static_cast<HdKeloExporter*>(renderParam));
    HdKeloGeometry::Finalize(renderParam);
}

// Sends the samples held in exportState to the existing plugins and creates none, so an earlier
// full export must have filled `simulations`.
void HdKeloVolume::exportTransformsOnly(HdKeloExporter& exporter) {
    const std::lock_guard hold(exporter.pluginMutex());
    for (const auto& [name, simulation] : simulations) {
        exporter.exportTransformSamples(simulation.shader, exportState.transformSamples, 0);
        if (simulation.hasWrapper) exporter.exportTransformSamples(simulation.wrapperNode, exportState.transformSamples, 0);
    }
    // The instanced node has no samples of its own; it takes the scene transform again.
    if (instancingState == 1) setInstancedNodeTransform(exporter, exportState.nodeHandle);
    exporter.takePendingChanges();
}

void HdKeloVolume::releasePlugins(HdKeloExporter& exporter) {
    exporter.removeFieldUser(this);
    exporter.finalize(id, exportState, false);
    exporter.deletePlugin(gridsHandle);
    for (auto& [name, simulation] : simulations) {
        // Pointers let deletePlugin work on the members themselves, since a braced list cannot
        // hold references. The cache is not in this list because it is deleted once, through
        // cachePlugins.
        for (Kelo::Plugin* plugin :
             {&simulation.shader, &simulation.wrapperNode, &simulation.wrapper, &simulation.wrapperMesh})
            exporter.deletePlugin(*plugin);
    }
    // Cleared so that a second release, such as Finalize after the volume was hidden, does not
    // delete the same handles again.
    simulations.clear();
    for (auto& [name, cache] : cachePlugins) exporter.deletePlugin(cache);
    cachePlugins.clear();
}

void HdKeloVolume::exportCache(HdKeloExporter& exporter, const HdKeloCacheSource& source,
                               const HdKeloFieldNames& fieldNames, const HdKeloMaterial* material) {
    Kelo::Plugin cache =
        exporter.getOrCreatePlugin(pluginName + "|cache|" + HdKelo::hexText(source.pathHash), "SklShaderCache");
    if (!source.path.empty()) exporter.setString(cache, "cache_path", source.path);
    // Keyed by plugin name, so exporting the same file again replaces its entry instead of adding
    // one.
    cachePlugins[HdKelo::pluginNameText(cache)] = cache;

    const HdKeloPrimExportSettings record = material ? material->exportSettings() : defaultVolumeRecord();
    HdKeloSimulation simulation = exportSimulationShader(exporter, source, fieldNames, record, record.volume, cache);
    HdKeloMatrixSamples samples;
    buildNodeTransform(exportState, transformSampleCount, samples);
    exporter.exportTransformSamples(simulation.shader, samples, 0);
    // std::move is only a cast here: the key is read from simulation.shader before the assignment
    // moves the contents.
    simulations[HdKelo::pluginNameText(simulation.shader)] = std::move(simulation);
}

HdKeloSimulation HdKeloVolume::exportSimulationShader(HdKeloExporter& exporter, const HdKeloCacheSource& source,
                                                      const HdKeloFieldNames& fieldNames,
                                                      const HdKeloPrimExportSettings& volumeRecord,
                                                      const HdKeloVolumeSettings& settings,
                                                      const Kelo::Plugin& cache) {
    HdKeloSimulation simulation;
    // The record's name is part of the plugin name, so each file and material record pair has its
    // own shader. For pluginName P, the default record and hash text ab12, the name is
    // P|default|ab12.
    simulation.shader = exporter.getOrCreatePlugin(
        pluginName + volumeRecord.volumeName + "|" + HdKelo::hexText(source.pathHash), "SklShaderSim");
    // Cache and field names are stored because applyMaterialChange configures the shader again
    // later without access to the source file or its fields.
    simulation.cache = cache;
    simulation.fieldNames = fieldNames;
    configureSimulationShader(exporter, volumeRecord, settings, simulation);
    return simulation;
}

// Runs for a new shader and again on material changes, so it may only use the settings, the prim's
// state and what `simulation` already holds.
void HdKeloVolume::configureSimulationShader(HdKeloExporter& exporter, const HdKeloPrimExportSettings& volumeRecord,
                                             const HdKeloVolumeSettings& settings, HdKeloSimulation& simulation) {
    const Kelo::Plugin& shader = simulation.shader;
    const bool rampsPresent = volumeRampsPresent(settings.volumeShaderTable);
    const Kelo::PluginMetaImpl* meta =
        pluginMetaOf(shader);
    // Copied first, so that the fixed values set below win wherever both write the same parameter.
    copyShaderParameters(exporter, shader, meta, settings, rampsPresent);
    exporter.setInt(shader, "enabled", 1);
    exporter.setPlugin(shader, "cache", simulation.cache);
    if (exporter.hasRenderer()) exporter.setInt(shader, "al_enable", 0);
    exporter.setBool(shader, "persistlights", false);
    exporter.setBool(shader, "instancedlights", true);
    exportChannelMap(exporter, volumeRecord, settings.volumeShaderTable, simulation.fieldNames, shader);
    if (rampsPresent)
        for (const HdKeloVolumeRamp& ramp : HdKeloVolumeRampTable) applyRamp(exporter, shader, settings.volumeShaderTable, ramp);
    const int mode = getRenderMode(exporter, settings);
    // Modes 1, 2 and 4 are drawn through a wrapper geometry, and renderAsVolumetric is always the
    // opposite of this flag. Mode 3, for example, gives no wrapper and true. The flag must be set
    // before exportWrapper, which reads it.
    simulation.hasWrapper = mode == 1 || mode == 2 || mode == 4;
    exporter.setInt(shader, "rendMode", mode);
    exporter.setBool(shader, "renderAsVolumetric", !simulation.hasWrapper);
    exporter.setBool(shader, "useLegacyLightLinkingForKeloStd", false);
    exporter.setSceneName(id, shader, false);
    applyObjectPropertyOverrides(exporter, objectProperties, shader);
    exporter.setBool(shader, "use_node_transform_for_instancing", instancingState == 1);
    // Any mode other than 0 renders. Mode 0 renders only if the volume is not instanced and the
    // scene is top level; with instancingState 1 it gives false.
    exporter.setBool(shader, "render", mode != 0 || (instancingState != 1 && exporter.sceneState.isTopLevel != 0));
    exportWrapper(exporter, settings, simulation);
}

void HdKeloVolume::exportWrapper(HdKeloExporter& exporter, const HdKeloVolumeSettings& settings,
                                 HdKeloSimulation& simulation) {
    if (!simulation.hasWrapper) {
        // A node from an earlier wrapper mode is hidden, not deleted. It stays in `simulation`
        // until releasePlugins, and a return to a wrapper mode asks for it by the same name.
        if (simulation.wrapperNode.handle) exporter.setBool(simulation.wrapperNode, "visible", false);
        return;
    }
    const std::string name = HdKelo::pluginNameText(simulation.shader);
    const int mode = getRenderMode(exporter, settings);
    // The name is the same for all wrapper modes while the type follows the mode, so a change from
    // 2 to 4 asks for another type under the same name.
    simulation.wrapper =
        exporter.getOrCreatePluginOfType(name + "|wrapper", mode == 4 ? "SklShaderSimMesh" : "SklShaderSimGeom");
    // The wrapper refers back to the shader, which must therefore exist before this call.
    exporter.setValueList(simulation.wrapper, "skellan_sim", pluginValueList(simulation.shader));
    if (mode == 4) {
        simulation.wrapperMesh = exporter.getOrCreatePlugin(name + "|geom", "GeomStaticMesh");
        exporter.setInt(simulation.wrapperMesh, "dynamic_geometry",
                        readSettingInt(settings.volumeShaderTable, HdKeloVolumeTokens().dynamic_geometry, 0));
        exporter.setPlugin(simulation.wrapper, "static_mesh", simulation.wrapperMesh);
    }
    // A reference, so the created node is stored in the simulation, where exportGrids and
    // exportTransformsOnly look for it.
    Kelo::Plugin& node = simulation.wrapperNode;
    node = exporter.getOrCreatePlugin(name + "|node", "Node");
    exporter.setPlugin(node, "geometry", simulation.wrapper);
    // With instancingState 1 the node is only a source for the instancer and stays hidden itself;
    // otherwise it would also show up at its own place.
    exporter.setBool(node, "visible", instancingState != 1 && exporter.sceneState.isTopLevel != 0);
    exporter.setPlugin(node, "material", exporter.getClayMaterial());
    if (const TrackedParam<int>& objectId = objectProperties.param<int>(HdKelo::ObjProperty::objectID);
        objectId.hasValue)
        exporter.setInt(node, "objectID", objectId.value);
    exporter.setSceneName(id, node, false);
    exporter.exportTransformSamples(node, exportState.transformSamples, 0);
}

void HdKeloVolume::exportGrids(HdSceneDelegate* delegate, HdKeloExporter& exporter) {
    // Without instancing, the shaders or wrapper nodes stand in the scene by themselves, so what
    // an earlier instanced export left behind is removed.
    if (instancingState != 1) {
        const std::lock_guard hold(exporter.pluginMutex());
        exporter.finalize(id, exportState, false);
        exporter.deletePlugin(gridsHandle);
        exporter.takePendingChanges();
        return;
    }
    // Picks what stands for a simulation in the scene: the wrapper node if it has one, else the
    // shader.
    const auto placed = [](const HdKeloSimulation& simulation) {
        return simulation.hasWrapper ? simulation.wrapperNode : simulation.shader;
    };
    Kelo::Plugin source;
    // One simulation is instanced directly. Several are gathered under one GeomInstancer, so that
    // the instances can refer to a single source; with none, that instancer is made without a
    // `sources` parameter.
    if (simulations.size() == 1) {
        source = placed(simulations.begin()->second);
    } else {
        // The lock covers only this branch and is released before exportInstances, which is called
        // without it.
        const std::lock_guard hold(exporter.pluginMutex());
        gridsHandle = exporter.getOrCreatePlugin(pluginName + "|grids", "GeomInstancer");
        std::vector<Kelo::Value> sources(simulations.size());
        std::size_t i = 0;
        for (const auto& [name, simulation] : simulations)
            sources[i++].setObjectId(placed(simulation).handle, KUtils::CharString());
        if (!sources.empty()) exporter.setParam(gridsHandle, "sources", sources);
        exporter.takePendingChanges();
        source = gridsHandle;
    }
    const auto& statNames = renderStatsAttributeTokens().allTokens;
    // Added before exportInstances, which receives exportState with these names in it.
    exportState.userAttributeNames.insert(statNames.begin(), statNames.end());
    int sampleCount = 0;
    const HdKeloInstanceRequest request{instancerId, instanceSampleCount,           id, source, false,
                                        HdKeloInstanceHierarchy::Nested, HdKeloInstanceKind::Volume};
    // sampleCount is an output: exportInstances gets it as 0, and exportInstancedNode writes the
    // result to the node as nsamples.
    exportState.instancesHandle = exporter.exportInstances(delegate, exportState, objectProperties, request, sampleCount);
    const std::lock_guard hold(exporter.pluginMutex());
    exportInstancedNode(exporter, sampleCount);
    exporter.takePendingChanges();
}

// The caller must hold the plugin mutex and have set exportState.instancesHandle, which becomes
// the node's geometry.
void HdKeloVolume::exportInstancedNode(HdKeloExporter& exporter, int sampleCount) {
    Kelo::Plugin& node = exportState.nodeHandle;
    node = exporter.getOrCreatePlugin(pluginName + "|node", "Node");
    exporter.setInt(node, "visible", exporter.sceneState.isTopLevel);
    exporter.setPlugin(node, "geometry", exportState.instancesHandle);
    exporter.setPlugin(node, "material", exporter.getClayMaterial());
    exporter.setInt(node, "nsamples", sampleCount);
    setInstancedNodeTransform(exporter, node);
}

void HdKeloVolume::setInstancedNodeTransform(HdKeloExporter& exporter, const Kelo::Plugin& handle) {
    // Starts from identity, so the node carries the scene transform alone; the prim's own
    // transform is not applied here.
    KUtils::Transform transform{KUtils::Matrix::identity(), {0.0f, 0.0f, 0.0f}};
    exporter.applySceneTransform(transform);
    exporter.setTransform(handle, "transform", transform);
}

// Reconfigures the existing shaders without renaming them. The caller holds the plugin mutex and
// passes wrapperFlag as false: it is only ever raised, and ends true if at least one simulation
// has a wrapper.
void HdKeloVolume::applyMaterialChange(HdKeloExporter& exporter, const HdKeloMaterial& material, bool& wrapperFlag) {
    const HdKeloPrimExportSettings& record = material.exportSettings();
    for (auto& [name, simulation] : simulations) {
        configureSimulationShader(exporter, record, record.volume, simulation);
        wrapperFlag |= simulation.hasWrapper;
    }
}
