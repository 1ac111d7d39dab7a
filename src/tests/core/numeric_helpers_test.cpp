// Half floats, text numbers and rotation interpolation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "kldx/tables/half_float.h"
#include "kldx/params/parse_float.h"
#include "kutils/maths/transform_interpolation.h"

namespace {

// The table pins results down to the bit. For 0x3555 the exponent field 13 becomes 13 - 15 + 127 =
// 125 and the fraction 0x155 moves up 13 bits, which gives 0x3EAAA000. Subnormal halves become a
// zero of the same sign instead of a tiny float.
TEST(HalfToFloat, Cases) {
  const struct {
    uint16_t half;
    uint32_t floatBits;
  } cases[] = {
      {0x3C00, 0x3F800000},  // 1
      {0xC000, 0xC0000000},  // -2
      {0x7C00, 0x7F800000},  // +infinity
      {0xFC00, 0xFF800000},  // -infinity
      {0x8001, 0x80000000},  // subnormal: -0
      {0x0001, 0x00000000},
      {0x0000, 0x00000000},
      {0x8000, 0x80000000},
      {0x3555, 0x3EAAA000},  // 0.333251953125
      {0x7BFF, 0x477FE000},  // 65504, the largest half
      {0x0400, 0x38800000},  // 2^-14, the smallest normal
      {0x7E01, 0x7FC02000},  // NaN keeps its payload
  };
  for (const auto& c : cases) {
    // Bits are compared because a float comparison would call -0 equal to +0 and a NaN unequal to
    // itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(kldx::halfToFloat(c.half)), c.floatBits) << std::hex << c.half;
  }
}

TEST(ParseFloat, Cases) {
  const struct {
    const char* text;
    bool present;
    float value;       // when present
    // This holds for failed reads too: "-" and "e5" yield no number, yet the cursor has moved past
    // them.
    size_t consumed;   // characters the cursor moves over
  } cases[] = {
      {" -1.5e2", true, -150.0f, 7},
      {"+.5", true, 0.5f, 3},
      {"2e+2", true, 200.0f, 4},
      {"3.", true, 3.0f, 2},
      {".", true, 0.0f, 1},
      {"1.5E-1 0 +1", true, 0.15f, 6},
      {"\t\t42abc", true, 42.0f, 4},
      {"7e", true, 7.0f, 2},  // an exponent marker without digits
      {"0.125", true, 0.125f, 5},
      {"-", false, 0.0f, 1},
      {"e5", false, 0.0f, 2},
      {"abc", false, 0.0f, 0},
      {"", false, 0.0f, 0},
      {"  +x", false, 0.0f, 3},
      {"\n1", false, 0.0f, 0},  // only blanks and tabs are skipped
  };
  for (const auto& c : cases) {
    const char* cursor = c.text;
    // A value that no row expects, so a failed read that still wrote to the output would show.
    float out = -99.0f;
    EXPECT_EQ(kldx::parseFloat(&cursor, out), c.present) << c.text;
    EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.consumed) << c.text;
    if (c.present) {
      EXPECT_NEAR(out, c.value, std::fabs(c.value) * 1e-6f) << c.text;
    } else {
      EXPECT_EQ(out, -99.0f) << c.text;
    }
  }
}

TEST(ParseFloat, ReadsSeveralNumbersInTurn) {
  // The cursor is the only state carried between calls. Each call skips the blank or tab left
  // before its number, and the last one must stop on the terminator.
  const char* cursor = "1 2.5\t-3";
  float a = 0, b = 0, c = 0;
  ASSERT_TRUE(kldx::parseFloat(&cursor, a));
  ASSERT_TRUE(kldx::parseFloat(&cursor, b));
  ASSERT_TRUE(kldx::parseFloat(&cursor, c));
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.5f);
  EXPECT_EQ(c, -3.0f);
  EXPECT_EQ(*cursor, '\0');
}

TEST(ParseFloat, HugeNumbersOverflowWithoutUndefinedBehaviour) {
  // Digit runs and exponents far beyond float range.
  const std::string digits(400, '9');
  // The cursor points into the string's buffer, so the string has to outlive the reads.
  const char* cursor = digits.c_str();
  float out = 0;
  ASSERT_TRUE(kldx::parseFloat(&cursor, out));
  EXPECT_TRUE(std::isinf(out));
  EXPECT_EQ(cursor, digits.c_str() + digits.size());

  const std::string bigExponent = "1e" + std::string(50, '9');
  cursor = bigExponent.c_str();
  ASSERT_TRUE(kldx::parseFloat(&cursor, out));
  EXPECT_TRUE(std::isinf(out));
  const std::string tinyExponent = "1e-" + std::string(50, '9');
  cursor = tinyExponent.c_str();
  ASSERT_TRUE(kldx::parseFloat(&cursor, out));
  EXPECT_EQ(out, 0.0f);
}

TEST(Slerp, NaNParameterTakesTheInterpolationBranch) {
  const KUtils::Quaternion a = {1, 0, 0, 0};
  // Both inputs are finite and differ clearly (dot product cos 0.4, about 0.92), so a NaN in the
  // result can come only from the parameter. Returning either end point would give finite numbers.
  const KUtils::Quaternion b = {std::cos(0.4f), 0, std::sin(0.4f), 0};
  const KUtils::Quaternion r = KUtils::slerp(a, b, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(r.w));
  EXPECT_TRUE(std::isnan(r.y));
}

}  // namespace
