// Colour look-up-table files: reading, validation, refusal reasons and the
// conversion to sRGB-indexed tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "kldx/tables/color_lut.h"

namespace {

using kldx::ColorLUT;
using Format = ColorLUT::Format;

// A .cube identity table over [lo, hi] on every axis, red fastest; `skip`
// data lines are left out at the end.
std::string identityCube(int size, float lo = 0, float hi = 1, int skip = 0) {
  std::string text = "# generated\nTITLE \"identity\"\nLUT_3D_SIZE " + std::to_string(size) + "\n";
  // The domain lines are written just when the range differs from 0 to 1, so the default tables
  // depend on the reader's own domain of 0 to 1.
  if (lo != 0 || hi != 1) {
    text += "DOMAIN_MIN " + std::to_string(lo) + " " + std::to_string(lo) + " " + std::to_string(lo) + "\n";
    text += "DOMAIN_MAX " + std::to_string(hi) + " " + std::to_string(hi) + " " + std::to_string(hi) + "\n";
  }
  const int total = size * size * size - skip;
  char line[96];
  for (int i = 0; i < total; ++i) {
    // Spreads k = 0 to size - 1 evenly from lo to hi, both ends included. The size must be at
    // least 2, or this divides by zero. With size 3 and hi 0.5, k = 1 gives 0.25.
    const auto at = [&](int k) { return lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(size - 1); };
    // The index is split into digits of base `size`, red lowest: with size 3, i = 5 is red 2,
    // green 1, blue 0.
    std::snprintf(line, sizeof line, "%.7f %.7f %.7f\n", at(i % size), at(i / size % size), at(i / size / size));
    text += line;
  }
  return text;
}

// A straight segment near zero and a power curve above it, with no clamp at 1: input 1 gives 1 and
// input 2 gives about 1.353, which the resampling test needs for its tables that reach past 1.
float srgbEncode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

// The state a failed load must leave: no entries, no mesh, a unit domain and a unit scale. error()
// is not compared here because it keeps the reason, which differs by case.
void expectResetState(const ColorLUT& lut) {
  EXPECT_EQ(lut.size(), 0);
  EXPECT_EQ(lut.stride(), 0);
  EXPECT_FALSE(lut.is3D());
  EXPECT_FALSE(lut.nonUniformMesh());
  EXPECT_EQ(lut.entries().count(), 0);
  EXPECT_EQ(lut.meshPositions().count(), 0);
  EXPECT_EQ(lut.domainMin(), (ColorLUT::Vec3{0, 0, 0}));
  EXPECT_EQ(lut.domainMax(), (ColorLUT::Vec3{1, 1, 1}));
  EXPECT_EQ(lut.scale(), (ColorLUT::Vec3{1, 1, 1}));
}

TEST(ColorLUT, CubeEntryCountMustMatchTheSize) {
  ColorLUT lut;
  // 33 cubed is 35937, so one missing line must fail the whole load rather than leave a table with
  // a hole at its end.
  EXPECT_FALSE(lut.loadText(identityCube(33, 0, 1, 1), Format::Cube, ColorLUT::kSRGB));
  EXPECT_EQ(lut.error(), "LUT_3D_SIZE 33 needs 35937 entries, found 35936");
  expectResetState(lut);

  // Reusing the object that has just failed shows that a good load also clears the old reason.
  ASSERT_TRUE(lut.loadText(identityCube(33), Format::Cube, ColorLUT::kSRGB)) << lut.error();
  EXPECT_EQ(lut.error(), "");
  EXPECT_TRUE(lut.is3D());
  EXPECT_EQ(lut.size(), 33);
  // With red fastest, neighbours along blue lie size * size entries apart, 1089 here.
  EXPECT_EQ(lut.stride(), 33 * 33);
  EXPECT_EQ(lut.entries().count(), 35937);
  // The scale counts grid steps per unit of input: (size - 1) / (max - min) = 32 / 1 on every
  // axis.
  EXPECT_EQ(lut.scale(), (ColorLUT::Vec3{32, 32, 32}));
}

TEST(ColorLUT, CubeKeywordsAndNumbers) {
  // Keywords match in any case and after leading blanks; numbers may have a sign, an exponent or
  // no digit before the point; text after the third number is ignored. "1 2" is too short to be an
  // entry: counted, it would make nine entries where size 2 needs eight.
  const std::string text =
      "lut_3d_size 2\n"
      "  Domain_Min 0 0\n"  // the missing third value is 0
      "1.5E-1 0 +1\n"
      "\t0.5 .5 5e-1 trailing text\n"
      "not a number line\n"
      "1 2\n"
      "0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::Cube, ColorLUT::kSRGB)) << lut.error();
  ASSERT_EQ(lut.entries().count(), 8);
  EXPECT_NEAR(lut.entries()[0].r, 0.15f, 1e-7f);
  EXPECT_EQ(lut.entries()[0].g, 0.0f);
  EXPECT_EQ(lut.entries()[0].b, 1.0f);
  EXPECT_EQ(lut.entries()[1].r, 0.5f);
  EXPECT_EQ(lut.entries()[1].g, 0.5f);
  EXPECT_EQ(lut.entries()[1].b, 0.5f);
  // Entry 2 is the "0 1 0" line, so neither of the two unusable lines before it took up a place.
  EXPECT_EQ(lut.entries()[2].g, 1.0f);
}

TEST(ColorLUT, LongCubeLinesAreReadInPieces) {
  // A comment longer than the line buffer: its second piece reads as data.
  std::string text = "LUT_3D_SIZE 2\n#" + std::string(510, 'x') + "0.25 0.5 0.75\n";
  // These seven lines and the piece cut from the long comment make the eight entries; without that
  // piece the load would fail with seven. The '#' and its 510 'x' must end the first piece, since
  // an 'x' left before 0.25 would keep the second from parsing.
  for (int i = 0; i < 7; ++i) text += "0 0 0\n";
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::Cube, ColorLUT::kSRGB)) << lut.error();
  EXPECT_EQ(lut.entries()[0].r, 0.25f);
  EXPECT_EQ(lut.entries()[0].b, 0.75f);
}

TEST(ColorLUT, DomainRules) {
  const std::string data = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  ColorLUT lut;
  // Here minimum and maximum agree on all three axes, which is refused; the next load has just one
  // such axis, blue, and is accepted.
  EXPECT_FALSE(lut.loadText("LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 0 0 0\n" + data, Format::Cube, 1));
  EXPECT_EQ(lut.error(), "domain minimum equals maximum");
  expectResetState(lut);
  ASSERT_TRUE(lut.loadText("LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 4 0\n" + data, Format::Cube, 1));
  EXPECT_EQ(lut.domainMax(), (ColorLUT::Vec3{2, 4, 0}));
  // With two points per axis the scale is 1 / (max - min): 1 / 2 for red, 1 / 4 for green, and
  // infinity for the empty blue axis.
  EXPECT_EQ(lut.scale()[0], 0.5f);
  EXPECT_EQ(lut.scale()[1], 0.25f);
  EXPECT_TRUE(std::isinf(lut.scale()[2]));
  // The identity entries halve red and quarter green; any blue above the
  // empty axis's minimum reads the far end.
  ColorLUT::Vec3 colour = {1, 2, 0.5f};
  lut.apply(colour);
  // Red 1 * 0.5 and green 2 * 0.25 both land halfway between the grid points; blue 0.5 * infinity
  // is held at the last point, which reads 1.
  EXPECT_EQ(colour, (ColorLUT::Vec3{0.5f, 0.5f, 1}));
}

TEST(ColorLUT, OneDimensionalTablesInterpolatePerChannel) {
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText("LUT_1D_SIZE 3\n0 0 1\n0.5 0.25 0.5\n1 1 0\n", Format::Cube, ColorLUT::kSRGB));
  EXPECT_FALSE(lut.is3D());
  ColorLUT::Vec3 colour = {0.25f, 0.75f, 2.0f};
  // Three entries over 0 to 1 give a scale of 2. Red lands at 0.5, halfway from 0 to 0.5; green at
  // 1.5, halfway from 0.25 to 1; blue at 4, past the last index 2.
  lut.apply(colour);
  EXPECT_FLOAT_EQ(colour[0], 0.25f);
  EXPECT_FLOAT_EQ(colour[1], 0.625f);
  EXPECT_FLOAT_EQ(colour[2], 0.0f);  // clamped to the last entry
}

TEST(ColorLUT, TrilinearBlendOfAKnownTable) {
  // Entry (r, g, b) holds (r + 2g + 4b, 0, 0) on a 2-point grid.
  std::string text = "LUT_3D_SIZE 2\n";
  // The sum is linear along each axis, so a trilinear blend reproduces it without error, and the
  // three different weights would expose swapped axes.
  for (int i = 0; i < 8; ++i) text += std::to_string(i) + " 0 0\n";
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::Cube, ColorLUT::kSRGB));
  // The first argument is the lower corner of the cell, the second the fractions inside it. The
  // expected blend is 0.5 + 0.5 + 3 = 4.
  const ColorLUT::Rgb c = lut.sampleTrilinear({0, 0, 0}, {0.5f, 0.25f, 0.75f});
  EXPECT_FLOAT_EQ(c.r, 0.5f + 2 * 0.25f + 4 * 0.75f);
  ColorLUT::Vec3 colour = {0.5f, 0.25f, 0.75f};
  // Two points over a unit domain give a scale of 1, so apply() meets the same cell with the
  // colour itself as the fractions and must agree with the direct sample.
  lut.apply(colour);
  EXPECT_FLOAT_EQ(colour[0], c.r);
}

// A .3dl file: header lines, the mesh, then r g b triples blue fastest.
std::string threeDl(const std::string& mesh, int size, int header = 1) {
  std::string text;
  for (int i = 0; i < header; ++i) text += "# header line\n";
  text += mesh + "\n";
  for (int r = 0; r < size; ++r) {
    for (int g = 0; g < size; ++g) {
      for (int b = 0; b < size; ++b) {
        // Indices are stretched to 0 to 4095 in integer arithmetic: with size 3 the middle one
        // becomes 4095 / 2 = 2047, which the resampling test below uses in its expected values.
        text += std::to_string(r * 4095 / (size - 1)) + " " + std::to_string(g * 4095 / (size - 1)) + "\t" +
                std::to_string(b * 4095 / (size - 1)) + "\n";
      }
    }
  }
  return text;
}

TEST(ColorLUT, ThreeDlMeshOfSeventeenPoints) {
  std::string mesh;
  // Sixteen points in steps of 64 reach 960; the closing 1023 makes the last step 63, so the mesh
  // is very slightly uneven.
  for (int i = 0; i < 16; ++i) mesh += std::to_string(i * 64) + " ";
  mesh += "1023";
  std::string text = threeDl(mesh, 17);
  text += "garbage line\n";
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::ThreeDL, ColorLUT::kSRGB)) << lut.error();
  EXPECT_EQ(lut.size(), 17);
  // That small unevenness still counts as uniform, so the table keeps its 17 points instead of
  // being resampled.
  EXPECT_FALSE(lut.nonUniformMesh());
  ASSERT_EQ(lut.meshPositions().count(), 17);
  float deviation = 0;
  for (int i = 0; i < 17; ++i) {
    EXPECT_FLOAT_EQ(lut.meshPositions()[i], (i < 16 ? i * 64 : 1023) / 1023.0f);
    deviation = std::max(deviation, std::fabs(i / 16.0f - lut.meshPositions()[i]));
  }
  // The widest gap is at point 15: 960 / 1023 = 0.9384 against 15 / 16 = 0.9375. It records how
  // much unevenness is accepted here as uniform.
  EXPECT_NEAR(deviation, 0.0009f, 0.0001f);
  // The last entry of the red axis, first of green and blue: 4095, 0, 0.
  EXPECT_FLOAT_EQ(lut.entries()[16].r, 4095 / 4096.0f);
  EXPECT_EQ(lut.entries()[16].g, 0.0f);

  // No header this time, and a three-point mesh looks just like an entry: the first line has to be
  // taken as the mesh, leaving 1 + 26 = 27 entries for 3 cubed.
  std::string tripleText = "0 2048 4095\n4095 0 2048\n";
  for (int i = 1; i < 27; ++i) tripleText += "0 0 0\n";
  ColorLUT triple;
  ASSERT_TRUE(triple.loadText(tripleText, Format::ThreeDL, ColorLUT::kSRGB)) << triple.error();
  // Outputs are divided by 4096, not 4095, so the top value stays just below 1 while 2048 becomes
  // exactly 0.5.
  EXPECT_NEAR(triple.entries()[0].r, 0.99976f, 1e-5f);
  EXPECT_EQ(triple.entries()[0].g, 0.0f);
  EXPECT_EQ(triple.entries()[0].b, 0.5f);
}

TEST(ColorLUT, ThreeDlEntriesAreReorderedRedFastest) {
  // File order is blue fastest: file entry k = r*9 + g*3 + b holds (k, 0, 0).
  std::string text = "0 1023 2047\n";
  for (int k = 0; k < 27; ++k) text += std::to_string(k) + " 0 0\n";
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::ThreeDL, ColorLUT::kSRGB)) << lut.error();
  for (int r = 0; r < 3; ++r) {
    for (int g = 0; g < 3; ++g) {
      for (int b = 0; b < 3; ++b) {
        // Red and blue swap their weights: r = 1, g = 0, b = 2 is file entry 11 and is stored at 2
        // * 9 + 0 + 1 = 19. Dividing by a power of two is exact, which allows the strict
        // comparison.
        EXPECT_EQ(lut.entries()[b * 9 + g * 3 + r].r, static_cast<float>(r * 9 + g * 3 + b) / 4096.0f);
      }
    }
  }
}

TEST(ColorLUT, NonUniformMeshIsResampledOntoAUniformOneForEveryColourSpace) {
  // The steps are 100 and 923 wide, far from even, so the three points cannot serve as a uniform
  // grid.
  const std::string text = threeDl("0 100 1023", 3);
  for (const int32_t space : {ColorLUT::kSRGB, ColorLUT::kLinear, ColorLUT::kKeloLog}) {
    ColorLUT lut;
    ASSERT_TRUE(lut.loadText(text, Format::ThreeDL, space)) << space;
    EXPECT_FALSE(lut.nonUniformMesh()) << space;
    // The narrowest step (100/1023) gets two uniform points: 23 in all.
    EXPECT_EQ(lut.size(), 23) << space;
    EXPECT_EQ(lut.entries().count(), 23 * 23 * 23) << space;
  }
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::ThreeDL, ColorLUT::kSRGB));
  // The mesh maps input 100/1023 to the middle entry (2047/4096); the
  // uniform table keeps that within its resolution, where the file's three
  // points spread evenly would give 0.14.
  ColorLUT::Vec3 colour = {100 / 1023.0f, 0, 1};
  lut.apply(colour);
  // The bend at 0.0978 falls between uniform points 2 / 22 and 3 / 22, whose values are about
  // 0.465 and 0.521. Blending them gives about 0.473 instead of 0.4998, hence the wide tolerance.
  EXPECT_NEAR(colour[0], 2047 / 4096.0f, 0.03f);
  EXPECT_NEAR(colour[1], 0.0f, 1e-6f);
  EXPECT_NEAR(colour[2], 4095 / 4096.0f, 1e-6f);
  // Points of the uniform mesh take the file's mesh values exactly.
  colour = {0.5f, 1.0f, 0.0f};
  lut.apply(colour);
  // 0.5 is uniform point 11 of 0 to 22, so nothing is blended on lookup. It lies 0.4458 of the way
  // from the bend to 1, giving about 0.4998 + 0.2229 = 0.7227.
  EXPECT_NEAR(colour[0], 2047 / 4096.0f + (0.5f - 100 / 1023.0f) / (1 - 100 / 1023.0f) * 2048 / 4096.0f, 1e-5f);
  EXPECT_NEAR(colour[1], 4095 / 4096.0f, 1e-6f);

  // NaN and values outside the mesh stay within the table.
  colour = {std::numeric_limits<float>::quiet_NaN(), -5, 7};
  lut.apply(colour);
  // NaN ends at the first entry, just as -5 does, so it must be caught before it becomes an index:
  // converting NaN to an integer is undefined in C++.
  EXPECT_EQ(colour[0], 0.0f);
  EXPECT_EQ(colour[1], 0.0f);
  EXPECT_NEAR(colour[2], 4095 / 4096.0f, 1e-6f);
}

TEST(ColorLUT, LookHexFloatsAreExactAndBadEntriesBecomeIdentity) {
  const float values[] = {0.1f, -2.5f, 3.14159f, std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.3f,
                          0.0f, 1e7f,  0.5f,     0.7f,  0.8f, 0.9f,  1.0f, 1.5f, 2.5f,
                          -1.0f, 0.0f, 0.0f,     0.25f, 0.5f, 0.75f, 1.0f, 1.0f, -std::numeric_limits<float>::infinity()};
  std::string hex;
  for (const float v : values) {
    // Bytes are written lowest first, so 1.0f, bits 3F800000, becomes 0000803f. Going through the
    // bits instead of decimal text is what lets the test demand exact equality.
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    char byte[4];
    for (int i = 0; i < 4; ++i) {
      // The digits alternate between lower and upper case, so both must be accepted.
      std::snprintf(byte, sizeof byte, i % 2 ? "%02X" : "%02x", (bits >> (8 * i)) & 0xFF);
      hex += byte;
      if (i == 1) hex += "\n  ";  // white space is skipped
    }
  }
  const std::string text = "<?xml version=\"1.0\"?>\n<look><LUT><size>\"2\"</size><data>" + hex +
                           "</data></LUT></look>\n";
  ColorLUT lut;
  ASSERT_TRUE(lut.loadText(text, Format::Look, ColorLUT::kSRGB)) << lut.error();
  ASSERT_EQ(lut.entries().count(), 8);
  EXPECT_EQ(lut.entries()[0].r, 0.1f);
  EXPECT_EQ(lut.entries()[0].g, -2.5f);
  EXPECT_EQ(lut.entries()[0].b, 3.14159f);
  // Entry 1 holds a NaN, entry 2 a value beyond 10^6, entry 7 an infinity:
  // each becomes the colour of its grid position.
  const ColorLUT::Rgb identity[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  // One bad component replaces the whole entry: entry 1 also loses its valid 0.2 and 0.3. The
  // indices count red fastest, so 1 is full red, 2 full green and 7 white.
  const int replaced[] = {1, 2, 7};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(lut.entries()[replaced[k]].r, identity[k].r) << replaced[k];
    EXPECT_EQ(lut.entries()[replaced[k]].g, identity[k].g) << replaced[k];
    EXPECT_EQ(lut.entries()[replaced[k]].b, identity[k].b) << replaced[k];
  }
  EXPECT_EQ(lut.entries()[3].b, 0.9f);
  // Values outside 0 to 1 are not bad in themselves: the -1 here is kept, like the -2.5 in entry
  // 0.
  EXPECT_EQ(lut.entries()[5].r, -1.0f);
}

TEST(ColorLUT, IdentityTablesResampledForSRGBIndexing) {
  for (const int32_t space : {ColorLUT::kLinear, ColorLUT::kKeloLog}) {
    for (const float hi : {1.0f, 2.0f}) {
      ColorLUT lut;
      ASSERT_TRUE(lut.loadText(identityCube(9, 0, hi), Format::Cube, space)) << lut.error();
      // After the load the table is indexed by sRGB values, so its upper bound moves to the
      // encoded one: 1 stays 1, while 2 becomes about 1.353.
      EXPECT_FLOAT_EQ(lut.domainMax()[0], srgbEncode(hi));
      for (const ColorLUT::Vec3& p :
           {ColorLUT::Vec3{0, 0, 0}, ColorLUT::Vec3{0.2f, 0.5f, 0.9f}, ColorLUT::Vec3{0.73f, 0.01f, 0.44f},
            ColorLUT::Vec3{1, 1, 1}}) {
        ColorLUT::Vec3 c = p;
        lut.apply(c);
        // An identity must remain one after resampling; the small tolerance covers what
        // interpolation between the new points adds.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], p[i], 1e-4f) << space << " " << hi << " " << i;
      }
    }
  }
}

TEST(ColorLUT, RefusalsAndTheirReasons) {
  // Joined to the "1e39 0 0" line this makes eight data lines, but 1e39 exceeds the largest float,
  // about 3.4e38, so that line is not counted and seven are found.
  const std::string eight = "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";  // seven lines
  const struct {
    const char* what;
    std::string text;
    Format format;
    std::string reason;
  } cases[] = {
      {"empty cube", "", Format::Cube, "no LUT size"},
      {"size without entries", "LUT_3D_SIZE 2\n", Format::Cube, "no entries"},
      {"entries without size", "0 0 0\n", Format::Cube, "no LUT size"},
      {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", Format::Cube, "LUT_3D_SIZE 1 outside 2 to 256"},
      {"size whose cube wraps 32 bits", "LUT_3D_SIZE 2048\n0 0 0\n", Format::Cube,
       "LUT_3D_SIZE 2048 outside 2 to 256"},
      {"1D size above the cap", "LUT_1D_SIZE 65537\n0 0 0\n", Format::Cube, "LUT_1D_SIZE 65537 outside 2 to 65536"},
      {"negative size", "LUT_1D_SIZE -4\n0 0 0\n", Format::Cube, "LUT_1D_SIZE -4 outside 2 to 65536"},
      {"size past 32 bits", "LUT_3D_SIZE 4294967298\n0 0 0\n", Format::Cube, "no LUT size"},
      {"float overflow", "LUT_3D_SIZE 2\n1e39 0 0\n" + eight, Format::Cube,
       "LUT_3D_SIZE 2 needs 8 entries, found 7"},
      {"1D count", "LUT_1D_SIZE 4\n0 0 0\n0 0 0\n0 0 0\n", Format::Cube, "LUT_1D_SIZE 4 needs 4 entries, found 3"},
      {"mesh out of order", "# a\n#b\n\n0 512 256 1023\n0 0 0\n", Format::ThreeDL, "mesh not monotonic at line 4"},
      {"3dl without mesh", "12\n", Format::ThreeDL, "no LUT size"},
      {"3dl integer past 32 bits", "0 2147483648 4095\n", Format::ThreeDL, "no LUT size"},
      {"look without look/LUT", "<look><other/></look>", Format::Look, "no look/LUT element"},
      {"look without data", "<look><LUT><size>\"2\"</size></LUT></look>", Format::Look,
       "look/LUT needs size and data"},
      {"look size not quoted", "<look><LUT><size>2</size><data>00</data></LUT></look>", Format::Look,
       "no LUT size"},
      {"look with too few floats", "<look><LUT><size>\"2\"</size><data>0000803f</data></LUT></look>",
       Format::Look, "no entries"},
  };
  for (const auto& c : cases) {
    ColorLUT lut;
    // A table loaded before is dropped by the failed load.
    ASSERT_TRUE(lut.loadText(identityCube(2), Format::Cube, ColorLUT::kLinear));
    EXPECT_FALSE(lut.loadText(c.text, c.format, ColorLUT::kLinear)) << c.what;
    EXPECT_EQ(lut.error(), c.reason) << c.what;
    expectResetState(lut);
  }
}

TEST(ColorLUT, InvalidXmlReportsTheParserError) {
  ColorLUT lut;
  EXPECT_FALSE(lut.loadText("<look><LUT></look>", Format::Look, ColorLUT::kSRGB));
  // Only a fragment is compared, because the rest of the message is the XML parser's own wording.
  EXPECT_NE(lut.error().find("doesn't match"), std::string::npos) << lut.error();
  EXPECT_FALSE(lut.loadText("not xml at all <", Format::Look, ColorLUT::kSRGB));
  EXPECT_FALSE(lut.error().empty());
  expectResetState(lut);
}

// Gives each test its own temporary folder, made before the body runs and removed with its
// contents afterwards.
class ColorLUTFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/color_lut_XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

TEST_F(ColorLUTFileTest, ExtensionChoosesTheReader) {
  ColorLUT lut;
  // The extension is matched without regard to case, here and for ".3Dl" below.
  EXPECT_TRUE(lut.load(write("grade.CUBE", identityCube(2)).c_str(), ColorLUT::kSRGB)) << lut.error();
  EXPECT_TRUE(lut.load(write("grade.3Dl", threeDl("0 512 1023", 3)).c_str(), ColorLUT::kSRGB)) << lut.error();
  EXPECT_FALSE(lut.load(write("grade.txt", identityCube(2)).c_str(), ColorLUT::kSRGB));
  EXPECT_EQ(lut.error(), "unknown extension");
  EXPECT_FALSE(lut.load(write("noextension", identityCube(2)).c_str(), ColorLUT::kSRGB));
  EXPECT_EQ(lut.error(), "unknown extension");
  EXPECT_FALSE(lut.load((dir_ + "/missing.cube").c_str(), ColorLUT::kSRGB));
  EXPECT_EQ(lut.error(), "cannot read the file: No such file or directory");
  // A device behind a link and a pipe are refused, not read without end.
  const std::string pipe = dir_ + "/pipe.cube";
  const std::string zero = dir_ + "/zero.3dl";
  // Opening a pipe for reading normally blocks until a writer appears, so the file type has to be
  // checked without such an open, or this test would hang.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {zero, pipe}) {
    EXPECT_FALSE(lut.load(path.c_str(), ColorLUT::kSRGB)) << path;
    EXPECT_EQ(lut.error(), "cannot read the file: not a regular file");
  }
  EXPECT_FALSE(lut.load("", ColorLUT::kSRGB));
  EXPECT_FALSE(lut.load(nullptr, ColorLUT::kSRGB));
  EXPECT_EQ(lut.error(), "no file name");
  expectResetState(lut);
}

TEST_F(ColorLUTFileTest, DecimalCommaLocaleDoesNotChangeReading) {
  // Written while numbers still print with '.'.
  const std::string path = write("comma.cube", identityCube(3, 0, 0.5f));
  // A locale whose decimal point is ",", built into the test folder.
  write("comma.def", "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\nLC_NUMERIC\ndecimal_point \",\"\n"
                     "thousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
  const std::string localedef = "localedef -c -i '" + dir_ + "/comma.def' -f ANSI_X3.4-1968 '" + dir_ +
                                "/comma_LUT' >/dev/null 2>&1";
  // -1 means that no child process could be started. A missing or failing localedef shows up
  // later, when setlocale does not find the locale.
  if (std::system(localedef.c_str()) == -1) GTEST_SKIP() << "localedef cannot run";
  // The C library looks in this folder during setlocale, so the variable is needed for that one
  // call and is removed right after it.
  setenv("LOCPATH", dir_.c_str(), 1);
  const bool comma = std::setlocale(LC_NUMERIC, "comma_LUT") != nullptr;
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no decimal-comma locale";
  char formatted[16];
  // Proves that the comma is really in force; otherwise the load below would pass without testing
  // anything.
  std::snprintf(formatted, sizeof formatted, "%.1f", 0.5);
  EXPECT_STREQ(formatted, "0,5");
  ColorLUT lut;
  const bool loaded = lut.load(path.c_str(), ColorLUT::kSRGB);
  // The locale is restored before the first ASSERT, which would leave the function on failure and
  // carry the comma into later tests.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(loaded) << lut.error();
  EXPECT_EQ(lut.domainMax()[0], 0.5f);
  // Three points over 0 to 0.5 put 0.25 at index 1. A reader that followed the locale would stop
  // at the '.' and get 0.
  EXPECT_EQ(lut.entries()[1].r, 0.25f);
}

}  // namespace
