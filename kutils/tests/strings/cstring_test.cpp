/*
 * Checks the bounded C string helpers strCopy and strAppend, and strCompare. The size is that of
 * the whole buffer, and the results count the bytes written with the terminator.
 */
#include "kutils/strings/cstring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using KUtils::strAppend;
using KUtils::strCompare;
using KUtils::strCopy;

TEST(StrCopy, BoundsAndResult) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(strCopy(buf, "abc", 0), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(strCopy(buf, "abc", 1), 1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'x');
  // Size 3 holds "ab" and the NUL, so 3 bytes are written and the c is dropped.
  EXPECT_EQ(strCopy(buf, "abc", 3), 3);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(strCopy(buf, "abc", 8), 4);
  EXPECT_STREQ(buf, "abc");
}

TEST(StrAppend, BoundsAndResult) {
  char full[4] = {'a', 'b', 'c', 'd'};  // no NUL within size
  EXPECT_EQ(strAppend(full, "x", 4), 0);
  EXPECT_EQ(std::memcmp(full, "abcd", 4), 0);

  char exact[4] = "abc";  // text of length size - 1
  // Only the terminator fits, hence a result of 1.
  EXPECT_EQ(strAppend(exact, "x", 4), 1);
  EXPECT_STREQ(exact, "abc");

  char buf[8] = "ab";
  // Five characters, c to g, and the NUL fill the 6 bytes after "ab".
  EXPECT_EQ(strAppend(buf, "cdefghij", 8), 6);
  EXPECT_STREQ(buf, "abcdefg");
}

TEST(StrCompare, SignedBytes) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "abc", 0}, {"", "", 0},       {"ab", "abc", -1},
      {"b", "a", 1},     {"a", "\xE9", 1},  {"\xE9", "a", -1},
  };
  for (const auto& c : cases) {
    const int r = strCompare(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // Bytes compare as signed: 0xE9 is -23, so the difference is 97 + 23 = 120.
  EXPECT_EQ(strCompare("a", "\xE9"), 0x61 + 23);
}

}  // namespace
