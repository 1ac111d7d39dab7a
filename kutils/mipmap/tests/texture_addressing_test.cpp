/*
 * Checks the arithmetic that leads from a uv to texels, with no image involved. One function lists
 * four consecutive tap indices; the other two map a uv through a display window and a data window,
 * to a relative position or to texel coordinates, and return whether it lies inside.
 */
#include "kutils/mipmap/texture_addressing.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using KUtils::TexWindows;
using KUtils::Vector2;

TEST(TapIndices, WrapAndClampRuns) {
  struct Case {
    int32_t first, size, wrap;
    std::array<int32_t, 4> expected;
  };
  // Wrapping must cope with more than one period, as -13 in size 10 starts at 7, and must apply to
  // each tap, as size 2 gives 0, 1, 0, 1.
  const Case cases[] = {
      {-3, 10, 1, {7, 8, 9, 0}}, {8, 10, 0, {8, 9, 9, 9}}, {-2, 10, 0, {0, 0, 0, 1}}, {-1, 1, 0, {0, 0, 0, 0}},
      {-1, 3, 1, {2, 0, 1, 2}},  {9, 10, 1, {9, 0, 1, 2}}, {-13, 10, 1, {7, 8, 9, 0}}, {0, 2, 1, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    std::array<int32_t, 4> got{};
    KUtils::getTapIndices4(c.first, c.size, c.wrap, got.data());
    EXPECT_EQ(c.expected, got) << c.first << " " << c.size << " " << c.wrap;
  }
}

TexWindows plain(int32_t w, int32_t h) { return TexWindows{{0, 0, w, h}, {0, 0, w, h}, 0}; }

TEST(MapUVToWindow, SameWindows) {
  double u = 0, v = 0;
  EXPECT_TRUE(KUtils::mapUVToWindow(plain(8, 4), Vector2{1.0f, 1.0f}, u, v, 0));
  EXPECT_EQ(1.0, u);
  EXPECT_EQ(0.0, v);
  EXPECT_FALSE(KUtils::mapUVToWindow(plain(8, 4), Vector2{1.0001f, 0.5f}, u, v, 0));
  // Any wrap mode wraps both coordinates.
  EXPECT_TRUE(KUtils::mapUVToWindow(plain(8, 4), Vector2{1.25f, -0.5f}, u, v, 2));
  EXPECT_DOUBLE_EQ(0.25, u);
  EXPECT_DOUBLE_EQ(0.5, v);
  // v is flipped in single precision before widening.
  EXPECT_TRUE(KUtils::mapUVToWindow(plain(8, 4), Vector2{0.1f, 0.1f}, u, v, 0));
  EXPECT_EQ(static_cast<double>(0.1f), u);
  EXPECT_EQ(static_cast<double>(1.0f - 0.1f), v);
}

TEST(MapUVToWindow, DataWindowInsideDisplay) {
  // A display of 10 × 10 whose stored pixels cover columns 2..5, rows 1..8.
  const TexWindows w{{0, 0, 10, 10}, {2, 1, 4, 8}, 1};
  double u = 0, v = 0;
  EXPECT_TRUE(KUtils::mapUVToWindow(w, Vector2{0.3f, 0.5f}, u, v, 0));
  // Column 0.3 * 10 = 3 is 1 past the window's left edge at 2, and 1 / 4 = 0.25. For v, (5 - 1) /
  // 8 = 0.5.
  EXPECT_NEAR(0.25, u, 1e-6);
  EXPECT_NEAR(0.5, v, 1e-6);
  EXPECT_FALSE(KUtils::mapUVToWindow(w, Vector2{0.1f, 0.5f}, u, v, 0));
  // With wrap the upper edge is outside.
  EXPECT_FALSE(KUtils::mapUVToWindow(w, Vector2{0.6f, 0.5f}, u, v, 1));
  EXPECT_TRUE(KUtils::mapUVToWindow(w, Vector2{0.6f, 0.5f}, u, v, 0));
}

TEST(MapUVToTexel, EdgesAndWrap) {
  double x = 0, y = 0;
  // Texel ranges exclude their upper end, so u = 1 is outside. x is written even so.
  EXPECT_FALSE(KUtils::mapUVToTexel(plain(8, 4), Vector2{1.0f, 0.5f}, x, y, 0));
  EXPECT_EQ(8.0, x);
  EXPECT_TRUE(KUtils::mapUVToTexel(plain(8, 4), Vector2{1.0f, 0.5f}, x, y, 1));
  EXPECT_EQ(0.0, x);
  EXPECT_EQ(2.0, y);
  EXPECT_TRUE(KUtils::mapUVToTexel(plain(8, 4), Vector2{-0.125f, 1.0f}, x, y, 3));
  // -0.125 wraps to 0.875, and 0.875 * 8 = 7.
  EXPECT_EQ(7.0, x);
  EXPECT_EQ(0.0, y);
  const TexWindows w{{0, 0, 10, 10}, {2, 1, 4, 8}, 1};
  EXPECT_TRUE(KUtils::mapUVToTexel(w, Vector2{0.25f, 0.5f}, x, y, 0));
  // The result is in texels from the data window's corner: 2.5 - 2 = 0.5 and 5 - 1 = 4.
  EXPECT_DOUBLE_EQ(0.5, x);
  EXPECT_DOUBLE_EQ(4.0, y);
  EXPECT_FALSE(KUtils::mapUVToTexel(w, Vector2{0.6f, 0.5f}, x, y, 1));
}

}  // namespace
