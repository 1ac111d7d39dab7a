/*
 * Gives each material path a mesh's faces use a small id, counted from 0 in the order of first
 * use, and hands the same id back when the path returns. Resolving a new path also registers the
 * mesh as a user of the material and adds the primvars that material needs to the caller's set.
 */
#include "hdKelo/geometry/mesh_material_table.h"

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/materials/bindable_material.h"
#include "hdKelo/prims/prim_export_settings.h"

PXR_NAMESPACE_USING_DIRECTIVE

MeshMaterialTable::MeshMaterialTable(HdSceneDelegate* scene, SdfPath primPath,
                                     const HdKeloPrimExportSettings& meshSettings, std::set<TfToken>& primvars)
    : _scene(scene), _primPath(std::move(primPath)), _meshMaterial(meshSettings.owner), _primvars(primvars) {}

int MeshMaterialTable::idForPath(const SdfPath& materialPath) {
    const std::string& key = materialPath.GetString();
    if (const auto known = _ids.find(key); known != _ids.end()) return known->second;
    HdSprim* material = getMaterialSprim(_scene, materialPath);
    if (auto* bindable = dynamic_cast<BindableMaterial*>(material)) {
        bindable->addMaterialUser(_primPath);
        const std::set<TfToken> required = bindable->requiredPrimvars();
        _primvars.insert(required.begin(), required.end());
    }
    // A path without a sprim takes the mesh's own material but still gets a separate id. With
    // neither, -1 is returned and nothing is remembered, so the next call looks again.
    if (!material) material = _meshMaterial;
    if (!material) return -1;
    const int id = static_cast<int>(_materials.size());
    _ids.emplace(key, id);
    _materials.push_back(material);
    _pathHashes.push_back(materialPath.GetHash());
    return id;
}
