// A render delegate for tests that sync prims by hand: it makes plain
// instancers and nothing else.
#pragma once

#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/resourceRegistry.h"

class InstancerRenderDelegate final : public PXR_NS::HdRenderDelegate {
public:
    // The same empty list answers for rprims, sprims and bprims, so a render index finds no prim
    // type here that it could create.
    const PXR_NS::TfTokenVector& GetSupportedRprimTypes() const override { return _none; }
    const PXR_NS::TfTokenVector& GetSupportedSprimTypes() const override { return _none; }
    const PXR_NS::TfTokenVector& GetSupportedBprimTypes() const override { return _none; }
    PXR_NS::HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    // A null result means that no prim was made, which is why the matching destroy calls have
    // nothing to free.
    PXR_NS::HdRprim* CreateRprim(const PXR_NS::TfToken&, const PXR_NS::SdfPath&) override { return nullptr; }
    void DestroyRprim(PXR_NS::HdRprim*) override {}
    PXR_NS::HdSprim* CreateSprim(const PXR_NS::TfToken&, const PXR_NS::SdfPath&) override { return nullptr; }
    void DestroySprim(PXR_NS::HdSprim*) override {}
    PXR_NS::HdBprim* CreateBprim(const PXR_NS::TfToken&, const PXR_NS::SdfPath&) override { return nullptr; }
    void DestroyBprim(PXR_NS::HdBprim*) override {}
    PXR_NS::HdInstancer* CreateInstancer(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id) override {
        // The instancer is allocated here and handed to the caller, who gives it back through
        // DestroyInstancer. That call deletes it, so nothing else may.
        return new PXR_NS::HdInstancer(delegate, id);
    }
    void DestroyInstancer(PXR_NS::HdInstancer* instancer) override { delete instancer; }
    void CommitResources(PXR_NS::HdChangeTracker*) override {}

private:
    PXR_NS::TfTokenVector _none;
};
