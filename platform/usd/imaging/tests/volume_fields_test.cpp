/*
 * Checks that a volume's field descriptors come back from the scripted scene delegate, and that a
 * field prim keeps its id and dirty bit values. The descriptor links the volume to its field by
 * name, prim type and path.
 */
#include "pxr/imaging/hd/field.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "recording_render_delegate.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

class TestVolumeField final : public HdField {
public:
    using HdField::HdField;
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits* bits) override { *bits = Clean; }
    HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }
};

TEST(HdVolumeFields, VolumesNameTheirFieldBprims) {
    pellorn::hd::testing::Journal journal;
    pellorn::hd::testing::RecordingRenderDelegate renderDelegate{journal};
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate delegate{index.get(), SdfPath("/scene")};
    const SdfPath volume("/smoke"), density("/smoke/density");
    delegate.Add(ScriptedSceneDelegate::Kind::Rprim, TfToken("volume"), volume)
        .VolumeField(TfToken("density"), TfToken("openvdbAsset"), density);
    const HdVolumeFieldDescriptorVector fields = delegate.GetVolumeFieldDescriptors(volume);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], (HdVolumeFieldDescriptor{TfToken("density"), TfToken("openvdbAsset"), density}));
    // The qualified call skips virtual dispatch and runs the base class version, whose answer is
    // an empty list even for a volume with scripted fields.
    EXPECT_TRUE(delegate.HdSceneDelegate::GetVolumeFieldDescriptors(volume).empty());

    const TestVolumeField field(density);
    EXPECT_EQ(field.GetId(), density);
    EXPECT_EQ(HdField::AllDirty, HdField::DirtyTransform | HdField::DirtyParams);
    // Pins the numeric value, so renumbering the bits fails here even if AllDirty still combines
    // them correctly.
    EXPECT_EQ(HdField::DirtyParams, 2u);
}

}  // namespace
