// The length-bounded forms of CharString: a prefix of a text, copied.
#include <gtest/gtest.h>

#include <string>

#include "kutils/strings/charstring.h"
#include "string_text.h"

namespace {

using KUtils::CharString;


struct PrefixCase {
  const char* source;
  int length;
  const char* expected;  // "<empty>": no block
};

// Zero, negative lengths and a null source all give a string without a block, not a block holding
// an empty text.
constexpr PrefixCase kPrefixCases[] = {
    {"abcdef", 3, "abc"},
    {"abcdef", 6, "abcdef"},
    {"abcdef", 1, "a"},
    {"abcdef", 0, "<empty>"},
    {"abcdef", -4, "<empty>"},
    {nullptr, 5, "<empty>"},
};

TEST(CharStringLength, ConstructorTakesThePrefix) {
  for (const PrefixCase& c : kPrefixCases) {
    const CharString s(c.source, c.length);
    EXPECT_EQ(blockText(s), c.expected) << c.length;
    if (s.data()) {
      // The text must be a copy in a block of its own, with this string as its only holder.
      EXPECT_NE(s.ptr(), c.source);
      EXPECT_EQ(s.data()->references.load(), 1);
    }
  }
}

TEST(CharStringLength, AssignTakesThePrefixAndClearsOnNothing) {
  for (const PrefixCase& c : kPrefixCases) {
    CharString s("previous text");
    // This second holder shares the text before the assignment, so an assign that wrote into the
    // shared block would change it too.
    const CharString shared(s);
    s.assign(c.source, c.length);
    EXPECT_EQ(blockText(s), c.expected) << c.length;
    EXPECT_EQ(blockText(shared), "previous text");
  }
}

TEST(CharStringLength, ConstructorReadsNoFurtherThanTheLength) {
  // No terminator within the first four bytes: only those are read.
  const char bytes[4] = {'w', 'x', 'y', 'z'};
  const CharString s(bytes, 4);
  EXPECT_EQ(blockText(s), "wxyz");
}

TEST(CharStringLength, AssignFromItsOwnText) {
  CharString s("abcdef");
  // The source lies inside the block being replaced, so its characters have to be copied before
  // that block is released or overwritten. Three characters from offset 2 of "abcdef" are "cde".
  s.assign(s.ptr() + 2, 3);
  EXPECT_EQ(blockText(s), "cde");
  s.assign(s.ptr(), 2);
  EXPECT_EQ(blockText(s), "cd");
}

}  // namespace
