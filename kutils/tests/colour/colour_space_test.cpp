/*
 * Covers the path from a colour space name to a conversion matrix. Names are turned into the
 * indices 0 (raw), 1 (Rec.709) and 2 (AP1), either from a whole name or from a name found inside a
 * file name. The XYZ functions and colorSpaceConversionMatrix() then take these indices. Raw
 * doubles as the fallback for unknown names and indices, and converting to or from it changes
 * nothing.
 */
#include "kutils/colour/colour_space.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KUtils::Color;
using KUtils::Matrix;
using KUtils::Vector;

// A std::string must not be built from a null pointer, so a null ptr() is read as empty text.
std::string colourText(const KUtils::CharString& s) { return s.ptr() ? s.ptr() : ""; }

// A tolerance of 0 asks for exact equality.
void expectNear(const Color& actual, const Color& expected, float tolerance) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// Indexing a Matrix gives a column, so the message names the column that differs.
void expectNear(const Matrix& actual, const Matrix& expected, float tolerance) {
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(actual[j].x, expected[j].x, tolerance) << "column " << j;
    EXPECT_NEAR(actual[j].y, expected[j].y, tolerance) << "column " << j;
    EXPECT_NEAR(actual[j].z, expected[j].z, tolerance) << "column " << j;
  }
}

// The whole name must match apart from case: the trailing space in "srgb " already makes it
// unknown. The result 0 therefore does not tell a raw space from an unknown or null name.
TEST(ColorSpaceNames, PrimariesFromName) {
  const struct {
    const char* name;
    int primaries;
  } cases[] = {
      {"ACESCG", 2},        {"Utility - Raw", 0}, {"no such space", 0}, {nullptr, 0},
      {"SRGB_TX", 1},       {"lin_ap1", 2},       {"srgb ", 0},         {"sRGB Encoded AP1 - Texture", 2},
      {"utility - gamma 2.2 - rec.709 - texture", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KUtils::colorSpacePrimariesFromName(c.name), c.primaries) << (c.name ? c.name : "null");
  }
}

TEST(ColorSpaceNames, FindInText) {
  const struct {
    const char* text;
    const char* found;
  } cases[] = {
      {"wood_srgb_texture.png", "srgb_texture"},
      // Once an 8-letter name matched, no shorter name is tried.
      {"a_lin_srgb_b_srgb_tx.exr", "lin_srgb"},
      {"a_srgb_tx_b_lin_srgb.exr", "lin_srgb"},
      {"photo_acescg_raw.exr", "acescg"},
      // Among names of one length the rightmost wins.
      {"srgb_ap1 lin_srgb", "lin_srgb"},
      {"lin_srgb srgb_ap1", "srgb_ap1"},
      // Case is ignored; the table's spelling is returned.
      {"WOOD_SRGB_TX.PNG", "srgb_tx"},
      {"plate_Utility - Linear - sRGB.exr", "Utility - Linear - sRGB"},
      {"raw.tx", "raw"},
      {"plain.png", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colourText(KUtils::findColorSpaceInName(c.text)), c.found) << (c.text ? c.text : "null");
  }
}

// Unlike the conversions, this lookup does not fall back to raw: 3 and -1 give no name.
TEST(ColorSpaceNames, PrimariesName) {
  EXPECT_STREQ(KUtils::colorSpacePrimariesName(0), "raw");
  EXPECT_STREQ(KUtils::colorSpacePrimariesName(1), "lin_srgb");
  EXPECT_STREQ(KUtils::colorSpacePrimariesName(2), "acescg");
  EXPECT_STREQ(KUtils::colorSpacePrimariesName(3), "");
  EXPECT_STREQ(KUtils::colorSpacePrimariesName(-1), "");
}

TEST(ColorSpaceXyz, MatricesOfEachSpace) {
  // Unit primaries pick out the columns of the published RGB-to-XYZ matrices.
  expectNear(KUtils::rgbToXyz({1, 0, 0}, 1), {0.412424f, 0.212656f, 0.0193324f}, 0);
  expectNear(KUtils::rgbToXyz({0, 0, 1}, 2), {0.1561877f, 0.0536895f, 1.0103391f}, 0);
  expectNear(KUtils::rgbToXyz({0, 1, 0}, 0), {0.310680f, 0.812985f, 0.0102048f}, 0);
  // The first row of the inverse AP1 matrix.
  EXPECT_NEAR(KUtils::xyzToRgb({1, 0, 0}, 2).r, 1.6410234f, 1e-6f);
  // Each unit input picks one column of the matrix, and .r takes its top entry, so the three
  // checks together read the first row.
  EXPECT_NEAR(KUtils::xyzToRgb({0, 1, 0}, 2).r, -0.3248033f, 1e-6f);
  EXPECT_NEAR(KUtils::xyzToRgb({0, 0, 1}, 2).r, -0.2364247f, 1e-6f);
  // An unknown index is treated as raw.
  EXPECT_EQ(KUtils::rgbToXyz({0.2f, 0.5f, 0.9f}, 7), KUtils::rgbToXyz({0.2f, 0.5f, 0.9f}, 0));
}

TEST(ColorSpaceXyz, RoundTrip) {
  // Blue is above 1 on purpose: clamping in either direction would break the round trip.
  const Color c = {0.25f, 0.5f, 2.0f};
  for (int p = 0; p < 3; ++p) expectNear(KUtils::xyzToRgb(KUtils::rgbToXyz(c, p), p), c, 1e-5f);
}

TEST(ColorSpaceConversion, IdentityCases) {
  // The identity is expected when either side is raw, when both sides are equal, and for the
  // unknown index 9, which counts as raw.
  const int pairs[][2] = {{0, 1}, {2, 0}, {0, 0}, {1, 1}, {2, 2}, {9, 1}};
  for (const auto& p : pairs) {
    EXPECT_EQ(KUtils::colorSpaceConversionMatrix(p[0], p[1]), Matrix::identity())
        << p[0] << " -> " << p[1];
  }
}

TEST(ColorSpaceConversion, Rec709ToAp1) {
  // The published Bradford-adapted sRGB-to-ACEScg matrix, by rows.
  const Matrix published = {{0.6130974f, 0.0701937f, 0.0206156f},
                             {0.3395231f, 0.9163539f, 0.1095698f},
                             {0.0473795f, 0.0134525f, 0.8698147f}};
  // The source space comes first, the target second.
  const Matrix m = KUtils::colorSpaceConversionMatrix(1, 2);
  expectNear(m, published, 2e-4f);
  // White stays white (up to the white points' rounding).
  const Vector white = m * Vector{1, 1, 1};
  // Multiplying by (1, 1, 1) adds up the columns; for red that is about 0.6131 + 0.3395 + 0.0474 =
  // 1.
  expectNear(Color{white.x, white.y, white.z}, Color{1, 1, 1}, 2e-4f);
  // The way back undoes it.
  expectNear(m * KUtils::colorSpaceConversionMatrix(2, 1), Matrix::identity(), 1e-5f);
}

}  // namespace
