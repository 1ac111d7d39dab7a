#include "vendor/nis.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using vendor::nis::Table;

float rowSum(const std::array<float, vendor::nis::kTaps>& row) { return std::accumulate(row.begin(), row.end(), 0.0f); }

TEST(NisTables, HoldThePublishedRows) {
  const Table& scaler = vendor::nis::scalerCoefficients();
  const Table& usm = vendor::nis::usmCoefficients();
  using Row = std::array<float, vendor::nis::kTaps>;
  EXPECT_EQ(scaler[0], (Row{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(scaler[1], (Row{0.0029f, -0.0127f, 1.0000f, 0.0132f, -0.0034f, 0, 0, 0}));
  EXPECT_EQ(scaler[32], (Row{0.0244f, -0.1357f, 0.6113f, 0.6113f, -0.1357f, 0.0244f, 0, 0}));
  EXPECT_EQ(scaler[63], (Row{0, -0.0034f, 0.0132f, 1.0000f, -0.0127f, 0.0029f, 0, 0}));
  EXPECT_EQ(usm[0], (Row{0, -0.6001f, 1.2002f, -0.6001f, 0, 0, 0, 0}));
  EXPECT_EQ(usm[32], (Row{0.0132f, -0.3394f, 0.3262f, 0.3262f, -0.3394f, 0.0132f, 0, 0}));
}

TEST(NisTables, ScalerRowsKeepBrightnessAndSharpeningRowsAddNone) {
  const Table& scaler = vendor::nis::scalerCoefficients();
  const Table& usm = vendor::nis::usmCoefficients();
  for (int p = 0; p < vendor::nis::kPhases; ++p) {
    EXPECT_NEAR(rowSum(scaler[p]), 1.0f, 2e-3f) << p;
    EXPECT_NEAR(rowSum(usm[p]), 0.0f, 1e-4f) << p;
    // Taps 6 and 7 are unused.
    EXPECT_EQ(scaler[p][6], 0.0f);
    EXPECT_EQ(usm[p][7], 0.0f);
  }
  // The generated rows lie close to the published ones they sit between:
  // phase 2 near phase 1, and the rows mirror around phase 32.
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(scaler[2][k], scaler[1][k], 0.02f) << k;
    EXPECT_NEAR(scaler[40][k], scaler[24][5 - k], 1e-6f) << k;
    EXPECT_NEAR(usm[40][k], usm[24][5 - k], 1e-6f) << k;
  }
}

TEST(NisConfig, FromSharpnessAndSizes) {
  vendor::nis::Config config{};
  ASSERT_TRUE(vendor::nis::updateConfig(config, 0.25f, 0, 0, 960, 540, 960, 540, 0, 0, 1920, 1080, 1920, 1080));
  EXPECT_FLOAT_EQ(config.scaleX, 0.5f);
  EXPECT_FLOAT_EQ(config.scaleY, 0.5f);
  EXPECT_FLOAT_EQ(config.srcNormX, 1.0f / 960.0f);
  EXPECT_FLOAT_EQ(config.dstNormY, 1.0f / 1080.0f);
  EXPECT_EQ(config.outputViewportWidth, 1920u);
  EXPECT_FLOAT_EQ(config.sharpness, 0.25f);
  EXPECT_GT(config.sharpStrength, 0.0f);
  // Sharpness beyond the range is clamped; an empty size is refused.
  ASSERT_TRUE(vendor::nis::updateConfig(config, 5.0f, 0, 0, 4, 4, 4, 4, 0, 0, 8, 8, 8, 8));
  EXPECT_FLOAT_EQ(config.sharpness, 1.0f);
  EXPECT_FALSE(vendor::nis::updateConfig(config, 0.5f, 0, 0, 0, 4, 4, 4, 0, 0, 8, 8, 8, 8));
  EXPECT_FLOAT_EQ(config.scaleX, 0.5f);
}

}  // namespace
