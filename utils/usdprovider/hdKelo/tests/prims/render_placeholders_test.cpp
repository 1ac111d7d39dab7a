/*
 * Pins down that the render pass and the render buffer are placeholders: the pass counts as
 * converged at any point, and the buffer accepts an allocation yet stays empty. Most calls go
 * through references to the Hydra base classes, so what is tested is the virtual interface a
 * render index or task would use.
 */
#include "hdKelo/prims/render_buffer.h"
#include "hdKelo/prims/render_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

TEST(HdKeloRenderPass, ConvergedBeforeAndAfterExecution) {
    // The pass is made without a render index, so none of the calls below may depend on one.
    const auto pass = std::make_shared<HdKeloRenderPass>(nullptr, HdRprimCollection{TfToken("geometry")});
    HdRenderPass& base = *pass;
    EXPECT_TRUE(base.IsConverged());
    base.Sync();
    base.Execute(std::make_shared<HdRenderPassState>(), {TfToken("geometry")});
    EXPECT_TRUE(base.IsConverged());
    base.SetRprimCollection(HdRprimCollection{TfToken("other")});
    EXPECT_TRUE(base.IsConverged());
    // Nothing in this test gives the pass an exporter, and syncing and executing it must not make
    // one appear.
    EXPECT_EQ(pass->exporter, nullptr);
}

// Four formats with and without multisampling give eight allocations, all on the same buffer and
// with no release in between.
TEST(HdKeloRenderBuffer, AllocationLeavesItEmptyInEveryFormat) {
    HdKeloRenderBuffer buffer{SdfPath("/Render/Vars/color")};
    HdRenderBuffer& base = buffer;
    constexpr std::array renderBufferFormats{HdFormatUNorm8Vec4, HdFormatFloat16Vec4, HdFormatFloat32, HdFormatInt32};
    for (const HdFormat format : renderBufferFormats) {
        for (const bool multiSampled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " multisampled " << multiSampled);
            // Success is reported although the size stays 0 by 0: a caller that checks the result
            // carries on, and one that needs pixels has to look at the size.
            EXPECT_TRUE(base.Allocate(GfVec3i(1920, 1080, 1), format, multiSampled));
            EXPECT_EQ(base.GetWidth(), 0u);
            EXPECT_EQ(base.GetHeight(), 0u);
            EXPECT_EQ(base.GetDepth(), 0u);
            EXPECT_EQ(base.GetFormat(), HdFormatInvalid);
            EXPECT_FALSE(base.IsMultiSampled());
        }
    }
}

TEST(HdKeloRenderBuffer, MapGivesNullAndTheBufferStaysUnmapped) {
    HdKeloRenderBuffer buffer{SdfPath("/Render/Vars/depth")};
    HdRenderBuffer& base = buffer;
    EXPECT_TRUE(base.Allocate(GfVec3i(1920, 1080, 1), HdFormatFloat32, false));
    EXPECT_EQ(base.Map(), nullptr);
    EXPECT_FALSE(base.IsMapped());
    // Unmapping after a null Map, and resolving a buffer without storage, must both be harmless.
    base.Unmap();
    base.Resolve();
    EXPECT_TRUE(base.IsConverged());
    EXPECT_TRUE(base.GetResource(false).IsEmpty());
}

TEST(HdKeloRenderBuffer, SyncTakesNothingAndAsksForNoDirtyBits) {
    HdKeloRenderBuffer buffer{SdfPath("/Render/Vars/color")};
    HdBprim& bprim = buffer;
    EXPECT_EQ(bprim.GetInitialDirtyBitsMask(), 0u);
    // Sets eight bits so that a sync that cleared or changed them would show. They must come back
    // as 0xff, unlike with the exporter's sprims, whose sync leaves zero.
    HdDirtyBits dirtyBits = 0xffu;
    // The null scene delegate and render parameter are accepted because this sync reads neither.
    bprim.Sync(nullptr, nullptr, &dirtyBits);
    EXPECT_EQ(dirtyBits, 0xffu);
    bprim.Finalize(nullptr);
    EXPECT_EQ(buffer.GetWidth(), 0u);
    EXPECT_EQ(bprim.GetId(), SdfPath("/Render/Vars/color"));
}
