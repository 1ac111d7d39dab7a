/*
 * Checks what the Hydra base classes for render passes and render buffers do on their own. One
 * test double logs each hook the pass base calls, so a test drives the public methods and then
 * compares the log. The other fills in the buffer's overrides with fixed answers, leaving the
 * base's own behaviour to be observed. No render index or renderer is involved.
 */
#include "pxr/imaging/hd/renderBuffer.h"
#include "pxr/imaging/hd/renderPass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Records which hook the base dispatched to, in order.
class HookRecordingRenderPass final : public HdRenderPass {
public:
    using HdRenderPass::HdRenderPass;
    std::vector<std::string> calls;
    TfTokenVector executedTags;

protected:
    // The state pointer is ignored, which lets the test pass null. The tags are copied so they can
    // be compared after the call returns.
    void _Execute(const HdRenderPassStateSharedPtr&, const TfTokenVector& renderTags) override {
        calls.emplace_back("execute");
        executedTags = renderTags;
    }
    void _MarkCollectionDirty() override { calls.emplace_back("dirty"); }
    void _Sync() override { calls.emplace_back("sync"); }
};

// Holds no storage: Allocate reports success without reserving memory and Map yields null.
// GetResource is not overridden, so a call to it reaches the base.
class MinimalRenderBuffer final : public HdRenderBuffer {
public:
    using HdRenderBuffer::HdRenderBuffer;
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    bool Allocate(const GfVec3i&, HdFormat, bool) override { return true; }
    unsigned int GetWidth() const override { return 0; }
    unsigned int GetHeight() const override { return 0; }
    unsigned int GetDepth() const override { return 0; }
    HdFormat GetFormat() const override { return HdFormatInvalid; }
    bool IsMultiSampled() const override { return false; }
    void* Map() override { return nullptr; }
    void Unmap() override {}
    bool IsMapped() const override { return false; }
    void Resolve() override {}
    bool IsConverged() const override { return true; }

protected:
    void _Deallocate() override {}
};

}  // namespace

TEST(HdRenderPassBase, KeepsIndexAndCollectionAndDispatchesToHooks) {
    const HdRprimCollection geometry{TfToken("geometry"), {SdfPath("/World")}};
    HookRecordingRenderPass pass{nullptr, geometry};
    EXPECT_EQ(pass.GetRenderIndex(), nullptr);
    EXPECT_EQ(pass.GetRprimCollection(), geometry);

    pass.Sync();
    pass.Execute(nullptr, {TfToken("geometry"), TfToken("guide")});
    // The whole list is compared, so an extra, missing or reordered hook call fails. The outer
    // parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(pass.calls, (std::vector<std::string>{"sync", "execute"}));
    EXPECT_EQ(pass.executedTags, (TfTokenVector{TfToken("geometry"), TfToken("guide")}));
}

TEST(HdRenderPassBase, MarksCollectionDirtyOnlyWhenItChanges) {
    const HdRprimCollection geometry{TfToken("geometry"), {SdfPath("/World")}};
    HookRecordingRenderPass pass{nullptr, geometry};
    pass.SetRprimCollection(geometry);
    EXPECT_TRUE(pass.calls.empty());

    // The name matches the first collection and the root path alone differs, so the comparison
    // must take root paths into account.
    const HdRprimCollection otherRoot{TfToken("geometry"), {SdfPath("/Other")}};
    pass.SetRprimCollection(otherRoot);
    EXPECT_EQ(pass.calls, std::vector<std::string>{"dirty"});
    EXPECT_EQ(pass.GetRprimCollection(), otherRoot);
}

TEST(HdRenderBufferBase, IsABprimWithAnEmptyDefaultResource) {
    MinimalRenderBuffer buffer{SdfPath("/Render/Aov/color")};
    const HdBprim& asBprim = buffer;
    EXPECT_EQ(asBprim.GetId(), SdfPath("/Render/Aov/color"));
    EXPECT_TRUE(buffer.GetResource(false).IsEmpty());
    EXPECT_TRUE(buffer.GetResource(true).IsEmpty());
}
