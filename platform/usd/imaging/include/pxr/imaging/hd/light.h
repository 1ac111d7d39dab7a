// A light state prim, with Hydra's light dirty bits. A light may be placed
// by an instancer; it keeps the instancer's id as rprims do.
#pragma once

#include "pxr/imaging/hd/sprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdLight : public HdSprim {
public:
    enum DirtyBits : HdDirtyBits {
        Clean = 0,
        DirtyTransform = 1 << 0,
        DirtyParams = 1 << 1,
        DirtyShadowParams = 1 << 2,
        DirtyCollection = 1 << 3,
        DirtyResource = 1 << 4,
        DirtyInstancer = 1 << 16,
        AllDirty = DirtyTransform | DirtyParams | DirtyShadowParams | DirtyCollection | DirtyResource |
                   DirtyInstancer,
    };

    explicit HdLight(const SdfPath& id) : HdSprim(id) {}
    ~HdLight() override;

    const SdfPath& GetInstancerId() const { return _instancerId; }

protected:
    // Re-reads the instancer id when DirtyInstancer is set.
    void _UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits);

private:
    SdfPath _instancerId;
};

PXR_NAMESPACE_CLOSE_SCOPE
