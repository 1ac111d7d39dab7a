/*
 * Checks byte-set matching, trimming in place and wildcard matching with tables of cases. The
 * functions take plain C strings, and the tables include null pointers, empty strings and bytes
 * above 0x7F where these have rules of their own.
 */
#include "kutils/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two "all" modes look in opposite directions. "leh" passes kAllOfSetInText because each of
// its letters occurs in hello, while "ehl" fails kAllInSet because the o of hello is not in it. An
// unknown mode gives false, even for equal strings.
TEST(MatchCharSet, ModesOverByteSets) {
  const struct {
    const char* text;
    const char* set;
    int mode;
    bool expected;
  } cases[] = {
      {"hello", "xyzo", KUtils::kAnyInSet, true},
      {"hello", "xyz", KUtils::kAnyInSet, false},
      {"hello", "leh", KUtils::kAllOfSetInText, true},
      {"hello", "lex", KUtils::kAllOfSetInText, false},
      {"hello", "xyz", KUtils::kNoneInSet, true},
      {"hello", "xyzh", KUtils::kNoneInSet, false},
      {"hello", "ehlo", KUtils::kAllInSet, true},
      {"hello", "ehl", KUtils::kAllInSet, false},
      {"\xE9t\xE9", "\xE9", KUtils::kAnyInSet, true},  // bytes above 0x7F
      {"\xE9", "\x69", KUtils::kAnyInSet, false},       // 0xE9 is not 0x69
      {"abc", "abc", 4, false},
      {"abc", "abc", -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KUtils::matchCharSet(c.text, c.set, c.mode), c.expected) << c.text << " / " << c.set << " mode " << c.mode;
  }
}

// With either side null or empty the mode alone decides: the first two modes give false, the last
// two true. So "abc" passes kAllInSet against an empty set, although none of its letters is in
// there.
TEST(MatchCharSet, EmptyTextOrSet) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "abc"}) {
    for (const char* set : {static_cast<const char*>(nullptr), ""}) {
      EXPECT_FALSE(KUtils::matchCharSet(text, set, KUtils::kAnyInSet));
      EXPECT_FALSE(KUtils::matchCharSet(text, set, KUtils::kAllOfSetInText));
      EXPECT_TRUE(KUtils::matchCharSet(text, set, KUtils::kNoneInSet));
      EXPECT_TRUE(KUtils::matchCharSet(text, set, KUtils::kAllInSet));
      // Here the empty value takes the place of the text.
      EXPECT_FALSE(KUtils::matchCharSet(set, "abc", KUtils::kAnyInSet));
      EXPECT_TRUE(KUtils::matchCharSet(set, "abc", KUtils::kAllInSet));
    }
  }
}

TEST(TrimWhitespace, BothEndsInPlace) {
  const struct {
    const char* text;
    const char* expected;
    int removed;
  } cases[] = {
      {" \t\n\r\v\fab c\f\v\r\n\t ", "ab c", 12},
      {"abc", "abc", 0},
      {"   ", "", 3},
      {"", "", 0},
      {"\xA0x\xA0", "\xA0x\xA0", 0},  // only the six ASCII blanks
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    // Works on the characters in place, so buffer.size() keeps its old value and the result is
    // compared as a C string.
    EXPECT_EQ(KUtils::trimWhitespace(buffer.data()), c.removed) << c.text;
    EXPECT_STREQ(buffer.c_str(), c.expected);
  }
}

// Both '!' and '^' negate a bracket set, a backslash makes the star literal, and '*' also takes a
// leading dot. A null pattern or text does not match.
TEST(WildcardMatch, FnmatchRules) {
  const struct {
    const char* pattern;
    const char* text;
    bool caseSensitive;
    bool expected;
  } cases[] = {
      {"*.png", "dir/a.png", true, true},  // '*' crosses separators
      {"*.png", "a.PNG", true, false},
      {"*.png", "a.PNG", false, true},
      {"a?c", "abc", true, true},
      {"a?c", "ac", true, false},
      {"[!a]x", "bx", true, true},
      {"[^a]x", "ax", true, false},
      {"[a-c]", "B", false, true},
      {"\\*", "*", true, true},
      {"\\*", "a", true, false},
      {"*", ".hidden", true, true},
      {nullptr, "a", true, false},
      {"*", nullptr, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KUtils::wildcardMatch(c.pattern, c.text, c.caseSensitive), c.expected)
        << (c.pattern ? c.pattern : "(null)") << " vs " << (c.text ? c.text : "(null)");
  }
}

}  // namespace
