// A light filter makes no plug-in of its own: the lights that use it read it
// while they sync. Its sync re-syncs those lights.
#pragma once

#include "pxr/imaging/hd/sprim.h"
#include "pxr/base/tf/token.h"

class HdKeloLightFilter final : public PXR_NS::HdSprim {
public:
    HdKeloLightFilter(const PXR_NS::TfToken& typeToken, const PXR_NS::SdfPath& id);

    // Marks every light linked to this filter params-dirty.
    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    void Finalize(PXR_NS::HdRenderParam* /*renderParam*/) override {}
    // Every bit but the params bit.
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return 0xFFFFFFFDu; }

    const PXR_NS::TfToken typeToken;
};
