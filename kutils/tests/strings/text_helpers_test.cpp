/*
 * Runs case tables over helpers that work on text byte by byte: set matching, trimming, wildcards,
 * replacement, identifiers and splitting. Copies of a CharString can share one text, so tests that
 * change one also hold a second handle and check that it kept its value. The split tests start
 * from a table with an old entry, which shows whether a call replaced the contents, added to them
 * or left them alone. Null and empty inputs have fixed results of their own throughout.
 */
#include "kutils/strings/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_text.h"

namespace {

using KUtils::CharString;

// The two "all" modes look in opposite directions. kAllOfSetInText wants each set byte somewhere
// in the text, so "lex" fails on 'x'; kAllInSet wants each text byte in the set, so "ehl" fails on
// the 'o' of "hello". A mode outside the four gives false even for equal strings.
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

// With either side null or empty the mode alone decides. That differs from what a plain loop would
// give: "abc" against an empty set is true for kAllInSet, although none of its bytes is in the
// set.
TEST(MatchCharSet, EmptyTextOrSet) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "abc"}) {
    for (const char* set : {static_cast<const char*>(nullptr), ""}) {
      EXPECT_FALSE(KUtils::matchCharSet(text, set, KUtils::kAnyInSet));
      EXPECT_FALSE(KUtils::matchCharSet(text, set, KUtils::kAllOfSetInText));
      EXPECT_TRUE(KUtils::matchCharSet(text, set, KUtils::kNoneInSet));
      EXPECT_TRUE(KUtils::matchCharSet(text, set, KUtils::kAllInSet));
      // The empty value now stands in for the text, against a set that has members.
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
    // Trimming writes into its argument, so each literal is copied to a writable buffer first.
    std::string buffer = c.text;
    EXPECT_EQ(KUtils::trimWhitespace(buffer.data()), c.removed) << c.text;
    // The std::string keeps its old size after the trim; c_str() is compared because it ends at
    // the moved terminator.
    EXPECT_STREQ(buffer.c_str(), c.expected);
  }
}

// The rows also show that ignoring case reaches into bracket ranges, that '*' matches a leading
// dot, and that a null on either side matches nothing, not even "*".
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
    // The message replaces null pointers, since streaming a null char pointer is undefined.
    EXPECT_EQ(KUtils::wildcardMatch(c.pattern, c.text, c.caseSensitive), c.expected)
        << (c.pattern ? c.pattern : "(null)") << " vs " << (c.text ? c.text : "(null)");
  }
}

// A match uses up its bytes before the search goes on: in "aaa" the first "aa" becomes "b" and the
// single 'a' left over stays, giving "ba". A null replacement deletes the matches, and an empty
// pattern changes nothing.
TEST(ReplaceAll, LeftToRightWithoutOverlap) {
  const struct {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"abcabc", "bc", nullptr, "aa"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"a", "a", "aa", "aa"},  // the replacement is not searched again
      {"${X}/${X}", "${X}", "v", "v/v"},
      {"abc", "abc", "", ""},
  };
  for (const auto& c : cases) {
    CharString value(c.text);
    KUtils::replaceAll(value, c.pattern, c.replacement);
    EXPECT_EQ(text(value), c.expected) << c.text << " / " << c.pattern;
  }
  // A null value stays null rather than turning into an empty text.
  CharString null;
  KUtils::replaceAll(null, "a", "b");
  EXPECT_EQ(null.ptr(), nullptr);

  // A shared text is copied before it changes.
  CharString original("xyx");
  CharString copy = original;
  KUtils::replaceAll(copy, "x", "z");
  EXPECT_EQ(text(original), "xyx");
  EXPECT_EQ(text(copy), "zyz");
}

TEST(MakeIdentifier, ReplacesAllButAsciiAlphanumerics) {
  CharString out;
  KUtils::makeIdentifier("a-b c.9_Z\xC3\xA9", out);
  // Replacement is per byte, so the two-byte character at the end yields two underscores.
  EXPECT_EQ(text(out), "a_b_c_9_Z__");
  const CharString source("keep");
  // The output handle shares its old text with source, which must not be overwritten.
  CharString shared = source;
  KUtils::makeIdentifier("x y", shared);
  EXPECT_EQ(text(source), "keep");
  EXPECT_EQ(text(shared), "x_y");
  // A null input clears the result left by the first call.
  KUtils::makeIdentifier(nullptr, out);
  EXPECT_EQ(out.ptr(), nullptr);
}

std::vector<std::string> texts(const KUtils::Table<CharString, 8>& table) {
  std::vector<std::string> out;
  for (const CharString& s : table) out.push_back(text(s));
  return out;
}

using Texts = std::vector<std::string>;

// With kSplitKeepEmpty, n delimiters give n + 1 tokens, so ",a," yields three. Empty tokens are
// then null unless kSplitEmptyAsText is set as well; that flag alone keeps none.
TEST(SplitString, FlagsDecideEmptyTokens) {
  const struct {
    const char* text;
    int flags;
    Texts expected;
  } cases[] = {
      {"a,,b", 0, {"a", "b"}},
      {"a,,b", KUtils::kSplitKeepEmpty, {"a", "(null)", "b"}},
      {"a,,b", KUtils::kSplitKeepEmpty | KUtils::kSplitEmptyAsText, {"a", "", "b"}},
      {"a,,b", KUtils::kSplitEmptyAsText, {"a", "b"}},
      {",a,", KUtils::kSplitKeepEmpty, {"(null)", "a", "(null)"}},
      {"abc", 0, {"abc"}},
      {",", 0, {}},
  };
  for (const auto& c : cases) {
    KUtils::Table<CharString, 8> tokens;
    // Without kSplitAppend this entry must vanish, even for "," where no token takes its place.
    tokens.append(CharString("old"));
    EXPECT_EQ(KUtils::splitString(c.text, ',', tokens, c.flags), static_cast<int>(c.expected.size())) << c.text;
    EXPECT_EQ(texts(tokens), c.expected) << c.text << " flags " << c.flags;
  }
}

TEST(SplitString, AppendsAndLeavesTableOnEmptyText) {
  KUtils::Table<CharString, 8> tokens;
  tokens.append(CharString("old"));
  // The result counts the tokens added by this call, not the three entries now in the table.
  EXPECT_EQ(KUtils::splitString("x;y", ';', tokens, KUtils::kSplitAppend), 2);
  EXPECT_EQ(texts(tokens), (Texts{"old", "x", "y"}));
  // An empty or null text returns before the table is cleared, although the flags ask for
  // replacement. A caller that reuses a table must not take its contents for the result.
  EXPECT_EQ(KUtils::splitString("", ';', tokens, 0), 0);
  EXPECT_EQ(KUtils::splitString(nullptr, ';', tokens, 0), 0);
  EXPECT_EQ(texts(tokens), (Texts{"old", "x", "y"}));
}

TEST(SplitString, NulSeparatedList) {
  // With a zero byte as delimiter the end of the text cannot be seen from a single zero, so an
  // empty item ends the list: the double zero after "second" stops the split before "ignored".
  const char list[] = "first\0second\0\0ignored\0";
  KUtils::Table<CharString, 8> tokens;
  EXPECT_EQ(KUtils::splitString(list, '\0', tokens, 0), 2);
  EXPECT_EQ(texts(tokens), (Texts{"first", "second"}));
}

TEST(SplitByCharSet, AnyDelimiterCharacter) {
  KUtils::Table<CharString, 8> tokens;
  // The double space makes an empty token, which is dropped without kSplitKeepEmpty.
  EXPECT_EQ(KUtils::splitByCharSet("a b\tc  d", " \t", tokens, 0), 4);
  EXPECT_EQ(texts(tokens), (Texts{"a", "b", "c", "d"}));
  EXPECT_EQ(KUtils::splitByCharSet("a b", " ", tokens, KUtils::kSplitAppend), 2);
  EXPECT_EQ(tokens.count(), 6);
  // Without delimiters nothing is split and the six entries stay, even though kSplitAppend is not
  // given.
  EXPECT_EQ(KUtils::splitByCharSet("a b", "", tokens, 0), 0);
  EXPECT_EQ(KUtils::splitByCharSet("a b", nullptr, tokens, 0), 0);
  EXPECT_EQ(tokens.count(), 6);
}

TEST(TextHelpers, SanitizeNameAndContainsAnyChar) {
  // Dots, the slash, the colon and the space each become one underscore, so the leading "../"
  // turns into three.
  EXPECT_STREQ("___x_y_Z9", KUtils::sanitizeName("../x:y Z9").ptr());
  EXPECT_TRUE(KUtils::containsAnyChar("a/b", "\\/:"));
  EXPECT_FALSE(KUtils::containsAnyChar("ab", "\\/:"));
  EXPECT_FALSE(KUtils::containsAnyChar("", "a"));
  EXPECT_FALSE(KUtils::containsAnyChar(nullptr, "a"));
}

}  // namespace
