/*
 * Resolves the materials that face subsets assign to a mesh. exportSubsets gives every face a
 * material id, spreads the ids over the triangles and, for two or more materials, builds one
 * multi-material that lists them. A single material needs no such plug-in and is passed on through
 * the mesh data. takeSubsetMaterial then makes either result the material of the prim, so it has
 * to run after exportSubsets and after the map channels are stored.
 */
#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/geometry/curves.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/geometry/mesh.h"
#include "hdKelo/geometry/mesh_material_table.h"
#include "hdKelo/exporter/primvar_names.h"

#include "pxr/imaging/hd/meshUtil.h"
#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

#include <mutex>
#include <set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The material plug-in of a subset's material sprim; none for a sprim that computes no export settings.
Kelo::Plugin subsetMaterialPlugin(HdSprim* material) {
    // A dynamic_cast of a null pointer gives null, so a missing sprim also ends up as an empty
    // plug-in.
    const auto* source = dynamic_cast<const HdKeloMaterialExportSource*>(material);
    return source ? source->exportSettings().materialHandle : Kelo::Plugin();
}

}  // namespace

void HdKeloMesh::exportSubsets(HdSceneDelegate* delegate, HdKeloExporter& exporter, const HdMeshTopology& topology,
                               const VtIntArray& primitiveParams, HdKeloMeshData& mesh) {
    mesh.subsetMaterials.clear();
    if (topology.geomSubsets.empty()) {
        releaseSubsetsMaterial(exporter);
        return;
    }
    std::set<TfToken> materialPrimvars;
    MeshMaterialTable table(delegate, id, settings, materialPrimvars);
    const auto faceCount = static_cast<int>(topology.faceVertexCounts.size());
    // The table id of each face's material; -1 for a face outside every subset.
    std::vector<int> faceIds(static_cast<std::size_t>(faceCount), -1);
    for (const HdGeomSubset& subset : topology.geomSubsets) {
        if (subset.type != HdGeomSubset::TypeFaceSet) continue;
        const int material = table.idForPath(subset.materialId);
        // Where subsets overlap, the later one wins. Indices outside the topology are skipped, and
        // a subset whose material resolves to nothing writes -1, which leaves its faces counted as
        // outside.
        for (const int face : subset.indices)
            if (face >= 0 && face < faceCount) faceIds[static_cast<std::size_t>(face)] = material;
    }
    // Faces outside every subset keep the mesh's own material, which must
    // then be one of the materials the faces choose from.
    int outsideId = 0;
    // The mesh's own material joins the table only if some face needs it, as an extra entry could
    // turn one material into two. Should it resolve to nothing, the id falls back to 0.
    if (std::find(faceIds.begin(), faceIds.end(), -1) != faceIds.end())
        outsideId = std::max(table.idForPath(delegate->GetMaterialId(id)), 0);
    exportState.userAttributeNames.insert(materialPrimvars.begin(), materialPrimvars.end());
    for (HdSprim* material : table.materials()) mesh.subsetMaterials.push_back(material->GetId());

    const std::vector<HdSprim*>& materials = table.materials();
    // One material is taken over by takeSubsetMaterial through subsetMaterials. The multi-material
    // of an earlier sync must go, since its handle would override that choice.
    if (materials.size() < 2) {
        releaseSubsetsMaterial(exporter);
        return;
    }
    const auto triangles = static_cast<std::int32_t>(primitiveParams.size());
    mesh.faceMaterialIds.allocate(triangles);
    for (std::int32_t t = 0; t < triangles; ++t) {
        // Several triangles can come from one face, so ids are looked up by face. If faces 0 and 1
        // have ids 0 and -1 and outsideId is 1, a quad at face 0 gives 0, 0 and a triangle at face
        // 1 gives 1.
        const int face = HdMeshUtil::DecodeFaceIndexFromCoarseFaceParam(primitiveParams[static_cast<std::size_t>(t)]);
        const int material = face < faceCount ? faceIds[static_cast<std::size_t>(face)] : -1;
        mesh.faceMaterialIds[t] = material >= 0 ? material : outsideId;
    }
    const auto count = static_cast<std::int32_t>(materials.size());
    Kelo::KUtils::ValueRefList plugins;
    Kelo::KUtils::IntRefList ids;
    plugins.allocate(count);
    ids.allocate(count);
    for (std::int32_t i = 0; i < count; ++i) {
        plugins[i].setObjectId(subsetMaterialPlugin(materials[static_cast<std::size_t>(i)]).handle, KUtils::CharString());
        // Ids equal list positions, so the numbers in faceMaterialIds select directly from
        // mtls_list.
        ids[i] = i;
    }
    // Held from the creation to the last parameter, so other holders of this mutex do not see a
    // half-written multi-material.
    const std::lock_guard hold(exporter.pluginMutex());
    subsetsMaterial = exporter.getOrCreatePlugin(pluginName + "|subsets", "MtlMulti");
    exporter.setValueList(subsetsMaterial, "mtls_list", plugins);
    exporter.setIntList(subsetsMaterial, "ids_list", ids);
    exporter.takePendingChanges();
}

void HdKeloMesh::releaseSubsetsMaterial(HdKeloExporter& exporter) {
    if (subsetsMaterial.handle) exporter.deletePlugin(subsetsMaterial);
    // takeSubsetMaterial tests this handle, so it must be emptied along with the deletion or the
    // mesh would refer to a deleted plug-in.
    subsetsMaterial = {};
}

// Returns the number exportStaticMesh gives the primvar's channel, or -1 if the primvar is
// unknown, constant or has no stored channel.
int HdKeloMesh::mapChannelOf(const TfToken& primvar) const {
    const auto entry = exportState.primvars.find(primvar);
    if (entry == exportState.primvars.end() || entry->second.interpolation == HdInterpolationConstant) return -1;
    const std::string name = HdKeloTokens::mapPrimvarName(primvar).GetString();
    if (!meshData.channels.contains(name)) return -1;
    // Channels are numbered in the order the mesh export sorts their names.
    int channel = 0;
    // Counting the names that sort before this one gives its position without sorting: with one
    // texture coordinate and the channels color and weight, weight has two before it and gets 2.
    for (const auto& entry : meshData.channels)
        if (compareMapChannelNames(entry.first, name)) ++channel;
    return channel;
}

void HdKeloMesh::takeSubsetMaterial(HdSceneDelegate* delegate, HdKeloExporter& exporter) {
    // One material over the subsets stands for the mesh's own: its
    // settings replace those of the bound material, which each sync copies afresh.
    if (meshData.subsetMaterials.size() == 1)
        if (const auto* source = dynamic_cast<const HdKeloMaterialExportSource*>(
                getMaterialSprim(delegate, meshData.subsetMaterials.front())))
            settings = source->exportSettings();
    // Runs after the settings may have been replaced by those of the single subset material, and
    // before the multi-material takes over the handle.
    takeMaterial(exporter, delegate, [this](const TfToken& primvar) { return mapChannelOf(primvar); });
    // Assigned last so that the multi-material prevails over the handle of the bound material.
    if (subsetsMaterial.handle) exportState.materialHandle = subsetsMaterial;
}
