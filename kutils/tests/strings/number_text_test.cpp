/*
 * Checks the conversions between numbers and text: formatting in a chosen base into a bounded
 * buffer, parsing whole texts as integers, and decimal point handling for floating-point text. The
 * parsers differ in what they accept and in how overflow ends, which the case tables set side by
 * side. The tests prefill outputs with a marker, so a write that should not happen is visible.
 */
#include "kutils/strings/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(FormatInt64, BasesSignsAndCutting) {
  // The size includes the terminator, and low digits win when space is short: 123456 in 4 bytes
  // gives "456", and -255 in 3 loses its sign too. Only base 10 shows a sign; base 16 prints the
  // magnitude, so -255 is "FF".
  const struct {
    int64_t value;
    int base;
    int size;
    const char* expected;
  } cases[] = {
      {-255, 16, 8, "FF"},
      {-255, 10, 8, "-255"},
      {0, 10, 8, "0"},
      {0, 10, 2, "0"},
      {0, 10, 1, ""},
      {255, 2, 16, "11111111"},
      {INT64_MIN, 10, 32, "-9223372036854775808"},
      {INT64_MIN, 16, 32, "8000000000000000"},
      {123456, 10, 4, "456"},  // high digits lost
      {-255, 10, 3, "55"},
      {35, 36, 8, ""},  // base out of range
      {35, 1, 8, ""},
  };
  for (const auto& c : cases) {
    char buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    KUtils::formatInt64(c.value, buffer, c.base, c.size);
    EXPECT_STREQ(buffer, c.expected) << c.value << " base " << c.base << " size " << c.size;
    // The byte just past the given size must keep its marker; the largest size used is 32, inside
    // the 40-byte buffer.
    EXPECT_EQ(buffer[c.size], '#') << "wrote past size";
  }
}

TEST(FormatUInt32, UsesUpperCaseDigits) {
  char buffer[16];
  KUtils::formatUInt32(0xFFFFFFFFu, buffer, 16, sizeof buffer);
  EXPECT_STREQ(buffer, "FFFFFFFF");
  KUtils::formatUInt32(10, buffer, 8, sizeof buffer);
  EXPECT_STREQ(buffer, "12");
  KUtils::formatUInt32(4000000000u, buffer, 10, sizeof buffer);
  EXPECT_STREQ(buffer, "4000000000");
}

TEST(ParseIntStrict, WholeTextOrZero) {
  // Leading white space and a sign are accepted, but any trailing character makes the result 0.
  // 4294967295 wraps modulo 2^32 to -1.
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {" \t-42", -42}, {"+7", 7}, {"\n\r\v\f 5", 5}, {"12a", 0}, {" 5 ", 0}, {"", 0},
      {nullptr, 0},    {"-", 0},  {"4294967295", -1},  // no overflow check
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KUtils::parseIntStrict(c.text), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(ParseInt32, WholeDecimalText) {
  // Stricter at the start, where a blank is refused, but overflow is clamped to the nearest limit
  // instead of wrapping.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12abc", false, 0}, {"+12", true, 12},          {"-5", true, -5},
      {" 5", false, 0},    {"", false, 0},             {"+", false, 0},
      {"0x10", false, 0},  {nullptr, false, 0},        {"99999999999", true, INT32_MAX},
      {"-99999999999", true, INT32_MIN},
  };
  for (const auto& c : cases) {
    int32_t result = 77;
    EXPECT_EQ(KUtils::parseInt32(result, c.text), c.ok) << (c.text ? c.text : "(null)");
    // On failure the output keeps its earlier value, here 77.
    EXPECT_EQ(result, c.ok ? c.value : 77) << (c.text ? c.text : "(null)");
  }
}

TEST(ParseUInt32, WholeTextInBase) {
  // Base 0 reads the base from the prefix: 0x1F is 31 and 010 is octal 8. In base 16, -1 wraps to
  // 0xFFFFFFFF, while the magnitude 100000000 is 2^32 and no longer fits.
  const struct {
    const char* text;
    int base;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"ff", 16, true, 255},
      {"9", 8, false, 0},
      {"4294967295", 10, true, 4294967295u},
      {"4294967296", 10, false, 0},
      {"0x1F", 0, true, 31},
      {"010", 0, true, 8},
      {"-1", 10, false, 0},  // must start with a digit up to base 10
      {"-1", 16, true, 0xFFFFFFFFu},  // as a 32-bit strtoul negates
      {"-100000000", 16, false, 0},
      {"z", 36, true, 35},
      {"1", 37, false, 0},
      {"12 ", 10, false, 0},
      {"", 10, false, 0},
      {nullptr, 10, false, 0},
  };
  for (const auto& c : cases) {
    uint32_t result = 77;
    EXPECT_EQ(KUtils::parseUInt32(result, c.text, c.base), c.ok) << (c.text ? c.text : "(null)") << " base " << c.base;
    EXPECT_EQ(result, c.ok ? c.value : 77u) << (c.text ? c.text : "(null)");
  }
}

TEST(StrtodC, ParsesWithPointAndReportsEnd) {
  const char* text = "1.25e2xyz";
  char* end = nullptr;
  EXPECT_DOUBLE_EQ(KUtils::strtodC(text, &end), 125.0);
  // "1.25e2" is 6 characters long, so end points at the x.
  EXPECT_EQ(end, text + 6);
  EXPECT_DOUBLE_EQ(KUtils::strtodC("-0.5", nullptr), -0.5);
}

TEST(LocalizeDecimalPoint, FirstSeparatorBecomesTheLocalePoint) {
  // The tests run in the "C" locale, whose decimal point is '.'.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"1,5", "1.5"}, {"1,5,6", "1.5,6"}, {"2.5", "2.5"}, {"15", "15"}, {"", ""}};
  for (const auto& c : cases) {
    // Starts with other text to show that the output is replaced, even when the input is empty.
    KUtils::CharString out("previous");
    KUtils::localizeDecimalPoint(c.text, out);
    EXPECT_STREQ(out.ptr(), c.expected) << c.text;
  }
}

}  // namespace
