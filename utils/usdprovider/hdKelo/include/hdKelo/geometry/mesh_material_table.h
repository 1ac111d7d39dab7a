// The materials of one mesh export: one small id per distinct material path
// of the mesh's subsets, in order of first request. Asking for an id also
// records the mesh as a user of the material and collects the primvars the
// material reads.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/usd/sdf/path.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct HdKeloPrimExportSettings;

class MeshMaterialTable {
public:
    MeshMaterialTable(PXR_NS::HdSceneDelegate* scene, PXR_NS::SdfPath primPath,
                      const HdKeloPrimExportSettings& meshSettings, std::set<PXR_NS::TfToken>& primvars);

    // The path's id; an empty path or one without a material sprim takes the
    // mesh's own material under its own id; -1 when the mesh has none either.
    int idForPath(const PXR_NS::SdfPath& materialPath);
    // Materials by id.
    const std::vector<PXR_NS::HdSprim*>& materials() const { return _materials; }
    const std::vector<std::uint64_t>& pathHashes() const { return _pathHashes; }

private:
    PXR_NS::HdSceneDelegate* _scene;
    PXR_NS::SdfPath _primPath;
    PXR_NS::HdSprim* _meshMaterial;
    std::set<PXR_NS::TfToken>& _primvars;
    std::vector<PXR_NS::HdSprim*> _materials;
    std::unordered_map<std::string, int> _ids;
    std::vector<std::uint64_t> _pathHashes;
};
