#include "hdKelo/delegate/render_delegate.h"

#include "hdKelo/prims/camera.h"
#include "hdKelo/prims/material.h"
#include "hdKelo/prims/render_buffer.h"

#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include "delegate_fixture.h"

#include <gtest/gtest.h>

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A scene whose materials have empty networks.
class EmptyNetworkSceneDelegate final : public HdSceneDelegate {
public:
    explicit EmptyNetworkSceneDelegate(HdRenderIndex* index) : HdSceneDelegate(index, SdfPath("/scene")) {}
    VtValue GetMaterialResource(const SdfPath&) override { return VtValue(HdMaterialNetworkMap{}); }
};

using DelegateRenderIndexTest = DelegateTest;

TEST_F(DelegateRenderIndexTest, TheIndexKeepsThePrimsTheDelegateMakes) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    std::unique_ptr<HdRenderIndex> index(HdRenderIndex::New(&delegate, {}));
    EmptyNetworkSceneDelegate scene(index.get());
    const SdfPath material("/Looks/Plain");
    index->InsertSprim(HdPrimTypeTokens->material, &scene, material);
    index->InsertBprim(HdPrimTypeTokens->renderBuffer, &scene, SdfPath("/buffers/color"));
    index->InsertSprim(HdPrimTypeTokens->camera, &scene, SdfPath("/cam"));
    index->InsertRprim(HdPrimTypeTokens->mesh, &scene, SdfPath("/mesh"));

    EXPECT_NE(dynamic_cast<HdKeloMaterial*>(index->GetSprim(HdPrimTypeTokens->material, material)), nullptr);
    EXPECT_NE(dynamic_cast<HdKeloRenderBuffer*>(index->GetBprim(HdPrimTypeTokens->renderBuffer,
                                                                SdfPath("/buffers/color"))),
              nullptr);
    EXPECT_NE(dynamic_cast<HdKeloCamera*>(index->GetSprim(HdPrimTypeTokens->camera, SdfPath("/cam"))), nullptr);
    EXPECT_TRUE(index->HasRprim(SdfPath("/mesh")));

    index->SyncAll();
    delegate.CommitResources(&index->GetChangeTracker());
    EXPECT_TRUE(delegate.getExporter().isMaterialSynced(material));
    index->RemoveSprim(HdPrimTypeTokens->material, material);
    EXPECT_FALSE(delegate.getExporter().isMaterialSynced(material));
}

}  // namespace
