#include "kutils/pixels/name_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KUtils::TextMask;
using KUtils::rasteriseText;

// The cells of a band of rows [top, top + 8) and columns [0, width) of a mask.
std::string band(const TextMask& mask, int32_t top, int32_t width) {
  std::string out;
  for (int32_t r = top; r < top + 8; ++r) {
    for (int32_t c = 0; c < width; ++c) out += mask.at(c, r) ? '#' : '.';
    out += '\n';
  }
  return out;
}

bool empty(const TextMask& mask) {
  for (const uint8_t cell : mask.cells) {
    if (cell > 1) ADD_FAILURE() << "cell value " << int{cell};
    if (cell) return false;
  }
  return true;
}

TEST(NameColour, HueFollowsTheHashOfTheText) {
  struct Case {
    const char* text;
    KUtils::Color colour;
  };
  // Expected colours worked out independently from the hash definition;
  // "\xe9x" checks that bytes are taken as signed.
  const Case cases[] = {
      {"", {0.18f, 0.0f, 0.016495883f}},
      {"render01", {0.14401987f, 0.0f, 0.18f}},
      {"\xe9x", {0.18f, 0.0047955327f, 0.0f}},
      {"node-7", {0.18f, 0.03457398f, 0.0f}},
  };
  for (const Case& c : cases) {
    const KUtils::Color got = KUtils::nameColour(c.text);
    EXPECT_NEAR(got.r, c.colour.r, 1e-6f) << c.text;
    EXPECT_NEAR(got.g, c.colour.g, 1e-6f) << c.text;
    EXPECT_NEAR(got.b, c.colour.b, 1e-6f) << c.text;
  }
}

TEST(RasteriseText, EmptyTextGivesOneByEight) {
  const TextMask mask = rasteriseText("", 100);
  EXPECT_EQ(mask.width, 1);
  EXPECT_EQ(mask.height, 8);
  EXPECT_EQ(mask.cells.size(), 8u);
  EXPECT_TRUE(empty(mask));
}

TEST(RasteriseText, GlyphWidthsAreTheirRightmostColumnPlusOne) {
  for (const char* wide : {"W", "m", "~", "%"}) EXPECT_EQ(rasteriseText(wide, 100).width, 7) << wide;
  for (const char* narrow : {"I", "i", "!", "'", "|"}) EXPECT_EQ(rasteriseText(narrow, 100).width, 1) << narrow;
  // Every character of the font draws something within 8 rows and 7 columns.
  const std::string withGlyphs =
      "0123456789+-.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz`~!@#$%^&*()_=[{]};:'\",<>/?\\|";
  for (const char c : withGlyphs) {
    const TextMask mask = rasteriseText(std::string(1, c).c_str(), 100);
    EXPECT_EQ(mask.height, 8) << c;
    EXPECT_GE(mask.width, 1) << c;
    EXPECT_LE(mask.width, 7) << c;
    EXPECT_FALSE(empty(mask)) << c;
  }
}

TEST(RasteriseText, CharactersWithoutGlyphAdvanceFiveAndDrawNothing) {
  for (const char* text : {" ", "\t", "\xe9", "\x7f"}) {
    const TextMask mask = rasteriseText(text, 100);
    EXPECT_EQ(mask.width, 5);
    EXPECT_TRUE(empty(mask));
  }
  // A space between two glyphs: a gap of 1 + 5 + 1 columns.
  const int32_t i = rasteriseText("I", 100).width;
  const TextMask spaced = rasteriseText("I I", 100);
  EXPECT_EQ(spaced.width, i + 1 + 5 + 1 + i);
  EXPECT_EQ(band(spaced, 0, spaced.width).substr(0, 9), std::string("#.......#"));
}

TEST(RasteriseText, OneLineIsTheGlyphsWithOneColumnBetween) {
  const TextMask a = rasteriseText("a", 100);
  const TextMask b = rasteriseText("b", 100);
  const TextMask ab = rasteriseText("ab", 100);
  EXPECT_EQ(ab.width, a.width + 1 + b.width);
  EXPECT_EQ(ab.height, 8);
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < a.width; ++c) EXPECT_EQ(ab.at(c, r), a.at(c, r));
    EXPECT_EQ(ab.at(a.width, r), 0);
    for (int32_t c = 0; c < b.width; ++c) EXPECT_EQ(ab.at(a.width + 1 + c, r), b.at(c, r));
  }
}

TEST(RasteriseText, WrapsAtTheMaximumLineWidth) {
  const TextMask a = rasteriseText("a", 100);
  const TextMask b = rasteriseText("b", 100);
  const int32_t oneLine = a.width + 1 + b.width;

  const TextMask wrapped = rasteriseText("ab", oneLine - 1);
  EXPECT_EQ(wrapped.height, 18);
  EXPECT_EQ(wrapped.width, oneLine - 1);
  EXPECT_EQ(band(wrapped, 0, a.width), band(a, 0, a.width));
  EXPECT_EQ(band(wrapped, 10, b.width), band(b, 0, b.width));

  // A maximum below 7 counts as 7.
  const TextMask tiny = rasteriseText("ab", 2);
  EXPECT_EQ(tiny.width, 7);
  EXPECT_EQ(tiny.height, 18);
}

TEST(RasteriseText, BlanksCountForTheSizeButDoNotBreakDrawnLines) {
  // Sizing: the space and b each start a line (7 wide, 28 high). Drawing: the
  // space only moves the cursor, b starts the second band, the third stays
  // empty.
  const TextMask mask = rasteriseText("a b", 7);
  ASSERT_EQ(mask.width, 7);
  ASSERT_EQ(mask.height, 28);
  const TextMask a = rasteriseText("a", 7);
  const TextMask b = rasteriseText("b", 7);
  EXPECT_EQ(band(mask, 0, a.width), band(a, 0, a.width));
  EXPECT_EQ(band(mask, 10, b.width), band(b, 0, b.width));
  for (int32_t r = 20; r < 28; ++r) {
    for (int32_t c = 0; c < 7; ++c) EXPECT_EQ(mask.at(c, r), 0) << c << "," << r;
  }
}

}  // namespace
