/*
 * Exercises StringBuilder, which appends text, numbers, formatted text and encoded bytes to one
 * terminated buffer, along with the base64 encoder. Most tests follow length and capacity
 * together, as capacity counts the terminator and grows in whole blocks, optionally by a factor.
 * The buffer is either the builder's own, taken at the first append that needs it, or one attached
 * by the caller, which the builder leaves for its own when the text outgrows it. Failed or refused
 * appends must keep the text already held.
 */
#include "kutils/strings/string_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kutils/strings/base64.h"

namespace {

using KUtils::StringBuilder;

// Keeps a builder without a buffer apart from one that holds an empty text.
std::string builderText(const StringBuilder& b) { return b.ptr() ? std::string(b.ptr()) : "<null>"; }

TEST(StringBuilder, BlockSizeAndGrowthFactorAreClamped) {
  // The block size is held between 16 and 2^30, negative values included.
  EXPECT_EQ(StringBuilder::clampBlockSize(5), 16);
  EXPECT_EQ(StringBuilder::clampBlockSize(-1), 16);
  EXPECT_EQ(StringBuilder::clampBlockSize(4096), 4096);
  EXPECT_EQ(StringBuilder::clampBlockSize(int64_t{1} << 40), 0x40000000);

  // Capacities after each append of `step` characters.
  const struct {
    // In the first case five appends make 15 characters, which with the NUL just fill 16; the
    // sixth needs 19 bytes and takes a second block. A block size of 100 is used as given, not
    // rounded to a multiple of 16.
    int64_t blockSize;
    float growth;
    int step;
    std::vector<int64_t> capacities;
  } cases[] = {
      {5, 0.0f, 3, {16, 16, 16, 16, 16, 32}},  // block size 5 uses 16
      {16, 0.5f, 20, {32, 48, 64}},            // 0.5: no factor
      {16, 1.0f, 20, {32, 48, 64}},            // 1: no factor
      {16, 1.7f, 17, {32, 64, 64, 112}},       // 32 * 1.7 = 54 -> 64; 64 * 1.7 = 108 -> 112
      {16, 2048.0f, 17, {32, 32768}},          // capped at 1024: 32 * 1024
      {100, 0.0f, 1, {100}},
  };
  for (const auto& c : cases) {
    StringBuilder b(c.blockSize, c.growth);
    EXPECT_EQ(b.ptr(), nullptr);  // nothing taken before the first append
    EXPECT_EQ(b.capacity(), 0);
    std::string expected;
    for (const int64_t capacity : c.capacities) {
      b.appendChar('x', c.step);
      expected.append(static_cast<size_t>(c.step), 'x');
      EXPECT_EQ(b.capacity(), capacity) << c.blockSize << " x" << c.growth << " at " << expected.size();
    }
    EXPECT_EQ(builderText(b), expected);
    EXPECT_EQ(b.length(), static_cast<int64_t>(expected.size()));
  }
}

TEST(StringBuilder, AppendsOfTextAndCharacters) {
  // The count given to appendN is an upper limit: it also ends at a NUL, so "ab\0cd" with 5 gives
  // "ab". Appends that add nothing must not take a buffer either.
  const struct {
    const char* name;
    void (*append)(StringBuilder&);
    const char* expected;  // null: nothing appended, no buffer taken
  } cases[] = {
      {"null", [](StringBuilder& b) { b.append(nullptr); }, nullptr},
      {"empty", [](StringBuilder& b) { b.append(""); }, nullptr},
      {"text", [](StringBuilder& b) { b.append("abc").append("de"); }, "abcde"},
      {"n of longer", [](StringBuilder& b) { b.appendN("abcdef", 3); }, "abc"},
      {"n stops at NUL", [](StringBuilder& b) { b.appendN("ab\0cd", 5); }, "ab"},
      {"n of 0", [](StringBuilder& b) { b.appendN("abc", 0); }, nullptr},
      {"n negative", [](StringBuilder& b) { b.appendN("abc", -1); }, nullptr},
      {"n null", [](StringBuilder& b) { b.appendN(nullptr, 3); }, nullptr},
      {"char", [](StringBuilder& b) { b.appendChar('-', 3); }, "---"},
      {"char NUL", [](StringBuilder& b) { b.appendChar('\0', 3); }, nullptr},
      {"char 0 times", [](StringBuilder& b) { b.appendChar('-', 0); }, nullptr},
      {"float", [](StringBuilder& b) { b.appendFloat(-1.5); }, "-1.500000"},
  };
  for (const auto& c : cases) {
    StringBuilder b(16);
    c.append(b);
    EXPECT_EQ(builderText(b), c.expected ? c.expected : "<null>") << c.name;
    EXPECT_EQ(b.length(), c.expected ? static_cast<int64_t>(std::strlen(c.expected)) : 0);
  }
}

TEST(StringBuilder, AppendIntInEachRadix) {
  // Only radix 10 writes a minus sign; other radixes write the magnitude, so -1 in radix 2 is "1".
  // INT32_MIN has the magnitude 2^31, which no int32_t holds, and gives a 1 with 31 zeros. Radixes
  // outside 2 to 16 append nothing.
  const struct {
    int32_t value;
    int radix;
    const char* expected;
  } cases[] = {
      {-255, 16, "ff"},
      {-255, 10, "-255"},
      {0, 2, "0"},
      {0, 10, "0"},
      {5, 2, "101"},
      {35, 16, "23"},
      {INT32_MAX, 16, "7fffffff"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MIN, 2, "10000000000000000000000000000000"},
      {-1, 2, "1"},
      {255, 1, ""},
      {255, 17, ""},
  };
  for (const auto& c : cases) {
    StringBuilder b;
    // The brackets show that an empty result leaves the builder usable and the text on both sides
    // in place.
    b.append("<").appendInt(c.value, c.radix).append(">");
    EXPECT_EQ(builderText(b), "<" + std::string(c.expected) + ">") << c.value << " radix " << c.radix;
  }
}

TEST(StringBuilder, AppendBytes) {
  const unsigned char bytes[] = {0x01, 0xAB};
  // Flag 1 turns the hex digits to upper case, flag 2 writes the last byte first and flag 4
  // selects base64, where flag 1 makes no difference. A null source or a count of 0 or less
  // appends nothing.
  const struct {
    const void* data;
    int64_t count;
    uint32_t flags;
    const char* expected;
  } cases[] = {
      {bytes, 2, 0, "01ab"},   {bytes, 2, 1, "01AB"},  {bytes, 2, 3, "AB01"},
      {bytes, 2, 2, "ab01"},   {"abc", 3, 4, "YWJj"},  {"ab", 2, 4, "YWI="},
      {"a", 1, 4, "YQ=="},     {"abcd", 4, 5, "YWJjZA=="},
      {bytes, 0, 0, ""},       {bytes, -1, 4, ""},     {nullptr, 2, 0, ""},
  };
  for (const auto& c : cases) {
    StringBuilder b;
    b.append("=").appendBytes(c.data, c.count, c.flags);
    EXPECT_EQ(builderText(b), "=" + std::string(c.expected)) << c.count << " flags " << c.flags;
  }
}

TEST(StringBuilder, Base64Encode) {
  // The caller picks the last two digits and the padding. 0xFB 0xFF splits into the values 62, 63
  // and 60, which gives '-', '_' and '8', then one pad.
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"f", "Zg.."},
      {"fo", "Zm8."},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "-_8."},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    const auto count = static_cast<int64_t>(c.in.size());
    // One byte more than the encoded length, so that a stray terminator would overwrite the
    // marker.
    std::string out(static_cast<size_t>(KUtils::base64EncodedLength(count)) + 1, '#');
    KUtils::base64Encode(c.in.data(), count, out.data(), '-', '_', '.');
    EXPECT_EQ(out.back(), '#') << "no terminator is written";
    out.pop_back();
    EXPECT_EQ(out, c.out);
  }
  // Each started group of 3 bytes takes 4 characters, so 4 bytes need 8.
  EXPECT_EQ(KUtils::base64EncodedLength(4), 8);
}

TEST(StringBuilder, AppendFormatGrowsWhenTheFirstTryDoesNotFit) {
  StringBuilder b(16);
  b.appendFormat("%s", "");  // empty result on a fresh builder
  EXPECT_EQ(b.length(), 0);
  b.appendFormat("%d-%s", 12, "ab");
  EXPECT_EQ(builderText(b), "12-ab");
  EXPECT_EQ(b.capacity(), 16);
  const std::string long_text(40, 'z');
  // Adds 43 characters to the 5 present; 48 and the NUL need 49 bytes, which rounds up to 64.
  b.appendFormat("[%s]%c", long_text.c_str(), '!');
  EXPECT_EQ(builderText(b), "12-ab[" + long_text + "]!");
  EXPECT_EQ(b.length(), 48);
  EXPECT_EQ(b.capacity(), 64);

  b.appendFormat(nullptr);
  b.appendFormat("%s", "");
  EXPECT_EQ(b.length(), 48);
}

TEST(StringBuilder, FormattingErrorAppendsNothing) {
  StringBuilder b(16);
  b.append("keep");
  // A character the C locale cannot encode makes the formatter fail.
  b.appendFormat("%ls and more text than fits in the block", L"\x00E9");
  // An error must not be taken for a lack of space, and whatever the formatter wrote behind "keep"
  // must not become part of the text.
  EXPECT_EQ(builderText(b), "keep");
  StringBuilder fresh(16);
  fresh.appendFormat("%ls", L"\x00E9");
  EXPECT_EQ(fresh.length(), 0);
}

TEST(StringBuilder, AttachedBufferMovesToTheHeapOnOverflow) {
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  // Block size and factor given here are replaced by attach, as the capacity after the overflow
  // shows.
  StringBuilder b(16, 2.0f);
  b.attach(buffer, sizeof buffer, 0);
  EXPECT_EQ(b.ptr(), buffer);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(b.length(), 0);

  b.append(std::string(60, 'a').c_str());
  b.appendFormat("%d", 123);
  EXPECT_EQ(b.ptr(), buffer);  // 63 characters and the NUL still fit
  EXPECT_EQ(b.length(), 63);

  // The 64th character leaves no room for the NUL, so the text moves to a buffer of the builder's
  // own.
  b.append("b");
  ASSERT_NE(b.ptr(), buffer);
  EXPECT_EQ(builderText(b), std::string(60, 'a') + "123b");
  EXPECT_EQ(b.capacity(), 1024);  // attaching sets block size 1024, no factor
  EXPECT_EQ(std::string(buffer), std::string(60, 'a') + "123");
  // The builder now owns its buffer and frees it; the caller's is never freed.
}

TEST(StringBuilder, AttachKeepingTheText) {
  char buffer[32] = "start";
  StringBuilder b;
  // kKeepText takes over the text already in the buffer, so it must be terminated within the given
  // size. Without the flag the text is emptied.
  b.attach(buffer, sizeof buffer, StringBuilder::kKeepText);
  EXPECT_EQ(b.length(), 5);
  b.append("+more");
  EXPECT_STREQ(buffer, "start+more");

  StringBuilder owned(16);
  owned.append("owned text");
  owned.attach(buffer, sizeof buffer, 0);  // frees its own buffer first
  // Both builders now point at the same caller's buffer, so emptying it through owned also changes
  // the text that b shows.
  EXPECT_EQ(b.ptr(), buffer);
  EXPECT_EQ(owned.length(), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(StringBuilder, SetLength) {
  // A negative n removes characters from the end, -2 leaving 5 - 2 = 3, and stops at an empty
  // text. An n past the end keeps the text.
  const struct {
    int64_t n;
    const char* expected;
  } cases[] = {
      {-2, "hel"}, {-5, ""}, {-10, ""}, {0, ""}, {2, "he"}, {5, "hello"}, {300, "hello"},
  };
  for (const auto& c : cases) {
    StringBuilder b(16);
    b.append("hello");
    b.setLength(c.n);
    EXPECT_EQ(builderText(b), c.expected) << c.n;
    EXPECT_EQ(b.length(), static_cast<int64_t>(std::strlen(c.expected)));
    // A larger n still reserves room, so 300 raises the capacity although the text stays "hello".
    EXPECT_GE(b.capacity(), c.n);
  }
  StringBuilder empty(16);
  empty.setLength(-3);
  EXPECT_EQ(empty.ptr(), nullptr);
  // Room for 20 characters and the NUL is 21 bytes, rounded up to two blocks.
  empty.setLength(20);
  EXPECT_EQ(builderText(empty), "");
  EXPECT_EQ(empty.capacity(), 32);
}

TEST(StringBuilder, GrowKeepsTheText) {
  StringBuilder b(16);
  b.append("a text longer than one block");
  b.grow(1);
  EXPECT_EQ(builderText(b), "a text longer than one block");
  EXPECT_GE(b.capacity(), b.length() + 1);
  // The argument is a total, not an addition to the 28 characters present: 100 rounds up to 112,
  // which would be too small for 128.
  b.grow(100);
  EXPECT_EQ(b.capacity(), 112);
  EXPECT_EQ(builderText(b), "a text longer than one block");
}

TEST(StringBuilder, AppendOfItsOwnText) {
  StringBuilder b(16);
  b.append("0123456789");
  b.append(b.ptr());  // the source moves with the text as the buffer grows
  EXPECT_EQ(builderText(b), "01234567890123456789");
  b.appendN(b.ptr() + 5, 3);
  EXPECT_EQ(builderText(b), "01234567890123456789567");
  // 23 bytes become 46 hex digits, more than the buffer holds, so the source moves while it is
  // being encoded. The digits go behind the source and must not overwrite bytes still to be read.
  b.appendBytes(b.ptr(), 23, 0);
  EXPECT_EQ(b.length(), 23 + 46);
  EXPECT_EQ(std::string(b.ptr() + 23), "3031323334353637383930313233343536373839353637");
}

TEST(StringBuilder, Copies) {
  char buffer[40];
  StringBuilder attached(16, 1.5f);
  attached.attach(buffer, sizeof buffer, 0);
  attached.append("text");

  // A copy must not share the caller's buffer, which may end before the copy does.
  const StringBuilder copy(attached);  // owns a copy: 40 rounded up to 1024
  EXPECT_NE(copy.ptr(), buffer);
  EXPECT_EQ(builderText(copy), "text");
  EXPECT_EQ(copy.capacity(), 1024);

  StringBuilder target(16);
  target.append("old");
  target = copy;
  EXPECT_EQ(builderText(target), "text");
  // Assignment copies the text into a separate buffer; two builders with one owned buffer would
  // free it twice.
  EXPECT_NE(target.ptr(), copy.ptr());

  const StringBuilder& self = target;
  // Releasing the target's buffer first would lose the source, as both are the same object.
  target = self;
  EXPECT_EQ(builderText(target), "text");

  target = StringBuilder(32);  // a source without a buffer empties the target
  EXPECT_EQ(target.ptr(), nullptr);
  EXPECT_EQ(target.length(), 0);
  target.append("x");
  // The target began with block size 16, so 1024 came with the assignment from copy; the empty
  // source's 32 did not replace it.
  EXPECT_EQ(target.capacity(), 1024);  // the target kept its own block size
}

}  // namespace

// Sizes past what a text length holds are out of memory, reported before
// anything is written; the text held stays as it was.
TEST(StringBuilderLimits, HugeAppendsThrowAndKeepTheText) {
  StringBuilder b;
  b.append("kept");
  // INT64_MAX plus the 4 characters held would overflow even 64 bits, so the sum has to be checked
  // before it is formed. The next case fits 64 bits but exceeds an int.
  EXPECT_THROW(b.appendChar('x', INT64_MAX), std::bad_alloc);
  EXPECT_THROW(b.appendChar('x', int64_t{INT32_MAX}), std::bad_alloc);
  const char byte = 1;
  // The count is 2^62, and at two hex digits a byte the result would be 2^63, one past INT64_MAX.
  // Only one byte really exists, so the refusal must come before the data is read.
  EXPECT_THROW(b.appendBytes(&byte, INT64_MAX / 2 + 1, 0), std::bad_alloc);
  EXPECT_EQ(builderText(b), "kept");
}
