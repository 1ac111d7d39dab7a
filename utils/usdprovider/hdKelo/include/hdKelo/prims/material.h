// The delegate's Hydra material: its sync has the material's networks made
// into renderer plug-ins and keeps what they mean for the geometry bound to
// it in one export-settings record, marking the geometry dirty when a
// change needs it exported again.
#pragma once

#include "hdKelo/materials/bindable_material.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/prims/prim_export_settings.h"

#include "pxr/imaging/hd/material.h"
#include "pxr/usd/sdf/path.h"

#include <mutex>
#include <string>
#include <unordered_set>

class HdKeloExporter;

// Makes a material's networks into renderer plug-ins and fills the
// material's export settings with what they mean for its geometry.
class HdKeloMaterialNetworkTranslation {
public:
    virtual ~HdKeloMaterialNetworkTranslation() = default;
    virtual void exportMaterial(HdKeloExporter& exporter, const PXR_NS::SdfPath& materialId,
                                const PXR_NS::HdMaterialNetworkMap& networks, HdKeloPrimExportSettings& settings) = 0;
};

// "all" for both material bits, else "params" and "resource" as set.
std::string materialDirtyBitsText(PXR_NS::HdDirtyBits bits);

class HdKeloMaterial final : public PXR_NS::HdMaterial, public HdKeloMaterialExportSource, public BindableMaterial {
public:
    // `translation` (not owned) translates the networks; without one a
    // network leaves the settings at their defaults.
    HdKeloMaterial(const PXR_NS::SdfPath& id, HdKeloMaterialNetworkTranslation* translation);

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }

    void addUser(const PXR_NS::SdfPath& rprimId) override;
    const HdKeloPrimExportSettings& exportSettings() const override { return settings; }
    // A copy, taken under the users' lock.
    std::unordered_set<PXR_NS::SdfPath, PXR_NS::SdfPath::Hash> getUsers() const;

    // What the mesh export and the render channels ask of a bound material.
    void addMaterialUser(const PXR_NS::SdfPath& prim) override { addUser(prim); }
    std::vector<PXR_NS::SdfPath> materialUsers() const override;
    std::set<PXR_NS::TfToken> requiredPrimvars() const override { return settings.userAttributeNames; }

private:
    HdKeloPrimExportSettings settings{this};
    std::unordered_set<PXR_NS::SdfPath, PXR_NS::SdfPath::Hash> users;
    mutable std::mutex usersMutex;
    HdKeloMaterialNetworkTranslation* translation;
};
