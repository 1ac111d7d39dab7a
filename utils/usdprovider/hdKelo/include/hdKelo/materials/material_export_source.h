// The face a material sprim shows the geometry bound to it: the export
// settings its sync computed, and the list of prims to mark dirty when they
// change.
#pragma once

#include "hdKelo/prims/prim_export_settings.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

class HdKeloMaterialExportSource {
public:
    virtual ~HdKeloMaterialExportSource() = default;
    virtual const HdKeloPrimExportSettings& exportSettings() const = 0;
    virtual void addUser(const PXR_NS::SdfPath& rprimId) = 0;
};

// A copy of the export settings of the prim's bound material, the prim
// recorded as one of its users; the defaults when the prim has no material
// that shows this face.
HdKeloPrimExportSettings boundMaterialExportSettings(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& rprimId);
