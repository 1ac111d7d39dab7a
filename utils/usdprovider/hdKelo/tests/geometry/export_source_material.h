// A material sprim for tests whose export settings the test writes by hand,
// recording the prims that become its users.
#pragma once

#include "hdKelo/material_export_source.h"

#include "pxr/imaging/hd/sprim.h"

#include <vector>

class ExportSourceMaterial final : public PXR_NS::HdSprim, public HdKeloMaterialExportSource {
public:
    explicit ExportSourceMaterial(const PXR_NS::SdfPath& id) : HdSprim(id) {}
    void Sync(PXR_NS::HdSceneDelegate*, PXR_NS::HdRenderParam*, PXR_NS::HdDirtyBits*) override {}
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    const HdKeloPrimExportSettings& exportSettings() const override { return settings; }
    void addUser(const PXR_NS::SdfPath& rprimId) override { users.push_back(rprimId); }
    HdKeloPrimExportSettings settings{this};
    std::vector<PXR_NS::SdfPath> users;
};
