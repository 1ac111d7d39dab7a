/*
 * Checks that the camera and light base classes pull data from a scene delegate according to the
 * dirty bits they are handed. Each test scripts a prim, builds the Hydra object directly and calls
 * Sync by hand, first with one bit and then with another. Values whose bit is not set must keep
 * their earlier state.
 */
#include "pxr/imaging/hd/camera.h"
#include "pxr/imaging/hd/light.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "recording_render_delegate.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;
using namespace pellorn::hd::testing;

namespace {

// Member order matters: the render delegate takes the journal, the index takes the render
// delegate, and the scene delegate takes the index. Members are built in this order and destroyed
// in reverse, so each outlives those built from it.
struct StatePrimScene {
    Journal journal;
    RecordingRenderDelegate renderDelegate{journal};
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate delegate{index.get(), SdfPath("/scene")};
};

class InstancedTestLight final : public HdLight {
public:
    using HdLight::HdLight;
    // Passes straight to the base's instancer update, so the test observes that helper alone.
    void Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* bits) override { _UpdateInstancer(delegate, bits); }
    HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }
};

}  // namespace

TEST(HdCameraBase, SyncReadsTheLensValuesOnParamsAndTheTransformOnItsBit) {
    StatePrimScene scene;
    GfMatrix4d moved(1.0);
    moved[3][2] = 7.0;
    const SdfPath id("/cam");
    scene.delegate.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->camera, id)
        .Transform(moved)
        .Value(HdCameraTokens->focalLength, VtValue(35.0f))
        .Value(HdCameraTokens->fStop, VtValue(2.8))
        .Value(HdCameraTokens->projection, VtValue(HdCameraTokens->orthographic))
        .Value(HdCameraTokens->clippingRange, VtValue(GfRange1f(0.5f, 90.0f)));
    HdCamera camera(id);
    HdDirtyBits bits = HdCamera::DirtyTransform;
    camera.Sync(&scene.delegate, nullptr, &bits);
    EXPECT_EQ(camera.GetTransform(), moved);
    // 50 is the value the camera had before any lens value was read, although 35 is already
    // scripted.
    EXPECT_FLOAT_EQ(camera.GetFocalLength(), 50.0f) << "lens values wait for DirtyParams";

    bits = HdCamera::DirtyParams;
    camera.Sync(&scene.delegate, nullptr, &bits);
    EXPECT_FLOAT_EQ(camera.GetFocalLength(), 35.0f);
    // The script supplies this value as a double and the focal length as a float; both must reach
    // the float getters.
    EXPECT_FLOAT_EQ(camera.GetFStop(), 2.8f);
    EXPECT_EQ(camera.GetProjection(), HdCamera::Orthographic);
    EXPECT_EQ(camera.GetClippingRange(), GfRange1f(0.5f, 90.0f));
    EXPECT_FLOAT_EQ(camera.GetHorizontalAperture(), 20.955f) << "an unanswered value keeps its fallback";
    EXPECT_EQ(camera.GetInitialDirtyBitsMask(), 15u);
}

TEST(HdLightBase, TheInstancerIdIsReadOnlyWhenItsBitIsSet) {
    StatePrimScene scene;
    const SdfPath id("/light");
    scene.delegate.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->sphereLight, id)
        .Instancer(SdfPath("/instancer"));
    InstancedTestLight light(id);
    HdDirtyBits bits = HdLight::DirtyParams;
    light.Sync(&scene.delegate, nullptr, &bits);
    EXPECT_TRUE(light.GetInstancerId().IsEmpty());
    bits = HdLight::DirtyInstancer;
    light.Sync(&scene.delegate, nullptr, &bits);
    EXPECT_EQ(light.GetInstancerId(), SdfPath("/instancer"));
    // 0x1001F is the five lowest bits plus bit 16.
    EXPECT_EQ(HdLight::AllDirty, 0x1001Fu);
}
