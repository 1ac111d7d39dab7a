/*
 * Exports a mesh in three stages: the shared static mesh, an optional displacement wrapper around
 * it, and the node or light that places it. The static mesh is named by a hash of its content and
 * options, so prims with equal keys can share one plug-in, and the cache calls back to fill it
 * only when it has to be created. Each stage reads handles the earlier ones left in the export
 * state, so their order matters. A new shared mesh also marks the node and the instances as
 * changed, because both must refer to it.
 */
#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/geometry/curves.h"
#include "hdKelo/geometry/mesh.h"
#include "hdKelo/geometry/mesh_displacement.h"
#include "hdKelo/geometry/mesh_kind_exports.h"
#include "hdKelo/geometry/mesh_topology_checks.h"
#include "hdKelo/geometry/refine_level.h"
#include "hdKelo/token_set.h"
#include "hdKelo/tokens.h"

#include "../exporter/plugin_text.h"

#include <array>
#include <cstring>
#include <functional>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The string channels of the shared mesh of `key`.
std::string extMapChannelsName(std::uint64_t key) { return "|data|ext_map_channels|" + HdKelo::hexText(key); }

#define HD_KELO_STATIC_MESH_TOKENS(X)                                           \
    X(catmullClark, "catmullClark")                                            \
    X(loop, "loop")                                                            \
    X(edgeAndCorner, "edgeAndCorner")                                          \
    X(none, "none")
HD_KELO_DECLARE_TOKEN_SET(HdKeloStaticMeshTokens, HD_KELO_STATIC_MESH_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloStaticMeshTokens, HD_KELO_STATIC_MESH_TOKENS)

// What the shared mesh holds beside its content: its subdivision and the
// dynamic flag. Hashed as raw bytes, so every field is 32 bits wide.
struct StaticMeshOptions {
    std::int32_t subdivide = 0;
    std::int32_t type = 0;
    std::int32_t level = 2;
    // The renderer's osd_preserve_geometry_borders: 1 keeps the corners of
    // single faces, 0 rounds them, 2 leaves the border faces out.
    std::int32_t preserveGeometryBorders = 1;
    std::int32_t preserveMapBorders = 1;
    std::int32_t dynamicFlag = 0;
};

// Called once to build the key and once to write the parameters. Both calls need the same inputs,
// or a mesh would be stored under a key that does not describe it.
StaticMeshOptions staticMeshOptions(const HdKeloExporter& exporter, const HdKeloMeshData& mesh,
                                    const SampledValueMap& primvars, const HdKeloObjProperties& objectProperties,
                                    int dynamicFlag) {
    const HdKeloStaticMeshTokensType& tokens = HdKeloStaticMeshTokens();
    const displacementAttributeTokensType& displacement = displacementAttributeTokens();
    StaticMeshOptions options;
    options.dynamicFlag = dynamicFlag;
    const bool schemeSubdivides = mesh.scheme == tokens.catmullClark || mesh.scheme == tokens.loop;
    // Returning the defaults here keeps subdivision settings out of the key of a mesh that is not
    // subdivided, so differing boundary rules do not split such meshes.
    if (exporter.renderSettings.ignoreSubdivisionScheme.effective() || !schemeSubdivides) return options;
    options.subdivide = 1;
    options.type = mesh.scheme == tokens.loop ? 1 : 0;
    // The faces hold three indices per triangle, so a list of 3000 passes a density of 1000
    // triangles to defaultRefineLevel when the prim sets no level.
    const TrackedParam<int>& level = objectProperties.param<int>(HdKelo::ObjProperty::osd_subdiv_level);
    // The render settings' level is the stage's default, which a dense mesh
    // takes only as far as its density asks for; the prim's own is kept.
    options.level = level.hasValue ? level.value
                                   : HdKelo::defaultRefineLevel(static_cast<std::size_t>(mesh.faces.count()) / 3,
                                                                exporter.renderSettings.subdivisionSchemeLevel.effective());
    // Only edgeAndCorner, the default, keeps the corners of single faces;
    // none interpolates no boundary. A primvar of the name overrides the
    // mesh's own rule.
    std::string boundary = mesh.interpolateBoundary.GetString();
    readPrimvarString(primvars, displacement.interpolateBoundary, boundary);
    // The rule "none" gives 2, an empty rule or "edgeAndCorner" gives 1, and anything else, such
    // as "edgeOnly", gives 0.
    if (boundary == tokens.none.GetString())
        options.preserveGeometryBorders = 2;
    else
        options.preserveGeometryBorders = boundary.empty() || boundary == tokens.edgeAndCorner.GetString() ? 1 : 0;
    if (int borders = 0; primvars.getInt(displacement.preserve_map_borders, borders, 0))
        options.preserveMapBorders = borders;
    return options;
}

// Runs a function of the sync as the cache's creation of a plug-in.
class MeshPluginCreation final : public HdKeloCreatePluginCallback {
public:
    explicit MeshPluginCreation(std::function<void(Kelo::Plugin&)> make) : make(std::move(make)) {}
    void create(Kelo::Plugin& out) override {
        ran = true;
        make(out);
    }
    // Stays false when the cache answers without calling back. The callers then know that nothing
    // was written and decide whether the existing plug-in needs an update.
    bool ran = false;

private:
    std::function<void(Kelo::Plugin&)> make;
};

// A copy of `faces` checked against `count` values, leaving the mesh's own list as it is.
Kelo::KUtils::IntRefList checkedFaceCopy(const HdKeloExporter& exporter, const std::string& path,
                                         const Kelo::KUtils::IntRefList& faces, int count,
                                         const std::string& channelName) {
    Kelo::KUtils::IntRefList copy;
    copy.allocate(faces.count());
    std::copy_n(faces.data(), faces.count(), copy.data());
    validateTriangleIndices(exporter, path, count, copy, channelName);
    return copy;
}

// Looks at the first time sample only, so index checks made with this count hold for later samples
// as long as those have the same length.
std::int32_t firstCount(const std::vector<ListSample>& samples) {
    return samples.empty() ? 0 : samples.front().list.count();
}

// The channels in the renderer's order: texture coordinates first, then by name.
std::vector<const HdKeloMapChannels::value_type*> orderedChannels(const HdKeloMapChannels& channels) {
    // The pointers refer into the map, so the channels must not change while the result is in use.
    // HdKeloMesh::mapChannelOf computes a channel's position with the same comparison, and the two
    // must agree for materials to find their channels.
    std::vector<const HdKeloMapChannels::value_type*> ordered;
    for (const auto& entry : channels) ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return compareMapChannelNames(a->first, b->first); });
    return ordered;
}

}  // namespace

// An explicit geometry_type decides alone: 2 gives 1, any other value 0. Without it only a
// prototype can be dynamic, and it is unless there is no renderer and rayserver_instancer is on.
// The flag is part of the geometry key, so prims that differ in it do not share a mesh.
int HdKeloMesh::dynamicGeometryFlag(HdKeloExporter& exporter) const {
    const TrackedParam<int>& type = objectProperties.param<int>(HdKelo::ObjProperty::geometry_type);
    if (type.hasValue) return type.value == 2 ? 1 : 0;
    if (instancingState != 1) return 0;
    const bool rayserver = objectProperties.param<bool>(HdKelo::ObjProperty::rayserver_instancer).effective();
    return exporter.hasRenderer() || !rayserver ? 1 : 0;
}

// Combines everything that distinguishes one shared mesh from another into a single number, which
// also becomes part of the plug-in names. Data written by exportStaticMesh but left out of the key
// would not cause a new mesh when it changes.
std::uint64_t HdKeloMesh::geometryKey(HdKeloExporter& exporter, int dynamicFlag) {
    const StaticMeshOptions options =
        staticMeshOptions(exporter, meshData, exportState.primvars, objectProperties, dynamicFlag);
    // While frames are keyed a mesh is named by its prim and triangles, not
    // its points or normals (a skinned mesh's move with its points), so each
    // frame's points and normals become keys of one mesh.
    const bool keying = exporter.sceneState.keyingFrames;
    // With the prim's path in the key, two identical prims get separate meshes while frames are
    // keyed, so each can receive its own animated points.
    const std::uint64_t content = keying ? hashBytes(id.GetText(), std::strlen(id.GetText())) ^ hashList(meshData.faces)
                                         : meshData.contentHash();
    // Each list has a fixed place in the array, so the same numbers used as vertex creases or as
    // edge creases lead to different input for the hash. Nine 64-bit words also leave no padding
    // bytes to hash.
    const std::array<std::uint64_t, 9> words{content,
                                             keying ? 0 : hashVectorSamples(vectorListsOf(meshData.normalSamples)),
                                             hashList(meshData.vertexCreaseSharpness),
                                             hashList(meshData.vertexCreaseVertices),
                                             hashList(meshData.edgeCreaseSharpness),
                                             hashList(meshData.edgeCreaseVertices),
                                             hashList(meshData.restPoints),
                                             hashList(meshData.restNormals),
                                             hashBytes(&options, sizeof(options))};
    return hashBytes(words.data(), sizeof(words));
}

// Fills the plug-in named by the key, whether it is new or already there. exportGeometry runs it
// through the cache for a new mesh and directly for a later keyed frame. Besides the handle it
// sets the state's mapChannelsHandle, which exportMainPlugin later writes to the node or light.
void HdKeloMesh::exportStaticMesh(Kelo::Plugin& handle, std::uint64_t key, HdKeloExporter& exporter,
                                  HdKeloMeshData& mesh, HdKeloNode& state, int dynamicFlag) {
    const std::string path = id.GetString();
    handle = exporter.getOrCreatePlugin("|data|mesh|" + HdKelo::hexText(key), "GeomStaticMesh");
    exporter.setInt(handle, "compatibility_with", 1);
    setVectorListSamples(exporter, handle, "vertices", mesh.pointSamples);

    // Sampled velocities take precedence. Otherwise the first of velocityValues is given to every
    // point, divided by the frame rate: 48 units per second at 24 frames per second becomes 2 per
    // frame.
    if (!mesh.velocitySamples.empty()) {
        setVectorListSamples(exporter, handle, "velocities", mesh.velocitySamples);
    } else if (const std::int32_t points = firstCount(mesh.pointSamples); points > 0 && !mesh.velocityValues.empty()) {
        const float perFrame = 1.0f / exporter.renderSettings.framesPerSecond;
        const KUtils::Vector& raw = mesh.velocityValues.front();
        Kelo::KUtils::VectorRefList velocities;
        velocities.allocate(points);
        std::fill_n(velocities.data(), points, KUtils::Vector{raw.x * perFrame, raw.y * perFrame, raw.z * perFrame});
        exporter.setVectorList(handle, "velocities", velocities);
    }

    // The check comes before the write so that the list goes out in the state the check leaves it
    // in.
    validateTriangleIndices(exporter, path, firstCount(mesh.pointSamples), mesh.faces, {});
    exporter.setIntList(handle, "faces", mesh.faces);
    if (mesh.edgeVisibility.count() > 0) exporter.setIntList(handle, "edge_visibility", mesh.edgeVisibility);
    setVectorListSamples(exporter, handle, "normals", mesh.normalSamples);
    // Normals with their own indices are checked against the number of normals. Without such
    // indices the normals are looked up through the point faces, one normal per point.
    if (mesh.faceNormals.count() > 0) {
        validateTriangleIndices(exporter, path, firstCount(mesh.normalSamples), mesh.faceNormals, {});
        exporter.setIntList(handle, "faceNormals", mesh.faceNormals);
    } else if (mesh.faces.count() > 0) {
        exporter.setIntList(handle, "faceNormals", mesh.faces);
    }
    if (mesh.faceMaterialIds.count() > 0) exporter.setIntList(handle, "face_mtlIDs", mesh.faceMaterialIds);

    const auto channels = orderedChannels(mesh.channels);
    Kelo::KUtils::ValueRefList channelList;
    Kelo::KUtils::StringRefList channelNames;
    channelList.allocate(static_cast<std::int32_t>(channels.size()));
    channelNames.allocate(static_cast<std::int32_t>(channels.size()));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto& [name, channel] = *channels[i];
        Kelo::KUtils::ValueRefList entry;
        entry.allocate(3);
        // Each entry is a triple of channel number, values and corner indices. The number is the
        // position in the sorted order, and the list of names runs parallel to it.
        entry[0].setNumber(static_cast<double>(i));
        entry[1].setVectorList(channel.values);
        // A channel without indices has per-point values and borrows the mesh's faces. They are
        // checked against this channel's own value count, which can differ from the number of
        // points, so each such channel gets its own copy.
        entry[2].setIntList(channel.faces.count() > 0
                                ? channel.faces
                                : checkedFaceCopy(exporter, path, mesh.faces, channel.values.count(), name));
        channelList[static_cast<std::int32_t>(i)].setList(entry);
        channelNames[static_cast<std::int32_t>(i)] = KUtils::CharString(name.c_str());
    }
    exporter.setValueList(handle, "map_channels", channelList);
    exporter.setStringList(handle, "map_channels_names", channelNames);

    if (!mesh.stringChannels.empty()) {
        // The name is derived from the mesh key alone, which lets another prim that shares the
        // mesh find this plug-in by name in exportGeometry.
        state.mapChannelsHandle = exporter.getOrCreatePlugin(extMapChannelsName(key), "ExtMapChannels");
        std::vector<const std::string*> names;
        for (const auto& entry : mesh.stringChannels) names.push_back(&entry.first);
        // Sorting makes the written order depend on the names only, not on how the container
        // happens to iterate.
        std::sort(names.begin(), names.end(), [](const auto* a, const auto* b) { return *a < *b; });
        Kelo::KUtils::ValueRefList strings;
        strings.allocate(static_cast<std::int32_t>(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            const HdKeloStringChannel& channel = mesh.stringChannels.at(*names[i]).channel;
            Kelo::KUtils::ValueRefList entry;
            entry.allocate(3);
            entry[0].setString(KUtils::CharString(names[i]->c_str()));
            entry[1].setStringList(channel.strings);
            entry[2].setIntList(channel.indices);
            strings[static_cast<std::int32_t>(i)].setList(entry);
        }
        exporter.setValueList(state.mapChannelsHandle, "map_channels", strings);
    } else {
        // Clears the handle of an earlier export, since the node or light would otherwise keep
        // referring to string channels this mesh no longer has.
        state.mapChannelsHandle = {};
    }

    exporter.setFloatList(handle, "vertex_creases_sharpness", mesh.vertexCreaseSharpness);
    exporter.setIntList(handle, "vertex_creases_vertices", mesh.vertexCreaseVertices);
    exporter.setFloatList(handle, "edge_creases_sharpness", mesh.edgeCreaseSharpness);
    exporter.setIntList(handle, "edge_creases_vertices", mesh.edgeCreaseVertices);

    if (mesh.restPoints.count() > 0) {
        // The reference mesh takes its shape from the rest points but shares the topology of the
        // mesh. The first sample of the current points and normals goes along with it, or an empty
        // list where there are no samples.
        const HdKeloReferenceMeshSource reference{mesh.restPoints,
                                                  mesh.restNormals,
                                                  mesh.faces,
                                                  mesh.faceNormals,
                                                  mesh.pointSamples.empty() ? Kelo::KUtils::VectorRefList()
                                                                            : mesh.pointSamples.front().list,
                                                  mesh.normalSamples.empty() ? Kelo::KUtils::VectorRefList()
                                                                             : mesh.normalSamples.front().list};
        exporter.setPlugin(handle, "reference_mesh", exportReferenceMesh(exporter, path, reference, key));
        KUtils::Transform identity;
        gfMatrixToKeloTransform(identity.m, GfMatrix4d(1.0), 0);
        // The conversion above is handed only the matrix part, so the offset has to be set
        // separately.
        identity.offset = {0.0f, 0.0f, 0.0f};
        exporter.setTransform(handle, "reference_transform", identity);
    }

    const StaticMeshOptions options = staticMeshOptions(exporter, mesh, state.primvars, objectProperties, dynamicFlag);
    exporter.setBool(handle, "osd_subdiv_enable", options.subdivide != 0);
    // The type, level and border parameters are written only for a subdivided mesh, matching the
    // key, which holds plain defaults for them otherwise.
    if (options.subdivide != 0) {
        exporter.setInt(handle, "osd_subdiv_type", options.type);
        exporter.setInt(handle, "osd_subdiv_level", options.level);
        // The parameter is a bool to the renderer's catalogue; its third
        // value, no boundary interpolation, goes as an int.
        if (options.preserveGeometryBorders == 2)
            exporter.setInt(handle, "osd_preserve_geometry_borders", options.preserveGeometryBorders);
        else
            exporter.setBool(handle, "osd_preserve_geometry_borders", options.preserveGeometryBorders != 0);
        exporter.setInt(handle, "osd_preserve_map_borders", options.preserveMapBorders);
    }
    exporter.setBool(handle, "dynamic_geometry", dynamicFlag != 0);
}

void HdKeloMesh::exportNode(HdKeloExporter& exporter) {
    Kelo::Plugin& node = exportState.nodeHandle;
    node = exporter.getOrCreatePlugin(pluginName, "Node");
    exporter.setBool(node, "visible", exporter.sceneState.isTopLevel != 0);
    // The geometry is chosen from the export state, so the shared mesh and the displaced wrapper
    // must be settled first; exportGeometry does both before it reaches the node.
    exporter.setPlugin(node, "geometry",
                       exporter.getNodeGeometry(id, exportState, objectProperties, exportSubdivision, exportDisplacement));
    exporter.setPlugin(node, "material", exportState.materialHandle);
    KUtils::Transform identity;
    gfMatrixToKeloTransform(identity.m, GfMatrix4d(1.0), 0);
    identity.offset = {0.0f, 0.0f, 0.0f};
    // For a plain mesh exportMainPlugin calls exportNodeTransform on this node right afterwards.
    // For a mesh light that call goes to the light, and the node keeps the identity.
    exporter.setTransform(node, "transform", identity);
    const Kelo::Plugin& volume = settings.volumePlugin;
    // The node refers to the volume only if it is enabled, in mode 1 and has a plug-in. In all
    // other cases an empty plug-in is written, which removes an earlier link, and an existing
    // volume is switched off.
    const bool volumeOfNode = settings.volumeEnabled && settings.volumeMode == 1 && volume.handle;
    exporter.setPlugin(node, "volume", volumeOfNode ? volume : Kelo::Plugin());
    if (volume.handle) exporter.setBool(volume, "enabled", volumeOfNode);
}

void HdKeloMesh::exportGeometry(HdSceneDelegate* delegate, HdKeloExporter& exporter, const Changes& found) {
    // Works on a copy because a replaced mesh adds changes that the caller did not find.
    Changes changes = found;
    const int dynamicFlag = dynamicGeometryFlag(exporter);
    if (changes.geometry) {
        // Remembers which cache entry the prim used, to be compared with the one it has after the
        // lookup.
        const Kelo::Plugin* before = exportState.geometryPlugin;
        const std::uint64_t key = geometryKey(exporter, dynamicFlag);
        MeshPluginCreation create(
            [&](Kelo::Plugin& out) { exportStaticMesh(out, key, exporter, meshData, exportState, dynamicFlag); });
        exporter.getOrCreateGeometry(id, exportState, key, create);
        // Keyed frames keep one key while the points move, so the cache finds the mesh and does
        // not call back. Without this second write the new frame's points and normals would never
        // reach the plug-in.
        if (!create.ran && exporter.sceneState.keyingFrames && exportState.geometryPlugin) {
            Kelo::Plugin handle = *exportState.geometryPlugin;
            exportStaticMesh(handle, key, exporter, meshData, exportState, dynamicFlag);
        }
        // A prim sharing a mesh made by another takes that mesh's string
        // channels; one whose mesh has none refers to none.
        if (!create.ran)
            exportState.mapChannelsHandle = meshData.stringChannels.empty()
                                                ? Kelo::Plugin{}
                                                : exporter.findPlugin(extMapChannelsName(key).c_str());
        // The node and the instances placing the previous mesh must now place this one.
        if (exportState.geometryPlugin != before) changes.node = changes.instances = true;
    }
    // The wrapper needs the shared mesh as its input and the node needs to know whether there is a
    // wrapper, so this step sits between the two.
    exportDisplacedMesh(exporter, changes);
    exportMainPlugin(delegate, exporter, changes, nodeSampleCount(meshData.pointSamples.size()));
}

// Keeps, renews or releases the wrapper that displaces the shared mesh. Only the plain kind can
// have one; a prim of another kind gives up whatever it held before.
void HdKeloMesh::exportDisplacedMesh(HdKeloExporter& exporter, const Changes& changes) {
    if (exportState.geometryKind != HdKeloGeometryKind::Plain) {
        exporter.releaseDisplacedGeometry(id, exportState);
        return;
    }
    // Neither input of the wrapper has changed, so the existing one stays in use.
    if (!changes.geometry && !changes.material) return;
    HdKeloMeshDisplacementSource source;
    source.primPath = id.GetString();
    source.pluginName = pluginName;
    source.meshSettings = &settings;
    source.values = &exportState.primvars;
    source.displacementAllowed = exportDisplacement;
    source.subdivisionAllowed = exportSubdivision;
    const std::uint64_t displacementKey = meshDisplacementHash(source, exporter, exportDisplacement, exportSubdivision);
    // A key of 0 stands for no displacement. In that case, or without a shared mesh to read from,
    // the wrapper is released and the node falls back to what getNodeGeometry finds.
    if (displacementKey == 0 || !exportState.geometryPlugin) {
        exporter.releaseDisplacedGeometry(id, exportState);
        return;
    }
    // The shared mesh's key, which names everything written into the mesh the wrapper reads.
    const std::array<std::uint64_t, 2> words{exportState.geometryKey, displacementKey};
    // Joins both keys, so either a different mesh or a different displacement leads to a different
    // wrapper.
    const std::uint64_t key = hashBytes(words.data(), sizeof(words));
    const Kelo::Plugin geometry = *exportState.geometryPlugin;
    MeshPluginCreation create([&](Kelo::Plugin& out) { out = exportMeshDisplacement(exporter, source, key, geometry); });
    exporter.getOrCreateDisplacedGeometry(id, exportState, key, create);
    // A material can change while the key stays the same. The cache then returns the existing
    // wrapper without calling back, and its parameters are written again here.
    if (!create.ran && changes.material) exportMeshDisplacement(exporter, source, key, geometry);
}

// Routes the prim by its kind. Fog gizmos and clippers are finished by their own functions, while
// plain meshes and mesh lights go on to instancing, transform and attributes. What is written
// depends on the change flags, so a sync that found nothing new does little here.
void HdKeloMesh::exportMainPlugin(HdSceneDelegate* delegate, HdKeloExporter& exporter, const Changes& changes,
                                  int nsamples) {
    const HdKeloGeometryKind kind = exportState.geometryKind;
    const HdKeloMeshKindPrim prim{id,       instancerId,          pluginName,          settings,   objectProperties,
                                  instancingState, transformSampleCount, instanceSampleCount, exportState};
    if (changes.node) {
        if (kind == HdKeloGeometryKind::MeshLight) exportMeshLight(exporter, delegate, prim);
        else if (kind == HdKeloGeometryKind::EnvironmentFogGizmo) exportEnvironmentGizmo(exporter, delegate, prim);
        else if (kind == HdKeloGeometryKind::Clipper) exportClipper(exporter, delegate, prim);
    }
    if (kind != HdKeloGeometryKind::Plain && kind != HdKeloGeometryKind::MeshLight) return;
    const bool prototype = instancingState == 1;
    if (changes.instances && prototype) {
        if (kind == HdKeloGeometryKind::Plain) {
            exportInstances(delegate, exporter, nsamples);
        } else {
            // The request copies the light's handle, so the mesh light has to be exported before
            // this point, as the block above does when the node changed.
            const HdKeloInstanceRequest request{instancerId,  instanceSampleCount,
                                                id,           exportState.lightHandle,
                                                false,        HdKeloInstanceHierarchy::FromSettings,
                                                HdKeloInstanceKind::Light};
            exportState.instancesHandle =
                exporter.exportInstances(delegate, exportState, objectProperties, request, nsamples);
        }
    }
    // The plug-in that carries the transform, name and attributes: the node for a plain mesh, the
    // light for a mesh light.
    const Kelo::Plugin& main = kind == HdKeloGeometryKind::Plain ? exportState.nodeHandle : exportState.lightHandle;
    if (changes.node) {
        // A mesh light needs a node besides its light only as a prototype whose instances changed;
        // a plain mesh needs one on every node change.
        if (kind == HdKeloGeometryKind::Plain || (prototype && changes.instances)) exportNode(exporter);
        exportNodeTransform(exporter, main);
        exporter.setSceneName(id, main, false);
        // Written only if the prim sets an objectID; otherwise the parameter is left alone.
        if (const TrackedParam<int>& objectId = objectProperties.param<int>(HdKelo::ObjProperty::objectID);
            objectId.hasValue)
            exporter.setInt(main, "objectID", objectId.value);
        if (changes.geometry) exporter.setInt(main, "nsamples", nsamples);
    }
    if (kind == HdKeloGeometryKind::Plain && (changes.primvars || changes.node)) exportNodeObjectProperties(exporter);
    if (changes.geometry || changes.node) {
        // The handle can be empty, which drops the reference to string channels that an earlier
        // mesh had.
        exporter.setPlugin(main, "map_channels", exportState.mapChannelsHandle);
        writeUserAttributes(exporter, main);
        exporter.takePendingChanges();
    }
}
