// A material sprim for tests whose export settings the test writes by hand,
// recording the prims that become its users (as a bound material, and as
// the material of a mesh's subsets).
#pragma once

#include "hdKelo/materials/bindable_material.h"
#include "hdKelo/materials/material_export_source.h"

#include "pxr/imaging/hd/sprim.h"

#include <mutex>
#include <set>
#include <vector>

class ExportSourceMaterial final : public PXR_NS::HdSprim,
                                   public HdKeloMaterialExportSource,
                                   public BindableMaterial {
public:
    explicit ExportSourceMaterial(const PXR_NS::SdfPath& id) : HdSprim(id) {}
    void Sync(PXR_NS::HdSceneDelegate*, PXR_NS::HdRenderParam*, PXR_NS::HdDirtyBits*) override {}
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    const HdKeloPrimExportSettings& exportSettings() const override { return settings; }
    // Meshes synced in parallel record themselves at once.
    void addUser(const PXR_NS::SdfPath& rprimId) override {
        const std::lock_guard hold(usersMutex);
        users.push_back(rprimId);
    }
    void addMaterialUser(const PXR_NS::SdfPath& prim) override {
        const std::lock_guard hold(usersMutex);
        subsetUsers.push_back(prim);
    }
    std::vector<PXR_NS::SdfPath> materialUsers() const override {
        const std::lock_guard hold(usersMutex);
        return subsetUsers;
    }
    std::set<PXR_NS::TfToken> requiredPrimvars() const override { return settings.userAttributeNames; }
    HdKeloPrimExportSettings settings{this};
    std::vector<PXR_NS::SdfPath> users;
    std::vector<PXR_NS::SdfPath> subsetUsers;
    mutable std::mutex usersMutex;
};
