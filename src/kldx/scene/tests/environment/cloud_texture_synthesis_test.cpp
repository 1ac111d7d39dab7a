// The cloud and atmosphere textures the build makes for the program's
// bundle: their sizes, ranges, tiling and a few physical checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kldx/scene/tools/cloud_texture_synthesis.h"

namespace {

namespace textures = kldx::cloud_textures;

// Mean absolute difference of neighbours along x inside the volume or map,
// and across its seam (last column to first).
struct Steps {
  double inside = 0.0;
  double seam = 0.0;
};
Steps stepsAlongX(const std::vector<uint8_t>& texels, size_t width, size_t rows, size_t stride, size_t channel) {
  Steps steps;
  for (size_t row = 0; row < rows; ++row) {
    const auto at = [&](size_t x) { return static_cast<double>(texels[(row * width + x) * stride + channel]); };
    steps.inside += std::abs(at(width / 2) - at(width / 2 - 1));
    steps.seam += std::abs(at(0) - at(width - 1));
  }
  steps.inside /= static_cast<double>(rows);
  steps.seam /= static_cast<double>(rows);
  return steps;
}

TEST(CloudTextureSynthesis, TheShapeNoiseFillsTheByteRangeAndTiles) {
  const std::vector<uint8_t> noise = textures::makeShapeNoise();
  ASSERT_EQ(noise.size(), 128u * 128u * 128u);
  const auto [low, high] = std::minmax_element(noise.begin(), noise.end());
  EXPECT_EQ(*low, 0);
  EXPECT_EQ(*high, 255);
  std::array<bool, 256> used{};
  for (const uint8_t value : noise) used[value] = true;
  EXPECT_GT(std::count(used.begin(), used.end(), true), 200);
  // Across the seam the noise changes no more than between neighbours.
  const Steps steps = stepsAlongX(noise, 128, 128 * 128, 1, 0);
  EXPECT_GT(steps.inside, 0.5);
  EXPECT_LT(steps.seam, 2.0 * steps.inside + 1.0);
}

TEST(CloudTextureSynthesis, TheMapsAreOpaqueTileAndUseTheirChannelsRange) {
  struct Case {
    textures::MapImage image;
    uint32_t size;
    size_t channels;
  };
  const Case cases[] = {{textures::makeCurlMap(), textures::kCurlSize, 2},
                        {textures::makeWeatherMap(), textures::kWeatherSize, 2},
                        {textures::makeCirrusMap(), textures::kCirrusSize, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(c.image.width, c.size);
    ASSERT_EQ(c.image.height, c.size);
    ASSERT_EQ(c.image.rgba.size(), size_t{c.size} * c.size * 4);
    for (size_t channel = 0; channel < c.channels; ++channel) {
      uint8_t low = 255, high = 0;
      for (size_t i = channel; i < c.image.rgba.size(); i += 4) {
        low = std::min(low, c.image.rgba[i]);
        high = std::max(high, c.image.rgba[i]);
      }
      EXPECT_EQ(low, 0) << channel;
      EXPECT_EQ(high, 255) << channel;
      const Steps steps = stepsAlongX(c.image.rgba, c.size, c.size, 4, channel);
      EXPECT_LT(steps.seam, 2.0 * steps.inside + 1.0) << channel;
    }
    for (size_t i = 3; i < c.image.rgba.size(); i += 4) ASSERT_EQ(c.image.rgba[i], 255);
  }
}

class AtmosphereTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tables = new textures::AtmosphereTables(textures::makeAtmosphereTables()); }
  static void TearDownTestSuite() {
    delete tables;
    tables = nullptr;
  }
  static const float* transmittance(uint32_t x, uint32_t y) {
    return &tables->transmittance[(size_t{y} * textures::kTransmittanceWidth + x) * 4];
  }
  static inline textures::AtmosphereTables* tables = nullptr;
};

TEST_F(AtmosphereTables, HaveTheBundlesSizesAndPlausibleValues) {
  ASSERT_EQ(tables->transmittance.size(), 256u * 64u * 4u);
  ASSERT_EQ(tables->inscatter.size(), 256u * 128u * 32u * 4u);
  ASSERT_EQ(tables->irradiance.size(), 64u * 16u * 4u);
  for (const float t : tables->transmittance) {
    ASSERT_TRUE(std::isfinite(t));
    ASSERT_GE(t, 0.0f);
    ASSERT_LE(t, 1.0f);
  }
  for (const std::vector<float>* light : {&tables->inscatter, &tables->irradiance}) {
    for (const float v : *light) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_GE(v, 0.0f);
    }
  }
  EXPECT_GT(*std::max_element(tables->inscatter.begin(), tables->inscatter.end()), 0.05f);
}

TEST_F(AtmosphereTables, TransmittanceUpFromTheGroundIsBeerLambertOverTheScaleHeights) {
  // Straight up from the lowest row: the optical depth of each band is its
  // Rayleigh coefficient over 8 km (cut at the top) and Mie's over 1.2 km.
  const double rayleigh[3] = {5.802e-3, 13.558e-3, 33.1e-3};
  const double depthFactor = 8.0 * (1.0 - std::exp(-60.0 / 8.0));
  const float* up = transmittance(255, 0);
  for (int band = 0; band < 3; ++band) {
    EXPECT_NEAR(up[band], std::exp(-(rayleigh[band] * depthFactor + 4.44e-3 * 1.2)), 2e-3) << band;
  }
  EXPECT_GT(up[0], up[2]) << "blue is scattered most";
  // The horizon is far darker than the zenith; the top of the air hardly
  // dims a ray going up.
  EXPECT_LT(transmittance(128, 0)[2], 0.1f * up[2]);
  EXPECT_GT(transmittance(255, 63)[2], 0.999f);
}

TEST_F(AtmosphereTables, TheDaySkyIsBlueAndGrowsWithTheSun) {
  // From the ground, looking up (mu row 127), the sun high (mu_s index 31)
  // and at right angles (nu index 3 or 4).
  const auto inscatter = [](uint32_t nu, uint32_t muS, uint32_t mu, uint32_t altitude) {
    return &tables->inscatter[((size_t{altitude} * 128 + mu) * 256 + nu * 32 + muS) * 4];
  };
  const float* day = inscatter(4, 31, 127, 0);
  EXPECT_GT(day[2], day[1]);
  EXPECT_GT(day[1], day[0]);
  EXPECT_GT(day[3], 0.0f) << "Mie in the fourth channel";
  EXPECT_LT(inscatter(4, 8, 127, 0)[2], day[2]);
  // With the sun 10 degrees below the horizon no sunlit air is in view.
  const float* night = inscatter(4, 0, 127, 0);
  EXPECT_EQ(std::vector<float>(night, night + 4), std::vector<float>(4, 0.0f));
  // The sky's irradiance of the ground rises with the sun.
  const auto irradiance = [](uint32_t muS) { return tables->irradiance[muS * 4 + 2]; };
  EXPECT_LT(irradiance(10), irradiance(30));
  EXPECT_LT(irradiance(30), irradiance(63));
  EXPECT_EQ(tables->irradiance[63 * 4 + 3], 0.0f);
}

}  // namespace
