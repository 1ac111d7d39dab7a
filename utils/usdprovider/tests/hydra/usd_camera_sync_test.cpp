// A camera read from ".usda" text by the imaging delegate and synced by the
// renderer's render delegate: its lens, film back, clipping and projection
// reach the camera state as authored.
#include "usda_delegate_fixture.h"

#include "hdKelo/prims/camera_state.h"

#include "pxr/imaging/hd/camera.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr const char* kCameraSyncStage = R"(#usda 1.0
def Camera "Shot" {
    float horizontalAperture = 36
    float verticalAperture = 24
    float focalLength = 50
    float2 clippingRange = (0.5, 2000)
}

def Camera "Plan" {
    token projection = "orthographic"
    float horizontalAperture = 200
    float verticalAperture = 100
    float focalLength = 50
}
)";

class UsdCameraSyncTest : public UsdaDelegateTest {
protected:
    void SetUp() override { load(kCameraSyncStage); }
    HdKeloCameraState stateOf(const char* path) {
        HdKeloCameraState state;
        const auto* camera = dynamic_cast<HdCamera*>(index->GetSprim(HdPrimTypeTokens->camera, SdfPath(path)));
        EXPECT_NE(camera, nullptr) << path;
        if (camera) fillCameraState(state, renderDelegate.getExporter(), &imaging, SdfPath(path), *camera, false, false);
        return state;
    }
};

}  // namespace

TEST_F(UsdCameraSyncTest, TheLensAndClippingRangeReachTheCameraState) {
    const HdKeloCameraState shot = stateOf("/Shot");
    EXPECT_NEAR(shot.fov, 2.0f * std::atan(0.36f), 1e-5f);
    ASSERT_TRUE(shot.clippingPresent);
    EXPECT_FLOAT_EQ(shot.clippingNear, 0.5f);
    EXPECT_FLOAT_EQ(shot.clippingFar, 2000.0f);
    EXPECT_EQ(shot.orthographic, 0);
}

TEST_F(UsdCameraSyncTest, AnOrthographicCameraIsAsWideAsItsApertureInSceneUnits) {
    const HdKeloCameraState plan = stateOf("/Plan");
    EXPECT_EQ(plan.orthographic, 1);
    // 200 tenths of a unit.
    EXPECT_FLOAT_EQ(plan.orthographicWidth, 20.0f);
}
