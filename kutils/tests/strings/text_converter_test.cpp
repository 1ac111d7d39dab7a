/*
 * Checks an object that takes a text in one encoding and makes the other on first request. The
 * tests compare pointers as well as contents: the caller's side comes back as the very pointer
 * given, and the made side keeps its address on later calls. Lengths include the terminator, so 0
 * means there is no text on that side yet.
 */
#include "kutils/strings/text_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KUtils::TextConverter;

TEST(TextConverter, NarrowToWideOnce) {
  const char* text = "h\xC3\xA9llo \xF0\x9F\x98\x80";  // héllo and an emoji (a surrogate pair)
  TextConverter t = TextConverter::fromUtf8(text);
  // The bytes are 1 + 2 + 3 + 1 + 4, plus the terminator.
  EXPECT_EQ(t.utf8Length(), 12);
  // Asking for the length does not convert; it stays 0 until wide() has run.
  EXPECT_EQ(t.wideLength(), 0);
  const char16_t* wide = t.wide();
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"h\u00e9llo \U0001F600");
  EXPECT_EQ(t.wideLength(), 9);
  EXPECT_EQ(t.wide(), wide);  // converted once, then kept
  EXPECT_EQ(t.utf8(), text);  // the caller's text, not a copy
}

TEST(TextConverter, WideToNarrowOnce) {
  const char16_t* text = u"na\u00efve \u20ac";
  TextConverter t = TextConverter::fromWide(text);
  EXPECT_EQ(t.wideLength(), 8);
  const char* narrow = t.utf8();
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "na\xC3\xAFve \xE2\x82\xAC");
  EXPECT_EQ(t.utf8Length(), 11);
  EXPECT_EQ(t.utf8(), narrow);
  EXPECT_EQ(t.wide(), text);
  EXPECT_STREQ(t.utf8String().ptr(), narrow);
}

TEST(TextConverter, NullTexts) {
  TextConverter fromWide = TextConverter::fromWide(nullptr);
  EXPECT_EQ(fromWide.utf8(), nullptr);
  EXPECT_EQ(fromWide.utf8String().ptr(), nullptr);
  EXPECT_EQ(fromWide.wide(), nullptr);
  EXPECT_EQ(fromWide.wideLength(), 0);
  TextConverter fromUtf8 = TextConverter::fromUtf8(nullptr);
  EXPECT_EQ(fromUtf8.wide(), nullptr);
  EXPECT_EQ(fromUtf8.utf8Length(), 0);
}

TEST(TextConverter, EmptyTextIsNotNull) {
  TextConverter t = TextConverter::fromUtf8("");
  ASSERT_NE(t.wide(), nullptr);
  EXPECT_EQ(t.wide()[0], u'\0');
  // The terminator alone counts 1, which tells an empty text from a null one with length 0.
  EXPECT_EQ(t.wideLength(), 1);
}

TEST(TextConverter, InvalidBytesSurviveTheRoundTrip) {
  const char* bytes = "a\xFF\xFE" "b";
  TextConverter there = TextConverter::fromUtf8(bytes);
  // This converter works from the pointer the first one returned, so the first must still be alive
  // when the bytes are compared.
  TextConverter back = TextConverter::fromWide(there.wide());
  EXPECT_STREQ(back.utf8(), bytes);
}

}  // namespace
