/*
 * Checks the smallest rectangle that encloses the non-zero pixels of a region's alpha channel.
 * Each test writes a few alpha values and compares the window's edges and size; right and bottom
 * are exclusive. An alpha without content gives an empty window, while an alpha that is absent or
 * cannot be read gives the whole image.
 */
#include "kutils/pixels/data_window.h"

#include <gtest/gtest.h>

#include <array>

#include "kutils/pixels/region_data.h"
#include "support/region_doubles.h"

namespace {

using KUtils::Color;
using KUtils::DataWindow;
using KUtils::KLRegionData;

void expectWindow(const DataWindow& w, const std::array<int32_t, 6>& expected) {
  EXPECT_EQ((std::array<int32_t, 6>{w.left, w.top, w.right, w.bottom, w.width, w.height}), expected);
  EXPECT_EQ(w.reserved[0], 0);
  EXPECT_EQ(w.reserved[1], 0);
}

// A 6 x 5 region whose channel 1 is the alpha channel (alias 125).
void makeAlphaRegion(KLRegionData& region) {
  RegionTest::makeRegion(region, 6, 5, {KUtils::ChannelType::Float, KUtils::ChannelType::Color});
  region.channel(1).alias = 125;
}

TEST(DataWindow, BoundsOfTheNonZeroAlpha) {
  KLRegionData region;
  makeAlphaRegion(region);
  Color* alpha = RegionTest::pixels<Color>(region, 1);
  alpha[1 * 6 + 4] = {1, 1, 1};
  alpha[3 * 6 + 2] = {-0.5f, -0.5f, -0.5f};  // the magnitude counts
  alpha[4 * 6 + 0] = {1e-13f, 1e-13f, 1e-13f};  // too small
  // The pixels at column 4, row 1 and column 2, row 3 set the bounds. Had the tiny value at column
  // 0, row 4 counted, the window would be {0, 1, 5, 5}.
  expectWindow(KUtils::findDataWindow(region, 6, 5), {2, 1, 5, 4, 3, 3});
  // One pixel.
  KLRegionData single;
  makeAlphaRegion(single);
  // One non-zero component is enough.
  RegionTest::pixels<Color>(single, 1)[4 * 6 + 5] = {0, 0, 0.75f};
  expectWindow(KUtils::findDataWindow(single, 6, 5), {5, 4, 6, 5, 1, 1});
}

TEST(DataWindow, EmptyAlphaGivesNothingAndMissingAlphaEverything) {
  KLRegionData region;
  makeAlphaRegion(region);
  expectWindow(KUtils::findDataWindow(region, 6, 5), {0, 0, 0, 0, 0, 0});

  KLRegionData noAlpha;
  RegionTest::makeRegion(noAlpha, 6, 5, {KUtils::ChannelType::Color});
  expectWindow(KUtils::findDataWindow(noAlpha, 6, 5), {0, 0, 6, 5, 6, 5});
  // An image larger than the region cannot be read: the whole image.
  expectWindow(KUtils::findDataWindow(region, 7, 5), {0, 0, 7, 5, 7, 5});
}

}  // namespace
