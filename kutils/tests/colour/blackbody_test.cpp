/*
 * Checks the colours of blackbodyColor() first, then uses them as input for ColorTemperature,
 * whose estimate() must lead back to the temperature they came from. The second argument picks the
 * colour space: 0 is raw, 1 is Rec.709 and 2 is AP1. estimate() returns a colour and writes the
 * temperature to its second argument, searching in the space last given to setColorSpace().
 */
#include "kutils/colour/blackbody.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KUtils::blackbodyColor;
using KUtils::Color;
using KUtils::ColorTemperature;

TEST(BlackbodyColor, WhiteAt6500KelvinInRgbSpaces) {
  for (int p = 1; p <= 2; ++p) {
    const Color c = blackbodyColor(6500, p);
    EXPECT_NEAR(c.r, 1.0f, 1e-6f) << p;
    EXPECT_NEAR(c.g, 1.0f, 1e-6f) << p;
    EXPECT_NEAR(c.b, 1.0f, 1e-6f) << p;
  }
  // The raw space has no white factors: its 6500 K is not neutral.
  const Color raw = blackbodyColor(6500, 0);
  EXPECT_GT(raw.b - raw.r, 0.1f);
}

TEST(BlackbodyColor, AverageIsOneAndHueFollowsTemperature) {
  const struct {
    float kelvin;
    int primaries;
  } cases[] = {{1000, 1}, {1000, 0}, {3200, 2}, {5000, 1}, {9000, 2}, {14999, 0}};
  for (const auto& c : cases) {
    const Color col = blackbodyColor(c.kelvin, c.primaries);
    EXPECT_NEAR((col.r + col.g + col.b) / 3, 1.0f, 1e-6f) << c.kelvin << " K, space " << c.primaries;
    EXPECT_GE(col.b, 0.0f);
    // Below 6500 K red leads in every space. Above it only spaces 1 and 2 must lean to blue; the
    // raw case at 14999 K gets just the average and sign checks.
    if (c.kelvin < 6500) {
      EXPECT_GT(col.r, col.g);
      EXPECT_GT(col.g, col.b);
    } else if (c.primaries != 0) {
      EXPECT_LT(col.r, col.g);
      EXPECT_LT(col.g, col.b);
    }
  }
  // Deep red: blue would be negative in Rec.709 and is cut to 0.
  EXPECT_EQ(blackbodyColor(1000, 1).b, 0.0f);
}

TEST(ColorTemperature, EstimateFindsTheTemperature) {
  const struct {
    float kelvin;
    int primaries;
  } cases[] = {{1234, 1}, {3200, 1}, {5000, 2}, {6500, 1}, {6500, 2}, {2700, 0}};
  // One object serves all cases, so each setColorSpace() call must replace the space before it.
  ColorTemperature lookup;
  for (const auto& c : cases) {
    lookup.setColorSpace(c.primaries);
    float found = 0;
    // Brightness does not matter: the colour is compared after normalising.
    const Color result = lookup.estimate(blackbodyColor(c.kelvin, c.primaries) * 7.5f, found);
    EXPECT_NEAR(found, c.kelvin, 1.0f) << "space " << c.primaries;
    EXPECT_EQ(found, std::floor(found));
    // The result is the colour of the temperature found, so the factor 7.5 is gone from it.
    EXPECT_EQ(result, blackbodyColor(found, c.primaries));
  }
}

TEST(ColorTemperature, EstimateWithoutTableUsesRec709) {
  ColorTemperature lookup;
  float found = 0;
  lookup.estimate(blackbodyColor(3200, 1), found);
  EXPECT_NEAR(found, 3200, 1.0f);
}

TEST(ColorTemperature, TableFollowsColorSpace) {
  // The same colour means different temperatures in different spaces.
  ColorTemperature lookup;
  const Color orange = blackbodyColor(3000, 2);
  float inAp1 = 0, inRec709 = 0;
  lookup.setColorSpace(2);
  lookup.estimate(orange, inAp1);
  lookup.setColorSpace(1);
  lookup.estimate(orange, inRec709);
  EXPECT_NEAR(inAp1, 3000, 1.0f);
  // If the second setColorSpace() had no effect, both estimates would agree.
  EXPECT_GT(std::fabs(inRec709 - inAp1), 50.0f);
}

TEST(ColorTemperature, BlackStaysInRange) {
  ColorTemperature lookup;
  float found = 0;
  const Color c = lookup.estimate({0, 0, 0}, found);
  EXPECT_GE(found, 1000.0f);
  EXPECT_LT(found, 15000.0f);
  // Black has no average to normalise by. A NaN in one component makes the sum NaN, so one check
  // covers all three.
  EXPECT_FALSE(std::isnan(c.r + c.g + c.b));
}

}  // namespace
