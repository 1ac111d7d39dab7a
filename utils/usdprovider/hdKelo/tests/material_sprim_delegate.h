// A render delegate for tests that makes material sprims of one test type
// and nothing else.
#pragma once

#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/imaging/hd/tokens.h"

// Material must derive from HdSprim and be constructible from a prim path alone. A material class
// that needs more arguments, such as a translation, cannot be used with this delegate.
template <class Material>
class MaterialSprimDelegate final : public PXR_NS::HdRenderDelegate {
public:
    const PXR_NS::TfTokenVector& GetSupportedRprimTypes() const override { return none; }
    // Materials are the one type on offer; the rprim and bprim lists share an empty vector.
    const PXR_NS::TfTokenVector& GetSupportedSprimTypes() const override { return materials; }
    const PXR_NS::TfTokenVector& GetSupportedBprimTypes() const override { return none; }
    PXR_NS::HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    PXR_NS::HdRprim* CreateRprim(const PXR_NS::TfToken&, const PXR_NS::SdfPath&) override { return nullptr; }
    void DestroyRprim(PXR_NS::HdRprim*) override {}
    PXR_NS::HdSprim* CreateSprim(const PXR_NS::TfToken&, const PXR_NS::SdfPath& id) override {
        return new Material(id);
    }
    // Frees what CreateSprim allocated. The delete goes through the base pointer and relies on
    // HdSprim's virtual destructor.
    void DestroySprim(PXR_NS::HdSprim* sprim) override { delete sprim; }
    PXR_NS::HdBprim* CreateBprim(const PXR_NS::TfToken&, const PXR_NS::SdfPath&) override { return nullptr; }
    void DestroyBprim(PXR_NS::HdBprim*) override {}
    // No instancer is made, so tests with instanced prims need another delegate.
    PXR_NS::HdInstancer* CreateInstancer(PXR_NS::HdSceneDelegate*, const PXR_NS::SdfPath&) override {
        return nullptr;
    }
    void DestroyInstancer(PXR_NS::HdInstancer*) override {}
    void CommitResources(PXR_NS::HdChangeTracker*) override {}

private:
    PXR_NS::TfTokenVector none;
    PXR_NS::TfTokenVector materials{PXR_NS::HdPrimTypeTokens->material};
};
