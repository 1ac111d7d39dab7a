/*
 * Turns a Hydra mesh prim into renderer geometry. Sync reads from the dirty bits what has changed,
 * refreshes meshData, gathers the outcome in a set of flags and passes them to a single
 * exportGeometry call near the end. Points are sampled before velocities, which are scaled with
 * the point samples at hand. Lists that depend on the triangles, such as material ids, creases,
 * map channels and normals, are rebuilt together by exportTopology, so a primvar edit reruns it as
 * well. meshData outlives a sync, and the methods that refill it reset its contentKey to 0 so that
 * an old key does not stand for new content.
 */
#include "hdKelo/geometry/mesh.h"

#include "hdKelo/converters.h"
#include "hdKelo/geometry/mesh_kind_exports.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/exporter/primvar_names.h"
#include "hdKelo/token_set.h"

#include "pxr/base/gf/vec2d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/imaging/hd/meshUtil.h"
#include "pxr/imaging/hd/smoothNormals.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/imaging/hd/vertexAdjacency.h"
#include "pxr/imaging/hd/vtBufferSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Each row gives a member name and the token's text. The declaration and the definition below both
// expand this list, so a new token is added here alone.
#define HD_KELO_MESH_PRIMVAR_TOKENS(X)   \
    X(creaseweight, "creaseweight")      \
    X(rest, "rest")                      \
    X(rnml, "rnml")                      \
    X(st, "st")                          \
    X(uv, "uv")                          \
    X(faceMaterialIds, "kelo:face_mtlIDs")
HD_KELO_DECLARE_TOKEN_SET(HdKeloMeshPrimvarTokens, HD_KELO_MESH_PRIMVAR_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloMeshPrimvarTokens, HD_KELO_MESH_PRIMVAR_TOKENS)

// The smallest crease weight that counts.
constexpr float kMeshCreaseEpsilon = 1e-6f;

// One value per triangle corner of a face-varying value; empty for a value
// of no buffer type or with fewer values than the triangles read.
// Integers (an integer reader's channel) triangulate as the numbers they are.
VtValue asTriangulable(const VtValue& value) {
    // Values of other types pass through untouched. Floats hold whole numbers exactly up to
    // 16777216, so ids and flags in that range keep their value.
    if (!value.IsHolding<VtIntArray>()) return value;
    const VtIntArray& integers = value.UncheckedGet<VtIntArray>();
    return VtValue(VtFloatArray(integers.begin(), integers.end()));
}

VtValue triangulateFaceVarying(const HdMeshUtil& util, const TfToken& name, const VtValue& value) {
    const HdVtBufferSource buffer(name, asTriangulable(value));
    // Stays empty when the type is unusable or the triangulation fails; readPrimvarChannels takes
    // that emptiness as the sign to skip the primvar.
    VtValue out;
    if (buffer.GetTupleType().type != HdTypeInvalid)
        util.ComputeTriangulatedFaceVaryingPrimvar(buffer.GetData(), static_cast<int>(buffer.GetNumElements()),
                                                   buffer.GetTupleType().type, &out);
    return out;
}

// The names of the primvar map in order, so a sync reads them alike every time.
std::vector<TfToken> sortedPrimvarNames(const SampledValueMap& primvars) {
    std::vector<TfToken> names;
    names.reserve(primvars.size());
    for (const auto& entry : primvars) names.push_back(entry.first);
    std::sort(names.begin(), names.end(),
              [](const TfToken& a, const TfToken& b) { return a.GetString() < b.GetString(); });
    return names;
}

}  // namespace

HdKeloMesh::HdKeloMesh(const SdfPath& id) : HdKeloStrandPrim(HdPrimTypeTokens->mesh, id) {}

void HdKeloMesh::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits, const TfToken&) {
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    if (exporter.renderSettings.debugLevel >= 3 && exporter.logSink)
        exporter.log(3, "HdKeloMesh::Sync(" + GetId().GetString() + " [" +
                            dirtyBitsText(static_cast<std::uint32_t>(*dirtyBits)) + "])");
    // Saved before the caller's bits are cleared: the tests below read this copy, and deferSync
    // receives it when the sync has to be put off.
    HdDirtyBits bits = *dirtyBits;
    *dirtyBits = 0;
    if (!syncCommon(delegate, exporter, delegate->GetRenderIndex(), &bits)) return;
    if (settings.toonReference.handle) {
        exportState.toonHandle = settings.toonReference;
        exporter.applyToonSettings(exportState.toonHandle);
        exporter.updateEnvironmentVolumes();
    }
    // Meshes have no switch of their own: only instancing and visibility hide them.
    if (!passVisibilityGates(exporter, bits, true)) return;

    Changes changes;
    changes.material = (bits & (HdChangeTracker::DirtyMaterialId | HdKeloDirtyDisplacement)) != 0;
    const bool subdivision = exporter.renderSettings.exportsSubdivision();
    const bool displacement = exporter.renderSettings.exportsDisplacement();
    // These are render settings, so they can change without the prim's primvars or topology being
    // dirty. The values last used are kept in members and compared, and a flip counts as a change
    // of material and instances.
    if (subdivision != exportSubdivision || displacement != exportDisplacement) {
        exportSubdivision = subdivision;
        exportDisplacement = displacement;
        changes.material = changes.instances = true;
    }
    const bool syncPrimvars = (bits & HdKeloDirtySyncPrimvars) != 0;
    if ((bits & HdChangeTracker::DirtyPrimvar) || syncPrimvars) {
        changes.primvars = changes.node = changes.instances = true;
        if (syncPrimvars || exportState.primvars.contains(HdKeloMeshPrimvarTokens().rest)) changes.geometry = true;
    }
    // Placed after the tests that can set changes.material, so that a flipped subdivision or
    // displacement setting reaches the node too.
    if ((bits & (HdKeloDirtyVolume | HdKeloDirtyMeshLight)) || changes.material) changes.node = true;

    if (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->points)) {
        samplePoints(delegate, exporter);
        // Without points there is nothing to build, so the saved bits go to deferSync and the sync
        // ends before anything is exported from meshData.
        if (meshData.pointSamples.empty()) {
            deferSync(exporter, bits);
            return;
        }
        changes.geometry = changes.node = true;
    }
    // The flags are set even when velocity blur is off: sampleVelocities then empties the lists,
    // and the geometry has to lose the old velocities.
    if (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->velocities) || (bits & HdKeloDirtyVelocity)) {
        changes.geometry = changes.node = true;
        sampleVelocities(delegate, exporter);
    }
    // Primvar edits reach the channels read with the topology.
    // A subset rebound to another material changes the per-triangle ids.
    const bool subsetsRebound = (bits & HdChangeTracker::DirtyMaterialId) && !meshData.subsetMaterials.empty();
    if (HdChangeTracker::IsTopologyDirty(bits, id) || HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->normals) ||
        (bits & HdChangeTracker::DirtyPrimvar) || syncPrimvars || subsetsRebound) {
        // Rereads the topology and all primvar channels, even for an edit to one primvar, because
        // exportTopology empties the shared lists before filling them.
        exportTopology(delegate, exporter, meshData);
        changes.geometry = true;
    }
    // A rebound material reaches the node: the handle is taken on every sync.
    takeSubsetMaterial(delegate, exporter);
    if (bits & (HdChangeTracker::DirtyTransform | HdChangeTracker::DirtyVisibility)) changes.node = true;

    const HdKeloGeometryKind kind = exportState.geometryKind;
    if (instancingState != 1) {
        // Clippers and fog gizmos keep their per-placement plug-ins between
        // syncs: their exports replace them when the node changes.
        dropInstancePlugins(exporter,
                            kind == HdKeloGeometryKind::Clipper || kind == HdKeloGeometryKind::EnvironmentFogGizmo);
    } else if (HdChangeTracker::IsPrimvarDirty(bits, id, HdInstancerTokens->instanceRotations)) {
        changes.instances = true;
    }

    if (changes.geometry || changes.node || changes.instances || changes.primvars != changes.instances)
        exportGeometry(delegate, exporter, changes);

    exportLightLinking(delegate, exporter, bits);
    exporter.takePendingChanges();
}

// The subsets' material can be released only through an exporter, so this is skipped when no
// render param is given. It comes before the base class finishes its own part.
void HdKeloMesh::Finalize(HdRenderParam* renderParam) {
    if (renderParam) releaseSubsetsMaterial(*static_cast<HdKeloExporter*>(renderParam));
    HdKeloStrandPrim::Finalize(renderParam);
}

void HdKeloMesh::samplePoints(HdSceneDelegate* delegate, const HdKeloExporter& exporter) {
    if (!samplePrimvarFromMap(exportState.primvars, HdTokens->points, meshData.pointSamples, transformSampleCount))
        samplePrimvar(delegate, id, HdTokens->points, meshData.pointSamples, transformSampleCount, false);
    // Has to follow the sampling, as it works on the list just read.
    dropChangingTopologySamples(exporter, delegate, id, exportState.primvars, velocityMode, meshData.pointSamples);
    meshData.contentKey = 0;
}

void HdKeloMesh::sampleVelocities(HdSceneDelegate* delegate, const HdKeloExporter& exporter) {
    // Cleared before the mode is tested, so that turning velocity blur off also removes what an
    // earlier sync stored.
    meshData.velocitySamples.clear();
    meshData.velocityValues.clear();
    meshData.contentKey = 0;
    // Without velocity blur the velocities are neither read nor written.
    if (velocityMode == 0) return;
    if (!samplePrimvarFromMap(exportState.primvars, HdTokens->velocities, meshData.velocitySamples,
                              transformSampleCount))
        samplePrimvar(delegate, id, HdTokens->velocities, meshData.velocitySamples, 1, false);
    // Keeps the first velocity as the prim gives it; the scaling below is applied to
    // velocitySamples only.
    if (GfVec3f first; vtValueToVec3f(delegate->Get(id, HdTokens->velocities), first, 0, HdKelo::kConvertNoCrossing))
        meshData.velocityValues.push_back({first[0], first[1], first[2]});
    scaleVelocitiesToFrames(meshData.pointSamples, meshData.velocitySamples, exporter.renderSettings.framesPerSecond);
}

void HdKeloMesh::exportTopology(HdSceneDelegate* delegate, HdKeloExporter& exporter,
                                HdKeloMeshData& mesh) {
    const HdMeshTopology topology = delegate->GetMeshTopology(id);
    // Holds one entry per triangle, which is how per-face data later finds its triangles. A quad
    // and a triangle give three entries.
    const VtIntArray primitiveParams = triangulateMesh(topology, id, mesh);
    // The lists read below are made anew; what this topology lacks must not linger.
    mesh.faceMaterialIds = {};
    mesh.normalSamples.clear();
    mesh.faceNormals = {};
    mesh.restPoints = {};
    mesh.restNormals = {};
    mesh.channels.clear();
    mesh.stringChannels.clear();
    mesh.vertexCreaseSharpness = {};
    mesh.vertexCreaseVertices = {};

    exportSubsets(delegate, exporter, topology, primitiveParams, mesh);
    const HdKeloMeshPrimvarTokensType& tokens = HdKeloMeshPrimvarTokens();
    // Ids of the subsets' materials come before the authored ones.
    if (const auto ids = exportState.primvars.find(tokens.faceMaterialIds);
        mesh.faceMaterialIds.count() == 0 && ids != exportState.primvars.end())
        faceMaterialIdsFromPrimvar(valueAtTimeZero(ids->second), primitiveParams, mesh);
    // After this loop each primvar in the map passes the isChannel test in readPrimvarChannels, so
    // it must run before that call.
    for (const auto& entry : exportState.primvars)
        exportState.userAttributeNames.insert(HdKeloTokens::mapPrimvarName(entry.first));

    const PxOsdSubdivTags tags = delegate->GetSubdivTags(id);
    // Creases and corners from the subdivision tags are read before the primvars, because the
    // creaseweight primvar is used only when the tags gave neither.
    edgeCreasesFromTags(tags, mesh);
    cornersFromTags(tags, mesh);
    mesh.interpolateBoundary = tags.GetVertexInterpolationRule();
    readPrimvarChannels(exporter, topology, primitiveParams, mesh);
    // The normals were cleared above with the other lists, so a mesh without
    // normals of its own gets its smooth ones again whichever primvar changed;
    // a refined or faceted mesh is left to the renderer's own normals.
    const HdDisplayStyle style = delegate->GetDisplayStyle(id);
    if (mesh.normalSamples.empty() && style.refineLevel == 0 && !style.flatShadingEnabled)
        computeSmoothNormals(delegate, topology, mesh);
    mesh.contentKey = 0;
}

void HdKeloMesh::readPrimvarChannels(HdKeloExporter& exporter, const HdMeshTopology& topology,
                                     const VtIntArray& primitiveParams, HdKeloMeshData& mesh) {
    const HdKeloMeshPrimvarTokensType& tokens = HdKeloMeshPrimvarTokens();
    const HdMeshUtil util(&topology, id);
    const auto triangleCount = static_cast<int>(primitiveParams.size());
    // A mesh with both st and uv exports uv alone; st is read only when uv is absent.
    const bool hasUv = exportState.primvars.contains(tokens.uv);
    for (const TfToken& name : sortedPrimvarNames(exportState.primvars)) {
        const HdKeloPrimvarEntry& entry = exportState.primvars.at(name);
        if (name == HdTokens->points || (name == tokens.st && hasUv)) continue;
        const VtValue value = valueAtTimeZero(entry);
        // Weights become vertex creases and do not go on to be a map channel. Weights {0, 2, 0,
        // 0.5} give vertices {1, 3} with sharpness {2, 0.5}.
        if (name == tokens.creaseweight) {
            if (mesh.edgeCreaseVertices.count() > 0 || mesh.vertexCreaseVertices.count() > 0 ||
                !value.IsHolding<VtFloatArray>())
                continue;
            const VtFloatArray& weights = value.UncheckedGet<VtFloatArray>();
            std::vector<int> vertices;
            // The test takes the absolute value, so a negative weight is kept, with its sign,
            // while one within 1e-6 of zero is dropped.
            for (std::size_t v = 0; v < weights.size(); ++v)
                if (std::fabs(weights[v]) >= kMeshCreaseEpsilon) vertices.push_back(static_cast<int>(v));
            mesh.vertexCreaseVertices.allocate(static_cast<std::int32_t>(vertices.size()));
            mesh.vertexCreaseSharpness.allocate(static_cast<std::int32_t>(vertices.size()));
            for (std::size_t k = 0; k < vertices.size(); ++k) {
                mesh.vertexCreaseVertices[static_cast<std::int32_t>(k)] = vertices[k];
                mesh.vertexCreaseSharpness[static_cast<std::int32_t>(k)] = weights[static_cast<std::size_t>(vertices[k])];
            }
            continue;
        }
        TfToken mapped = HdKeloTokens::mapPrimvarName(name);
        const bool isNormals = name == HdTokens->normals;
        const bool isRest = name == tokens.rest;
        const bool isRestNormals = name == tokens.rnml;
        // Normals, rest points and rest normals have lists of their own in the mesh data, so they
        // are kept out of the channels even when their names are asked for.
        const bool isChannel = !isNormals && !isRest && !isRestNormals &&
                               (exportState.userAttributeNames.contains(mapped) || exporter.isPrimvarRequired(mapped));
        if (!isNormals && !isRest && !isRestNormals && !isChannel) continue;

        // Strings given per face do not go through the vector conversion below; they are compacted
        // over the triangles into a channel of their own.
        if (entry.interpolation == HdInterpolationUniform && value.IsHolding<VtArray<std::string>>()) {
            HdKeloMeshStringChannel& strings = mesh.stringChannels[mapped.GetString()];
            compactStringPrimvar(strings.channel, value.UncheckedGet<VtArray<std::string>>(), primitiveParams,
                                 triangleCount);
            // Taken from the value as authored, not from the compacted channel.
            strings.valueHash = value.GetHash();
            continue;
        }
        VtValue read = value;
        // Set only for face-varying values, which triangulation spreads to one per triangle
        // corner: a quad's 4 values become 6, two of them repeats.
        bool weld = false;
        if (entry.interpolation == HdInterpolationFaceVarying) {
            read = triangulateFaceVarying(util, name, value);
            // Only this primvar is given up; the loop goes on with the rest.
            if (read.IsEmpty()) {
                if (exporter.renderSettings.debugLevel > 2)
                    exporter.log(3, "Failed to compute triangulated primvar " + name.GetString() + " for \"" +
                                        id.GetString() + "\".");
                continue;
            }
            weld = true;
        }
        if (isNormals) {
            // Read into a local sample first, so that normalSamples stays empty when the read
            // fails and exportTopology can still fall back to smooth normals.
            ListSample normals;
            if (readTriangulatedPrimvar(entry.interpolation, read, topology, primitiveParams, normals.list,
                                        mesh.faceNormals))
                mesh.normalSamples = {normals};
        } else if (isRest || isRestNormals) {
            vtValueToVectorList(read, isRest ? mesh.restPoints : mesh.restNormals, 0, 0);
        } else {
            storeMapChannel(exporter, id.GetString(), entry.interpolation, read, name.GetString(), topology,
                            primitiveParams, mesh.channels, mapped, weld);
        }
    }
}

void HdKeloMesh::computeSmoothNormals(HdSceneDelegate* delegate, const HdMeshTopology& topology,
                                      HdKeloMeshData& mesh) {
    VtValue points;
    // Points marked as computed in the primvar map come before the delegate's, so the normals
    // follow the computed shape.
    if (const auto computed = exportState.primvars.find(HdTokens->points);
        computed != exportState.primvars.end() && computed->second.computed)
        points = valueAtTimeZero(computed->second);
    else
        points = delegate->Get(id, HdTokens->points);
    // The smoothing below is given GfVec3f positions, so points of another type leave the mesh
    // without smooth normals.
    if (!points.IsHolding<VtArray<GfVec3f>>()) return;
    const VtArray<GfVec3f>& positions = points.UncheckedGet<VtArray<GfVec3f>>();
    // The file's face-vertex indices are not checked yet: one past the points
    // would be read past them.
    const VtIntArray& corners = topology.faceVertexIndices;
    // One bad corner gives up the normals of the whole mesh. With 4 points the valid corners are 0
    // to 3, so a 4 or a -1 ends it here.
    if (std::any_of(corners.cbegin(), corners.cend(), [&positions](int corner) {
            return corner < 0 || static_cast<std::size_t>(corner) >= positions.size();
        }))
        return;
    // The table lists each point's neighbours and has to be built before the normals, which are
    // computed from it.
    Hd_VertexAdjacency adjacency;
    adjacency.BuildAdjacencyTable(&topology);
    const VtArray<GfVec3f> normals =
        Hd_SmoothNormals::ComputeSmoothNormals(&adjacency, static_cast<int>(positions.size()), positions.cdata());
    ListSample sample;
    if (!vtValueToVectorList(VtValue(normals), sample.list, 0, 0)) return;
    // Reached only after a successful conversion, so a failure leaves the mesh without normals
    // instead of with an unfinished sample.
    mesh.normalSamples = {sample};
    // Smooth normals come one per point, so a separate face list for them must not remain.
    mesh.faceNormals = {};
}
