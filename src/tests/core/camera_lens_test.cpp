// The thin-lens field of view with its breathing, its limits, and the
// focal length found for a wanted field of view.
#include <gtest/gtest.h>

#include <cmath>

#include "kldx/objects/cameras/camera_lens.h"

namespace {

// A 36 mm film and a 50 mm lens in metres, focused at 10 m.
kldx::CameraLensParams lens50() {
  kldx::CameraLensParams lens;
  lens.filmGate = 0.036f;
  lens.focalLength = 0.05f;
  lens.zoomFactor = 1.0f;
  lens.focusDistance = 10.0f;
  return lens;
}

TEST(CameraLens, WithoutTiltOrShiftTheFieldOfViewIsTheFocusedThinLenss) {
  for (const float zoom : {1.0f, 2.0f}) {
    kldx::CameraLensParams lens = lens50();
    lens.zoomFactor = zoom;
    const float g = lens.filmGate, d = lens.focusDistance, f = lens.focalLength;
    EXPECT_NEAR(kldx::cameraHorizontalFov(lens), 2.0f * std::atan(g * (d - f) / (2.0f * zoom * f * d)), 1e-6f);
  }
  // Focused far away it is the pinhole's.
  kldx::CameraLensParams far = lens50();
  far.focusDistance = 1e6f;
  EXPECT_NEAR(kldx::cameraHorizontalFov(far), 2.0f * std::atan(0.036f / (2.0f * 0.05f)), 1e-5f);
  // A shift of a fifth of the film looks where the point a fifth from the
  // centre does; rays are unit vectors looking down minus z.
  kldx::CameraLensParams shifted = lens50();
  shifted.horizontalShift = 0.2f;
  const KUtils::Vector centre = kldx::cameraRayDirection(0.0f, 0.0f, shifted);
  const KUtils::Vector aside = kldx::cameraRayDirection(0.2f, 0.0f, lens50());
  EXPECT_NEAR(KUtils::length(centre), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(centre.x, aside.x);
  EXPECT_FLOAT_EQ(centre.z, aside.z);
  EXPECT_NE(centre.x, 0.0f);
  EXPECT_LT(centre.z, 0.0f);
}

TEST(CameraLens, FocusAtOrInsideTheFocalLengthGivesAZeroOrNegativeAngleAsComputed) {
  kldx::CameraLensParams lens = lens50();
  lens.focusDistance = lens.focalLength;
  EXPECT_EQ(kldx::cameraHorizontalFov(lens), 0.0f);
  lens.focusDistance = 0.04f;
  EXPECT_LT(kldx::cameraHorizontalFov(lens), 0.0f);
}

TEST(CameraLens, AVeryWideViewStopsAt178Point2Degrees) {
  kldx::CameraLensParams lens = lens50();
  lens.filmGate = 100.0f;
  EXPECT_EQ(kldx::cameraHorizontalFov(lens), kldx::kMaxHorizontalFov);
  lens = lens50();
  lens.focalLength = 1e-6f;
  EXPECT_EQ(kldx::cameraHorizontalFov(lens), kldx::kMaxHorizontalFov);
}

// The search's 25 evaluations over 0.0001 to 500 scene units come within
// 500 / 2^23 of the focal length the thin lens needs.
TEST(CameraLens, TheFocalLengthForAFieldOfViewIsTheThinLenssWithinTheSearchsStep) {
  for (const float degrees : {10.0f, 39.6f, 60.0f, 90.0f}) {
    SCOPED_TRACE(degrees);
    kldx::CameraLensParams lens = lens50();
    const float wanted = degrees * 3.1415927f / 180.0f;
    const float g = lens.filmGate, d = lens.focusDistance;
    const float exact = g * d / (2.0f * d * std::tan(wanted / 2.0f) + g);
    const float focal = kldx::focalLengthForFov(wanted, lens);
    EXPECT_EQ(lens.focalLength, focal);
    EXPECT_NEAR(focal, exact, 500.0f / 8388608.0f);
  }
  // In millimetre units the step is fine enough to give the angle back.
  kldx::CameraLensParams millimetres = lens50();
  millimetres.filmGate = 36.0f;
  millimetres.focusDistance = 10000.0f;
  const float wanted = 0.7f;
  kldx::focalLengthForFov(wanted, millimetres);
  EXPECT_NEAR(kldx::cameraHorizontalFov(millimetres), wanted, 1e-5f);
}

// Out of reach of 0.0001 to 500 scene units the search ends at the nearer
// bound's side after its 25 evaluations.
TEST(CameraLens, AFieldOfViewOutOfReachEndsNearTheNearerBound) {
  kldx::CameraLensParams narrow = lens50();
  narrow.focusDistance = 1e7f;
  EXPECT_NEAR(kldx::focalLengthForFov(1e-7f, narrow), 500.0f, 1e-4f);
  kldx::CameraLensParams wide = lens50();
  // Wider than the widest reported view.
  EXPECT_NEAR(kldx::focalLengthForFov(3.12f, wide), 1e-4f, 2e-5f);
}

}  // namespace
