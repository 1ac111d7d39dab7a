/*
 * Checks the colour factor computed from a camera's exposure settings. The first test runs a table
 * of settings through computeCameraExposureColor and compares each component with exposure(),
 * which restates the formula independently; the second calls normalizedInverseWhiteBalance alone
 * with a component close to zero.
 */
#include "kldx/hub/exposure_color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kldx {
namespace {

constexpr float kPhotometricScale = 0.0020943950f;

struct ExposureCase {
  const char* name;
  CameraExposureSettings camera;
  std::array<float, 3> expected;
};

// e = ISO / (120 N'^2 P S), with N' = N (c + 1) / c and c = focus / aperture distance.
float exposure(float iso, float effectiveN, float shutter) {
  // With f-number 8 and focus at twice the aperture distance, c is 2 and the caller passes 8 * 3 /
  // 2 = 12 as effectiveN.
  return iso / (120.0f * effectiveN * effectiveN * kPhotometricScale * shutter);
}

TEST(ExposureColor, FollowsTheCameraSettings) {
  // 8000 is 8 * 8 * 125, the plain f-number squared times the shutter value of the mode 2 case;
  // the extended 16 enters only through exposure(). The ISO of 999 in that case must have no
  // effect.
  const float fromEv = 100.0f * std::exp2(std::log2(8000.0f) - 13.0f);  // about 97.66
  // The mean of the inverses is 4/3, so this is 0.75 and the expected factors are 0.75, 1.5 and
  // 0.75.
  const float halfWhite = 1.0f / ((1.0f + 2.0f + 1.0f) / 3.0f);           // inverses 1, 2, 1
  const ExposureCase cases[] = {
      {"mode 0 is white whatever the rest", {0, 400.0f, 2.0f, 50.0f, 3.0f, 1.0f, 1.0f, {0.5f, 1.0f, 2.0f}}, {1, 1, 1}},
      {"mode 1 reads the ISO; focus at twice the aperture distance",
       {1, 200.0f, 8.0f, 125.0f, 0.0f, 20.0f, 10.0f, {1, 1, 1}},
       {exposure(200.0f, 12.0f, 125.0f), exposure(200.0f, 12.0f, 125.0f), exposure(200.0f, 12.0f, 125.0f)}},
      {"mode 2 derives the ISO from the exposure value",
       {2, 999.0f, 8.0f, 125.0f, 13.0f, 10.0f, 10.0f, {1, 1, 1}},
       {exposure(fromEv, 16.0f, 125.0f), exposure(fromEv, 16.0f, 125.0f), exposure(fromEv, 16.0f, 125.0f)}},
      {"a zero focus distance keeps the f-number",
       {1, 100.0f, 4.0f, 60.0f, 0.0f, 0.0f, 10.0f, {1, 1, 1}},
       {exposure(100.0f, 4.0f, 60.0f), exposure(100.0f, 4.0f, 60.0f), exposure(100.0f, 4.0f, 60.0f)}},
      {"a zero aperture distance keeps the f-number",
       {1, 100.0f, 4.0f, 60.0f, 0.0f, 10.0f, 0.0f, {1, 1, 1}},
       {exposure(100.0f, 4.0f, 60.0f), exposure(100.0f, 4.0f, 60.0f), exposure(100.0f, 4.0f, 60.0f)}},
      {"white balance is inverted and normalised",
       {1, 100.0f, 4.0f, 60.0f, 0.0f, 0.0f, 0.0f, {1.0f, 0.5f, 1.0f}},
       {halfWhite * exposure(100.0f, 4.0f, 60.0f), 2.0f * halfWhite * exposure(100.0f, 4.0f, 60.0f),
        halfWhite * exposure(100.0f, 4.0f, 60.0f)}},
      {"black white balance counts as white",
       {1, 100.0f, 4.0f, 60.0f, 0.0f, 0.0f, 0.0f, {0, 0, 0}},
       {exposure(100.0f, 4.0f, 60.0f), exposure(100.0f, 4.0f, 60.0f), exposure(100.0f, 4.0f, 60.0f)}},
  };
  for (const ExposureCase& c : cases) {
    const std::array<float, 3> colour = computeCameraExposureColor(c.camera, kPhotometricScale);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::isfinite(colour[i])) << c.name;
      EXPECT_NEAR(colour[i], c.expected[i], std::fabs(c.expected[i]) * 1e-5f) << c.name << " component " << i;
    }
  }
  EXPECT_NEAR(fromEv, 97.66f, 0.01f);
}

TEST(ExposureColor, WhiteBalanceDropsComponentsTooCloseToZero) {
  // Inverses 0, 1, 1: the mean is 2/3.
  const std::array<float, 3> colour = normalizedInverseWhiteBalance({1e-19f, 1.0f, 1.0f});
  // Inverted as it stands, 1e-19 would become 1e19, dominate the mean and push the other two
  // components almost to zero.
  EXPECT_EQ(colour[0], 0.0f);
  EXPECT_FLOAT_EQ(colour[1], 1.5f);
  EXPECT_FLOAT_EQ(colour[2], 1.5f);
}

}  // namespace
}  // namespace kldx
