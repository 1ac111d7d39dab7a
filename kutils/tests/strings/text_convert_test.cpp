/*
 * Checks the conversion between UTF-8 bytes and UTF-16 units in both directions, with tables of
 * exact values, a seeded random round trip and output buffers that are too small. The table and
 * random tests go through toWide and toUtf8, which measure first and then fill, so they also check
 * that the measured length agrees with the written one. The expected values fix the rule for bytes
 * that cannot be decoded: a byte b becomes the pair 0xDBC0, 0xDC00 + b, and that pair turns back
 * into the single byte.
 */
#include "kutils/strings/text_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using KUtils::utf8ToWide;
using KUtils::wideToUtf8;

// A null output with capacity 0 only measures, and the result leaves out the terminator, hence the
// extra unit for the second call. The 0xFFFF filler makes a terminator that was not written fail
// the check instead of passing as a leftover zero.
std::u16string toWide(const std::string& bytes) {
  const int n = utf8ToWide(bytes.c_str(), nullptr, 0);
  std::u16string wide(static_cast<size_t>(n) + 1, u'\xFFFF');
  EXPECT_EQ(utf8ToWide(bytes.c_str(), wide.data(), n + 1), n);
  EXPECT_EQ(wide[static_cast<size_t>(n)], u'\0');
  wide.resize(static_cast<size_t>(n));
  return wide;
}

std::string toUtf8(const std::u16string& wide) {
  const int n = wideToUtf8(wide.c_str(), nullptr, 0);
  std::string bytes(static_cast<size_t>(n) + 1, '\x7F');
  EXPECT_EQ(wideToUtf8(wide.c_str(), bytes.data(), n + 1), n);
  EXPECT_EQ(bytes[static_cast<size_t>(n)], '\0');
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

// The escape pairs are the UTF-16 form of U+100000 + b, so real text in that range must not decode
// normally. F4 80 80 81 is U+100001, whose pair 0xDBC0, 0xDC01 would come back as the single byte
// 0x01; its four bytes are therefore escaped one by one.
TEST(Utf8ToWide, DecodesAndKeepsInvalidBytes) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"stray 0xFF", "f\xFFo", {0x66, 0xDBC0, 0xDCFF, 0x6F}},
      {"overlong slash", "\xC0\xAF", {0xDBC0, 0xDCC0, 0xDBC0, 0xDCAF}},
      {"emoji", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"largest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0xDBC0, 0xDCF4, 0xDBC0, 0xDC90, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
      {"reserved escape range", "\xF4\x80\x80\x81", {0xDBC0, 0xDCF4, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC81}},
      {"five-byte form", "\xF8\x88\x80\x80\x80",
       {0xDBC0, 0xDCF8, 0xDBC0, 0xDC88, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
      // The byte that breaks a sequence is decoded on its own.
      {"missing continuation", "\xE2\x82" "a", {0xDBC0, 0xDCE2, 0xDBC0, 0xDC82, 0x61}},
      {"lone continuation", "\x80", {0xDBC0, 0xDC80}},
      {"encoded surrogate", "\xED\xA0\x80", {0xD800}},
  };
  // Each row runs both ways, so a row fits here only if its wide form encodes back to the same
  // bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(toWide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.name;
  }
}

// A surrogate without its partner is encoded as a three-byte sequence of its own: 0xD83D gives ED
// A0 BD. The escaped byte row shows that the output need not be valid UTF-8.
TEST(WideToUtf8, EncodesPairsAndLoneSurrogates) {
  const struct {
    const char* name;
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high", {0xD83D, 0x41}, "\xED\xA0\xBD" "A"},
      {"lone low", {0xDE00}, "\xED\xB8\x80"},
      // Two low surrogates stay two code points.
      {"low then low", {0xDC00, 0xDC00}, "\xED\xB0\x80\xED\xB0\x80"},
      {"escaped byte", {0xDBC0, 0xDCE9}, "\xE9"},
      {"BMP edge", {0xFFFF}, "\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.name;
}

// An encoded high surrogate followed by an encoded low surrogate is the one
// byte string that does not survive: it comes back as the combined form.
bool hasEncodedSurrogatePair(const std::string& s) {
  // Adding to i rather than subtracting from size() keeps strings shorter than six bytes from
  // wrapping the unsigned bound.
  for (size_t i = 0; i + 5 < s.size(); ++i) {
    // Plain char may be signed, and 0xED would then compare as a negative number.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // ED A0..AF starts the high surrogates 0xD800 to 0xDBFF, ED B0..BF the low ones 0xDC00 to
    // 0xDFFF.
    if (b(0) == 0xED && b(1) >= 0xA0 && b(1) <= 0xAF && (b(2) & 0xC0) == 0x80 && b(3) == 0xED && b(4) >= 0xB0 &&
        b(4) <= 0xBF && (b(5) & 0xC0) == 0x80) {
      return true;
    }
  }
  return false;
}

TEST(Utf8ToWide, AnyByteStringSurvivesTheRoundTrip) {
  // The two halves decode to 0xD83D and 0xDE00, which side by side read as one pair, so six bytes
  // come back as four.
  EXPECT_EQ(toUtf8(toWide("\xED\xA0\xBD\xED\xB8\x80")), "\xF0\x9F\x98\x80");

  std::mt19937 random(20240611);
  // Bytes drawn mostly from the lead and continuation ranges, so that valid,
  // overlong, cut and surrogate sequences all occur.
  const unsigned char alphabet[] = {'a', '/', 0x80, 0x8F, 0x90, 0xA0, 0xAF, 0xB0, 0xBF, 0xC0, 0xC2, 0xDF,
                                    0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> length(0, 24);
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int i = length(random); i > 0; --i) bytes += static_cast<char>(alphabet[pick(random)]);
    if (hasEncodedSurrogatePair(bytes)) continue;
    ASSERT_EQ(toUtf8(toWide(bytes)), bytes) << testing::PrintToString(bytes);
    ++checked;
  }
  // Fails if the filter skips a quarter of the rounds or more, which would leave the loop proving
  // little.
  EXPECT_GT(checked, 15000);
}

TEST(Utf8ToWide, CutsAtCapacity) {
  const char* text = "ab\xF0\x9F\x98\x80";
  char16_t out[6];

  // A pair is written only when the terminator still fits after it.
  std::fill(std::begin(out), std::end(out), u'#');
  // After "ab" two units are left, enough for the pair but not for the zero behind it. The zero
  // goes to index 2, and the filler at index 3 shows that no half of the pair was written.
  EXPECT_EQ(utf8ToWide(text, out, 4), 2);
  EXPECT_EQ(std::u16string(out, 4), (std::u16string{u'a', u'b', 0, u'#'}));

  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(utf8ToWide(text, out, 5), 4);
  EXPECT_EQ(std::u16string(out, 5), (std::u16string{u'a', u'b', 0xD83D, 0xDE00, 0}));

  // Single units fill the capacity; no terminator then.
  std::fill(std::begin(out), std::end(out), u'#');
  // A result equal to the capacity means the output has no terminator, so it must not be read as a
  // C string.
  EXPECT_EQ(utf8ToWide("abc", out, 2), 2);
  EXPECT_EQ(std::u16string(out, 3), u"ab#");

  EXPECT_EQ(utf8ToWide(nullptr, nullptr, 0), 0);
}

TEST(WideToUtf8, WritesOnlyWholeSequences) {
  const char16_t text[] = {u'a', 0x00E9, u'b', 0};
  char out[6];

  std::fill(std::begin(out), std::end(out), '#');
  // One byte is left after 'a' and the next character needs two, so that byte takes the
  // terminator.
  EXPECT_EQ(wideToUtf8(text, out, 2), 1);
  EXPECT_EQ(std::string(out, 3), std::string("a\0#", 3));

  std::fill(std::begin(out), std::end(out), '#');
  // Here 1 + 2 bytes fill the capacity exactly, which leaves room for neither 'b' nor a
  // terminator.
  EXPECT_EQ(wideToUtf8(text, out, 3), 3);
  EXPECT_EQ(std::string(out, 4), "a\xC3\xA9#");

  EXPECT_EQ(wideToUtf8(text, nullptr, 0), 4);
  EXPECT_EQ(wideToUtf8(nullptr, nullptr, 0), 0);
}

}  // namespace
